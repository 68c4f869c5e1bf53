/*
 * Drops on forms, the application's ownership of its forms and the reporting of failures are
 * implemented here. A failure in a handler becomes an error box; a failure before the event loop
 * becomes a text on standard error and in a box, then an exit code. A drop goes through the same
 * ChosenPaths filter as a dialog's choice, and its handler runs through Fire.
 */
#include "vcl/Forms.h"

#include <new>

#include "vcl/Backend.h"

namespace {

TApplication applicationObject;

}  // namespace

TApplication* Application = &applicationObject;

String vcl::MessageOf(std::exception_ptr failure, String* className) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        if (className) *className = StringFromUtf8(e.ClassName());
        return e.Message();
    } catch (const std::bad_alloc&) {
        if (className) *className = u"EOutOfMemory";
        return u"Out of memory";
    } catch (const std::exception& e) {
        return StringFromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void TForm::SetOnDropFiles(TDropFilesEvent event) {
    onDropFiles_ = std::move(event);
    // The window takes drops only while a handler is set; setting an empty one refuses them again.
    vcl::AcceptDrops(*this, static_cast<bool>(onDropFiles_));
}

bool TForm::AcceptsDrop() const noexcept { return onDropFiles_ && !vcl::HandlerRunning(); }

bool TForm::DropFiles(std::vector<String> paths) {
    if (!AcceptsDrop()) return false;
    TStringList files;
    for (String& path : vcl::ChosenPaths(std::move(paths))) files.Add(path);
    if (files.Count() == 0) return false;
    // Fire counts this handler as running, so a drop arriving during it is refused by AcceptsDrop.
    Fire([&](TObject* Sender) { onDropFiles_(Sender, files); });
    return true;
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> forget) {
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back({std::move(form), std::move(forget)});
}

void TApplication::DestroyForms() noexcept {
    mainForm_ = nullptr;
    while (!forms_.empty()) {
        forms_.back().form.reset();
        forms_.back().forget();
        forms_.pop_back();
    }
}

void TApplication::HandleException(TObject* /*Sender*/) {
    const std::exception_ptr failure = std::current_exception();
    // Called outside a catch block, there is nothing to show.
    if (!failure) return;
    try {
        ShowException(Exception(vcl::MessageOf(failure, nullptr)));
    } catch (...) {
        // Showing it failed too; standard error is all that is left.
        vcl::WriteLastResort(u"a failure could not be shown");
    }
}

void TApplication::ShowException(const Exception& E) { vcl::ShowErrorBox(Title, ExceptionDisplayText(E.Message())); }

String ApplicationTitleOf(std::u16string_view exePath) {
    std::u16string_view name = vcl::FileNameOf(exePath);
    name = name.substr(0, name.find(u'.'));
    if (name.empty()) return {};
    // The first character stays as it is, also where it takes two code units.
    const auto surrogate = [](char16_t unit, char16_t first) { return (unit & 0xFC00) == first; };
    // For "/bin/PALVORIN.exe" the name is "PALVORIN": its first unit stays and the rest is
    // lowered, giving "Palvorin".
    const std::size_t first = name.size() > 1 && surrogate(name[0], 0xD800) && surrogate(name[1], 0xDC00) ? 2 : 1;
    return String(name.substr(0, first)) + vcl::LowerCase(name.substr(first));
}

int ApplicationErrorExit() {
    String className = u"Exception";
    String message = vcl::MessageOf(std::current_exception(), &className);
    // Not the error box's rule: here only a message that ends in a full
    // stop goes without one.
    if (!message.empty() && message.back() != u'.') message += u'.';
    // Where it was raised is not known here; the address shows as zero.
    const String text = u"Exception " + className + u" in module " + String(vcl::FileNameOf(vcl::ModulePath())) +
                        u" at " + String(2 * sizeof(void*), u'0') + u".\r\n" + message + u"\r\n";
    // Standard error gets the text before the box is tried.
    vcl::WriteError(text);
    vcl::ShowApplicationErrorBox(text);
    Application->Halt();
    return 1;
}
