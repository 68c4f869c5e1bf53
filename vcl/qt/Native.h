// The Qt widget under each control, for code that knows it runs on Qt (the
// backend itself and the window tests).
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace vcl {

class TPeer {
public:
    explicit TPeer(QWidget* widget) : widget(widget) {}
    // The widget may already be gone with its parent window.
    ~TPeer() { delete widget.data(); }
    QPointer<QWidget> widget;
};

}  // namespace vcl

// Both sides hold UTF-16.
inline QString Q(const String& text) { return QString::fromStdU16String(text); }

inline QWidget* Native(const TControl* control) { return control->Peer().widget.data(); }
inline QLabel* Native(const TLabel* control) { return static_cast<QLabel*>(control->Peer().widget.data()); }
inline QListWidget* Native(const TListBox* control) { return static_cast<QListWidget*>(control->Peer().widget.data()); }
inline QPushButton* Native(const TButton* control) { return static_cast<QPushButton*>(control->Peer().widget.data()); }

// The window a component's owner shows it in, or null.
inline QWidget* OwnerWidget(const TComponent* component) {
    const auto* owner = dynamic_cast<const TControl*>(component ? component->Owner() : nullptr);
    return owner ? Native(owner) : nullptr;
}
