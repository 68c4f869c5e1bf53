#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/Forms.h"

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() noexcept {
    while (!components_.empty()) delete components_.back();  // which takes itself off the list
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
    for (TComponent* component : components_)
        if (component->Name == name) return component;
    return nullptr;
}

namespace {

// Handlers running now, one inside another's modal box or dialog included.
int handlersRunning = 0;

}  // namespace

bool vcl::HandlerRunning() noexcept { return handlersRunning > 0; }

void TControl::Fire(const TNotifyEvent& event) {
    // Until the error box of a failure is gone too.
    struct Running {
        Running() { ++handlersRunning; }
        ~Running() { --handlersRunning; }
    } running;
    try {
        if (event) event(this);
    } catch (...) {
        Application->HandleException(this);
    }
}
