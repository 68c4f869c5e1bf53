// The components and controls every window is made of, in the toolkit's
// terms; the native control under each one is its backend's (vcl/qt/ or
// vcl/win32/), reached only through the opaque peer.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "rtl/Classes.h"

// Whatever a handler is handed as its Sender.
class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

namespace vcl {
// The backend's native control behind a TControl.
class TPeer;
// True while an event handler runs (TControl::Fire), its boxes and dialogs
// included.
bool HandlerRunning() noexcept;
}  // namespace vcl

// Owns the components made with it as their Owner and destroys them, last
// made first, before itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    String Name;
    TComponent* Owner() const noexcept { return owner_; }
    // The owned component of that Name, or null.
    TComponent* FindComponent(std::u16string_view name) const;

protected:
    // For an owner whose native window must outlive its components' ones.
    void DestroyComponents() noexcept;

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

class TControl : public TComponent {
public:
    ~TControl() override;

    // In the stored layout's pixels, for 96 pixels per inch and a text
    // height of 13; the window gets them scaled for its screen.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetCaption(const String& text);
    void SetFocus();

    vcl::TPeer& Peer() const noexcept { return *peer_; }

protected:
    // The peer is made by the backend for the concrete class.
    TControl(TComponent* AOwner, std::unique_ptr<vcl::TPeer> peer);

    // Runs an event handler; a failure stops here and goes to the
    // application's error box, so no exception reaches the toolkit.
    void Fire(const TNotifyEvent& event);

private:
    std::unique_ptr<vcl::TPeer> peer_;
};
