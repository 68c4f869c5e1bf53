// What a backup found beside a file says to do there, and the names of the
// files made beside a playlist: the same on every system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/BackupFormat.h"
#include "os/FileNames.h"

namespace {

using Bytes = std::vector<unsigned char>;
using os::backup::Verdict;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The rewrite the backups below are of: the file (device 7, index 42)
// grows from old to next.
const Bytes kOld = Of("a\nb\xE9\n");
const Bytes kNext = Of("a\r\nbe\r\n");
constexpr std::uint64_t kDevice = 7;
constexpr std::uint64_t kIndex = 42;
// The same file system mounted again through another device.
constexpr std::uint64_t kRemounted = 2049;
// A file system whose inode numbers are made up at each mount.
constexpr std::optional<std::uint64_t> kNoLastingIndex;

Bytes Whole(std::uint64_t device = kDevice) {
    Bytes bytes = os::backup::EncodeHeader(device, kIndex, kOld, kNext);
    bytes.insert(bytes.end(), kOld.begin(), kOld.end());
    bytes.insert(bytes.end(), kNext.begin(), kNext.end());
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 1;
    return bytes;
}

const char* Name(Verdict::Action action) {
    return action == Verdict::kRestore ? "restore" : action == Verdict::kRemove ? "remove" : "mismatch";
}

TEST(BackupVerdict, TellsRestoreRemoveOrMismatch) {
    constexpr std::size_t kHeader = os::backup::kHeaderSize;
    const struct {
        const char* what;
        Bytes backup;
        std::optional<std::uint64_t> index;  // the file's, where its file system keeps it through a remount
        Bytes file;
        Verdict::Action expected;
    } cases[] = {
        {"the file holds the old bytes", Whole(), kIndex, kOld, Verdict::kRestore},
        {"the new bytes", Whole(), kIndex, kNext, Verdict::kRestore},
        {"the new tail written, the head still old", Whole(), kIndex, Of("a\nb\xE9\n\r\n"), Verdict::kRestore},
        {"the new head over the old bytes, not grown yet", Whole(), kIndex, Of("a\r\n\xE9\n"), Verdict::kRestore},
        {"longer than both", Whole(), kIndex, Of("a\r\nbe\r\nx"), Verdict::kMismatch},
        {"shorter than both", Whole(), kIndex, Of("a\nb\xE9"), Verdict::kMismatch},
        {"a byte neither old nor new", Whole(), kIndex, Of("a\r\nbX\r\n"), Verdict::kMismatch},
        {"another program's bytes", Whole(), kIndex, Of("something else\n"), Verdict::kMismatch},
        {"another file on the file system", Whole(), kIndex + 1, kOld, Verdict::kMismatch},
        // The device never decides: it changes when the file system comes
        // back through another one, and the backup is beside its file.
        {"made before a remount through another device, the file old", Whole(kRemounted), kIndex, kOld,
         Verdict::kRestore},
        {"made before a remount, the file mixed", Whole(kRemounted), kIndex, Of("a\nb\xE9\n\r\n"), Verdict::kRestore},
        {"made before a remount, another file", Whole(kRemounted), kIndex + 1, kNext, Verdict::kMismatch},
        {"made before a remount, another program's bytes", Whole(kRemounted), kIndex, Of("a\r\nbX\r\n"),
         Verdict::kMismatch},
        // Where the index does not last, the bytes alone tell.
        {"no lasting index, the file old", Whole(), kNoLastingIndex, kOld, Verdict::kRestore},
        {"no lasting index, the file mixed", Whole(kRemounted), kNoLastingIndex, Of("a\r\n\xE9\n"), Verdict::kRestore},
        {"no lasting index, a byte neither old nor new", Whole(), kNoLastingIndex, Of("a\r\nbX\r\n"),
         Verdict::kMismatch},
        {"no lasting index, longer than both", Whole(), kNoLastingIndex, Of("a\r\nbe\r\nx"), Verdict::kMismatch},
        {"no lasting index, cut short, the file old", Cut(Whole(), kHeader + 2), kNoLastingIndex, kOld,
         Verdict::kRemove},
        {"no lasting index, damaged", Flipped(Whole(), 20), kNoLastingIndex, kOld, Verdict::kMismatch},
        {"a new byte damaged", Flipped(Whole(), Whole().size() - 2), kIndex, kOld, Verdict::kMismatch},
        {"the header damaged", Flipped(Whole(), 20), kIndex, kOld, Verdict::kMismatch},
        {"one byte more",
         [] {
             Bytes b = Whole();
             b.push_back(0);
             return b;
         }(),
         kIndex, kOld, Verdict::kMismatch},
        // Cut short while written under its own name: the file not touched yet.
        {"nothing written yet", {}, kIndex, kOld, Verdict::kRemove},
        {"a start of the magic", Cut(Whole(), 5), kIndex, kOld, Verdict::kRemove},
        {"a start of the header", Cut(Whole(), kHeader - 1), kIndex, Of("anything"), Verdict::kRemove},
        {"the header and some old bytes", Cut(Whole(), kHeader + 2), kIndex, kOld, Verdict::kRemove},
        {"all but the last new byte", Cut(Whole(), Whole().size() - 1), kIndex, kOld, Verdict::kRemove},
        {"cut short, the file no longer old", Cut(Whole(), Whole().size() - 1), kIndex, kNext, Verdict::kMismatch},
        {"cut short, the file as long as the old bytes", Cut(Whole(), kHeader + 2), kIndex, Of("a\nbX\n"),
         Verdict::kMismatch},
        {"cut short, the header damaged", Flipped(Cut(Whole(), kHeader + 2), 20), kIndex, kOld, Verdict::kMismatch},
        {"not a backup at all", Of("hello"), kIndex, kOld, Verdict::kMismatch},
        {"another magic, a header long", Flipped(Cut(Whole(), kHeader), 0), kIndex, kOld, Verdict::kMismatch},
    };
    for (const auto& c : cases) {
        const os::backup::Found found(c.backup);
        const Verdict verdict = found.Judge(c.index, c.file);
        EXPECT_STREQ(Name(verdict.action), Name(c.expected)) << c.what;
        if (verdict.action == Verdict::kRestore) {
            EXPECT_EQ(Bytes(verdict.old.begin(), verdict.old.end()), kOld) << c.what;
            EXPECT_EQ(verdict.old.data(), c.backup.data() + kHeader) << c.what << ": within the backup";
        } else {
            EXPECT_TRUE(verdict.old.empty()) << c.what;
        }
        EXPECT_EQ(found.Whole(), c.backup == Whole() || c.backup == Whole(kRemounted)) << c.what;
        EXPECT_EQ(found.Of(c.index), found.Whole() && (!c.index || *c.index == kIndex)) << c.what;
    }
}

TEST(BackupVerdict, NothingOldOrNewIsRestoredFromNothing) {
    Bytes backup = os::backup::EncodeHeader(kDevice, kIndex, {}, {});
    const os::backup::Found found(backup);
    EXPECT_EQ(found.Judge(kIndex, {}).action, Verdict::kRestore);
    EXPECT_TRUE(found.Judge(kIndex, {}).old.empty());
    EXPECT_EQ(found.Judge(kIndex, Of("x")).action, Verdict::kMismatch);
}

TEST(FileNames, AreHiddenWithTheNameCutTo200UnitsAndTheHashOfAllOfIt) {
    const std::string longName(250, 'a');
    const struct {
        std::string name, backup, temp;
    } cases[] = {
        {"list.m3u", ".list.m3u.palvorin-backup", ".list.m3u.4a16477fdb31ed84.tmp"},
        {"caf\xC3\xA9.m3u", ".caf\xC3\xA9.m3u.palvorin-backup", ".caf\xC3\xA9.m3u.ccedab4709469db8.tmp"},
        {longName, "." + longName.substr(0, 200) + ".palvorin-backup",
         "." + longName.substr(0, 200) + ".f48a37b006587429.tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::BackupName(c.name), c.backup);
        EXPECT_EQ(os::TempName(c.name), c.temp);
    }
    // Over UTF-16 the same rule: the same for ASCII, the units' own hash else.
    EXPECT_EQ(os::BackupName(std::u16string(u"list.m3u")), u".list.m3u.palvorin-backup");
    EXPECT_EQ(os::TempName(std::u16string(u"list.m3u")), u".list.m3u.4a16477fdb31ed84.tmp");
    EXPECT_EQ(os::TempName(std::u16string(u"caf\u00E9.m3u")), u".caf\u00E9.m3u.935c1ccb401bf755.tmp");
    EXPECT_EQ(os::TempName(std::u16string(250, u'a')), u"." + std::u16string(200, u'a') + u".f48a37b006587429.tmp");
}

}  // namespace
