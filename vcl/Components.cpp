/*
 * Components are owned and destroyed here, control event handlers are run under a guard, a default
 * extension is added to chosen paths, an escaped failure gets its message and the application's
 * forms are torn down. A component joins its owner's list when made and leaves it when destroyed,
 * after destroying what it owns.
 */
#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <algorithm>
#include <new>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // The owned components are destroyed before this one leaves its owner's list.
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() noexcept
{
    while (!components_.empty())
        delete components_.back();  // which takes itself off the list
}

TComponent* TComponent::FindComponent(std::u16string_view name) const
{
    for (TComponent* component : components_)
        if (component->Name == name)
            return component;
    return nullptr;
}

void TControl::Fire(const TNotifyEvent& event)
{
    try {
        if (event)
            event(this);
    } catch (...) {
        Application->HandleException(this);
    }
}

// For "a/list" and "m3u" the name after the '/' has no dot, giving "a/list.m3u"; "a/list.x", a
// path ending in a separator, or exists true return the path unchanged.
String vcl::WithDefaultExtension(const String& path, const String& defaultExt, bool exists)
{
#ifdef _WIN32
    constexpr std::u16string_view separators = u"\\/:";
#else
    constexpr std::u16string_view separators = u"/";
#endif
    const std::size_t last = path.find_last_of(separators);
    const std::size_t nameStart = last == String::npos ? 0 : last + 1;
    if (exists || defaultExt.empty() || nameStart == path.size() || path.find(u'.', nameStart) != String::npos)
        return path;
    return path + u"." + defaultExt;
}

// Rethrowing lets the catch clauses sort the failure: only an Exception and bad_alloc set
// className, and a throw of any other type gives an empty message.
String vcl::MessageOf(std::exception_ptr failure, String* className)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        if (className)
            *className = StringFromUtf8(e.ClassName());
        return e.Message();
    } catch (const std::bad_alloc&) {
        if (className)
            *className = u"EOutOfMemory";
        return u"Out of memory";
    } catch (const std::exception& e) {
        return StringFromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// mainForm_ is cleared before any form goes; then, newest first, each form is destroyed and its
// forget nulls the reference CreateForm filled.
void TApplication::DestroyForms() noexcept
{
    mainForm_ = nullptr;
    while (!forms_.empty()) {
        forms_.back().form.reset();
        forms_.back().forget();
        forms_.pop_back();
    }
}
