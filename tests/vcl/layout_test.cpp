// Binding a layout's connections by name through a form's handler table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Layout.h"
#include "vcl/StdCtrls.h"

namespace {

// A form owning a button and a list box, with two handlers that either record the call or throw,
// so a binding can be checked by its effect.
class Probe : public TForm {
public:
    // The connections and FindComponent find controls by Name; the fields are already built when
    // this body runs, because member initializers run first.
    Probe() {
        Button->Name = u"Button";
        List->Name = u"List";
    }
    // Counts calls and keeps the sender, so a test can tell that one click reached this form with
    // the button as sender.
    void Hit(TObject* Sender) {
        ++hits;
        sender = Sender;
    }
    void Fail(TObject*) { throw Exception(u"handler failed"); }

    // Passing this makes the form the owner, which is what lets FindComponent find them by name.
    TButton* Button = new TButton(this);
    TListBox* List = new TListBox(this);
    int hits = 0;
    TObject* sender = nullptr;
};

// Names are matched exactly: the case that names "hit" in lower case must be refused.
constexpr vcl::THandler<Probe> handlers[] = {{u"Hit", &Probe::Hit}, {u"Fail", &Probe::Fail}};

TEST(LayoutBinding, ConnectsByNameAndRefusesNamesTheFormDoesNotHave) {
    struct Case {
        const char* name;
        vcl::TConnection connection;
        bool binds;
    } const cases[] = {
        {"a handler of the table", {u"Button", u"Hit"}, true},
        {"a handler not in the table", {u"Button", u"Miss"}, false},
        {"a handler named in another case", {u"Button", u"hit"}, false},
        {"a sender that is not there", {u"Nobody", u"Hit"}, false},
        {"a sender that is not a button", {u"List", u"Hit"}, false},
    };
    // A fresh form for each case, so an earlier binding cannot satisfy a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe form;
        const vcl::TConnection connections[] = {c.connection};
        if (!c.binds) {
            // A refusal must throw and also leave OnClick empty, so nothing is half bound. A name
            // that exists but belongs to a list box is refused like one that is missing.
            EXPECT_THROW(vcl::BindClicks(form, handlers, connections), Exception);
            EXPECT_FALSE(form.Button->OnClick);
            continue;
        }
        vcl::BindClicks(form, handlers, connections);
        form.Button->Click();
        EXPECT_EQ(form.hits, 1);
        EXPECT_EQ(form.sender, form.Button);
    }
}

// Deleting an owned component takes it out of its owner's lookup, while the other component stays
// findable.
TEST(ComponentOwnership, OwnedComponentsGoWithTheirOwnerAndLeaveItWhenDestroyed) {
    Probe form;
    EXPECT_EQ(form.FindComponent(u"List"), form.List);
    delete form.List;
    EXPECT_EQ(form.FindComponent(u"List"), nullptr);
    EXPECT_EQ(form.FindComponent(u"Button"), form.Button);
}

// The extension is added only when the file is missing, the last path part has no dot, the
// extension and the name are not empty, and the path does not end at a folder. "/music.d/new"
// still gets ".m3u", because the dot is in the folder; "/music/new." and "/music/.hidden" stay as
// they are.
TEST(OpenDialog, DefaultExtensionOnlyForAMissingNameWithoutOne) {
    struct Case {
        String path;
        bool exists;
        String ext;
        String result;
    } const cases[] = {
        {u"/music/new", false, u"m3u", u"/music/new.m3u"},
        {u"/music/new", true, u"m3u", u"/music/new"},
        {u"/music/new.txt", false, u"m3u", u"/music/new.txt"},
        {u"/music/new.", false, u"m3u", u"/music/new."},
        {u"/music/.hidden", false, u"m3u", u"/music/.hidden"},
        {u"/music.d/new", false, u"m3u", u"/music.d/new.m3u"},
        {u"/music/new", false, u"", u"/music/new"},
        {u"/music/", false, u"m3u", u"/music/"},
        {u"new", false, u"m3u", u"new.m3u"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(vcl::WithDefaultExtension(c.path, c.ext, c.exists) == c.result)
            << std::string(c.path.begin(), c.path.end()) << (c.exists ? " (exists)" : "");
}

// The filter is split at '|' into description and pattern pairs. A last description with no
// pattern, or an empty one, is dropped, and an empty filter gives no types.
TEST(OpenDialog, FilterIsReadAsPairsOfDescriptionAndPatterns) {
    struct Case {
        String filter;
        std::vector<std::pair<String, String>> types;
    } const cases[] = {
        {u"M3U Playlist|*.m3u", {{u"M3U Playlist", u"*.m3u"}}},
        {u"Playlists|*.m3u;*.m3u8|All files|*", {{u"Playlists", u"*.m3u;*.m3u8"}, {u"All files", u"*"}}},
        {u"M3U Playlist|*.m3u|Without pattern", {{u"M3U Playlist", u"*.m3u"}}},
        {u"M3U Playlist|*.m3u|", {{u"M3U Playlist", u"*.m3u"}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<String, String>> types;
        for (const vcl::TFileType& type : vcl::FileTypesOf(c.filter))
            types.emplace_back(type.description, type.patterns);
        EXPECT_TRUE(types == c.types) << std::string(c.filter.begin(), c.filter.end());
    }
}

}  // namespace
