/*
 * Gives a list box's Items a TStrings that holds no lines of its own: each count, read, add, clear
 * and update switch goes straight to the backend's row functions for the one list box it refers
 * to, and their failures become exceptions.
 */
#include "vcl/StdCtrls.h"

#include <string>

#include "vcl/Backend.h"

namespace {

class TListBoxStrings final : public TStrings {
public:
    explicit TListBoxStrings(const TListBox& owner) : owner_(owner) {}

    int Count() const override { return vcl::ListRowCount(owner_); }

    String Get(int index) const override {
        String text;
        // ListRowText returns false for a row it lacks, so reading row 5 of a three-row list
        // throws with "5" in the message.
        if (!vcl::ListRowText(owner_, index, text)) {
            const std::string number = std::to_string(index);
            throw EStringListError(u"List index out of bounds (" + String(number.begin(), number.end()) + u")");
        }
        return text;
    }

    void Clear() override { vcl::ClearListRows(owner_); }

    int Add(std::u16string_view line) override {
        const int index = vcl::AddListRow(owner_, line);
        // A negative index is how AddListRow reports a row it could not add.
        if (index < 0) throw EOutOfResources(u"Unable to insert a line");
        return index;
    }

protected:
    void SetUpdateState(bool updating) override { vcl::SetListUpdating(owner_, updating); }

private:
    const TListBox& owner_;
};

}  // namespace

std::unique_ptr<TStrings> vcl::ListBoxItems(const TListBox& list) { return std::make_unique<TListBoxStrings>(list); }

TListBox::~TListBox() = default;
