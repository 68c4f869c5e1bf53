// The label, list box and button controls.
#pragma once

#include <memory>

#include "rtl/Classes.h"
#include "vcl/Controls.h"

// A label that sizes itself to its text in its font, keeping its left and top.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);

    bool AutoSize = true;
};

// A list of plain text items, one selected at most, a vertical scroll bar
// when needed and none across. Items reads and fills it as a list of
// lines; a refill repaints it once.
class TListBox : public TControl {
public:
    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;

    // In the stored layout's pixels, as SetBounds.
    void SetItemHeight(int height);
    int ItemHeight() const noexcept { return itemHeight_; }

private:
    std::unique_ptr<TStrings> items_;
    int itemHeight_ = 13;

public:
    TStrings* const Items;
};

// A push button that Enter presses while it has the focus.
class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);

    TNotifyEvent OnClick;
    // Runs OnClick as a press does.
    void Click() { Fire(OnClick); }
};
