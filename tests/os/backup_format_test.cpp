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

// Turns each char of a string into a byte, so a literal such as "\xE9" becomes the single byte
// 0xE9 with no decoding.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The rewrite the backups below are of: the file (device 7, index 42)
// grows from old to next.
const Bytes kOld = Of("a\nb\xE9\n");
// Five bytes grow to seven: each LF becomes CR LF and 0xE9 becomes 'e'. A file caught partway
// through this rewrite can be as long as either text, with each byte taken from one of them.
const Bytes kNext = Of("a\r\nbe\r\n");
constexpr std::uint64_t kDevice = 7;
constexpr std::uint64_t kIndex = 42;
// The same file system mounted again through another device.
constexpr std::uint64_t kRemounted = 2049;
// A file system whose inode numbers are made up at each mount.
constexpr std::optional<std::uint64_t> kNoLastingIndex;

// Builds a complete backup: the header naming the device and index and describing both texts, then
// the old bytes, then the new ones, in that order. The check that old begins kHeaderSize bytes
// into the backup depends on this layout.
Bytes Whole(std::uint64_t device = kDevice) {
    Bytes bytes = os::backup::EncodeHeader(device, kIndex, kOld, kNext);
    bytes.insert(bytes.end(), kOld.begin(), kOld.end());
    bytes.insert(bytes.end(), kNext.begin(), kNext.end());
    return bytes;
}

// Stands for a backup cut short while it was being written: shrinking the vector drops its tail.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Damages one byte by flipping its lowest bit, so the length stays the same and only a check of
// the content can notice. The offset must lie inside the backup.
Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 1;
    return bytes;
}

// Gives each action a readable name so that EXPECT_STREQ shows it on failure. Any action other
// than restore or remove prints as "mismatch".
const char* Name(Verdict::Action action) {
    return action == Verdict::kRestore ? "restore" : action == Verdict::kRemove ? "remove" : "mismatch";
}

// As the rows show, a whole backup restores only when the file is exactly the old bytes, exactly
// the new ones, or as long as one of them with each byte equal to the old or new byte at that
// place. A cut backup is removed while the file is still old and is a mismatch otherwise. A header
// cut short is removed whatever the file holds.
TEST(BackupVerdict, TellsRestoreRemoveOrMismatch) {
    constexpr std::size_t kHeader = os::backup::kHeaderSize;
    const struct {
        const char* what;
        Bytes backup;
        // Left empty where the file system makes up inode numbers at each mount, so only the bytes
        // are compared.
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
             // A complete backup with one extra zero byte is longer than its header and both texts
             // together, so it is a mismatch rather than a restore.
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
        // Found takes the backup's bytes once; Judge then weighs them against the file's index and
        // its current bytes.
        const Verdict verdict = found.Judge(c.index, c.file);
        EXPECT_STREQ(Name(verdict.action), Name(c.expected)) << c.what;
        if (verdict.action == Verdict::kRestore) {
            EXPECT_EQ(Bytes(verdict.old.begin(), verdict.old.end()), kOld) << c.what;
            // The restored old bytes are a view into c.backup, not a copy: they begin right after
            // the header, so the backup's storage must outlive the verdict.
            EXPECT_EQ(verdict.old.data(), c.backup.data() + kHeader) << c.what << ": within the backup";
        } else {
            // Remove and mismatch verdicts carry no old bytes.
            EXPECT_TRUE(verdict.old.empty()) << c.what;
        }
        // Whole holds only for a complete, undamaged backup. The device it records plays no part,
        // so a backup made under either device counts.
        EXPECT_EQ(found.Whole(), c.backup == Whole() || c.backup == Whole(kRemounted)) << c.what;
        // Of matches when the backup is whole and the file's index is either unknown or equal to
        // the recorded one. The device is never compared.
        EXPECT_EQ(found.Of(c.index), found.Whole() && (!c.index || *c.index == kIndex)) << c.what;
    }
}

// With empty old and new texts, an empty file restores to empty bytes, while a single byte belongs
// to neither text and is a mismatch.
TEST(BackupVerdict, NothingOldOrNewIsRestoredFromNothing) {
    Bytes backup = os::backup::EncodeHeader(kDevice, kIndex, {}, {});
    const os::backup::Found found(backup);
    EXPECT_EQ(found.Judge(kIndex, {}).action, Verdict::kRestore);
    EXPECT_TRUE(found.Judge(kIndex, {}).old.empty());
    EXPECT_EQ(found.Judge(kIndex, Of("x")).action, Verdict::kMismatch);
}

// Appends the piece count times, so a count of zero or less gives empty text. It serves both byte
// strings and UTF-16 strings.
template <class Text>
Text Times(const Text& piece, int count) {
    Text text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// "<kept>.palvorin-backup" and "<kept>.<hash>.tmp" of a name, hidden.
struct NameCase {
    const char* what;
    std::string name;  // UTF-8 or any bytes
    std::string kept;  // what the made names keep of it
    // Sixteen hex digits, computed over the whole name and not over the part that is kept.
    const char* hash;  // of all of it
};

// The kept part is at most 200 bytes and never ends inside a UTF-8 character. Sixty-six three-byte
// characters plus ".m3u" make 202 bytes, which are cut to 198 bytes plus ".m". With 67 characters,
// the 200th byte falls inside the 67th, so only 198 bytes stay.
TEST(FileNames, KeepAWholeCharacterAt200BytesAndTheHashOfAllOfIt) {
    const std::string han = "\xE6\x9B\xB2";       // U+66F2, three bytes
    const std::string note = "\xF0\x9F\x8E\xB5";  // U+1F3B5, four bytes
    const std::string a250(250, 'a');
    // In the rows with four-byte characters, "abc" plus 49 notes is 199 bytes; the 50th note would
    // reach 203, so it is dropped whole.
    const NameCase cases[] = {
        {"short", "list.m3u", "list.m3u", "4a16477fdb31ed84"},
        {"accented", "caf\xC3\xA9.m3u", "caf\xC3\xA9.m3u", "ccedab4709469db8"},
        {"plain ASCII, long", a250, a250.substr(0, 200), "f48a37b006587429"},
        {"66 Chinese characters: 202 bytes, cut in the extension", Times(han, 66) + ".m3u", Times(han, 66) + ".m",
         "21f50467e69316e0"},
        {"67: the cut inside the 67th", Times(han, 67) + ".m3u", Times(han, 66), "ba512505437a188a"},
        {"100", Times(han, 100) + ".m3u", Times(han, 66), "44b8fada0d5f6bb2"},
        {"4-byte characters, one ending at the cut", Times(note, 60) + ".m3u", Times(note, 50), "0f25900f5c71029d"},
        {"the cut after its first byte", "abc" + Times(note, 60) + ".m3u", "abc" + Times(note, 49), "e72a665436f363dd"},
        {"after its second", "ab" + Times(note, 60) + ".m3u", "ab" + Times(note, 49), "fce7489618e4eb0d"},
        {"after its third", "a" + Times(note, 60) + ".m3u", "a" + Times(note, 49), "98eb191e610f6163"},
        // Bytes that are not UTF-8 are the name as it is.
        {"stray continuation bytes", std::string(250, '\x80'), std::string(200, '\x80'), "d4221036008c9fc8"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(os::BackupName(c.name), "." + c.kept + ".palvorin-backup") << c.what;
        EXPECT_EQ(os::TempName(c.name), "." + c.kept + "." + c.hash + ".tmp") << c.what;
        // One dot, 200 kept bytes, a dot, 16 hash digits and ".tmp" come to at most 222 bytes,
        // which stays under 255.
        EXPECT_LE(os::TempName(c.name).size(), 255u) << c.what;
    }
}

// Over UTF-16 the limit counts 200 code units, and a surrogate pair is kept or dropped whole. "a"
// plus 99 pairs is 199 units, and the 100th pair would end at unit 201. A lone high surrogate at
// unit 200 has no partner after it and stays.
TEST(FileNames, OverUtf16KeepBothHalvesOfAPairAndTheUnitsOwnHash) {
    const std::u16string note = u"\U0001F3B5";  // a surrogate pair
    const struct {
        const char* what;
        std::u16string name, kept;
        const char* hash;
    } cases[] = {
        {"short, as over bytes", u"list.m3u", u"list.m3u", "4a16477fdb31ed84"},
        {"accented", u"caf\u00E9.m3u", u"caf\u00E9.m3u", "935c1ccb401bf755"},
        {"plain ASCII, long", std::u16string(250, u'a'), std::u16string(200, u'a'), "f48a37b006587429"},
        {"100 Chinese characters fit", Times(std::u16string(u"\u66F2"), 100) + u".m3u",
         Times(std::u16string(u"\u66F2"), 100) + u".m3u", "017cb6ef4989f13b"},
        {"a pair ending at the cut", Times(note, 120), Times(note, 100), "56c2bb5f2621c7cd"},
        {"a pair across the cut", u"a" + Times(note, 120), u"a" + Times(note, 99), "cae41a3981e01c38"},
        {"a lone high surrogate before the cut", std::u16string(199, u'a') + u"\xD83C" + std::u16string(10, u'x'),
         std::u16string(199, u'a') + u"\xD83C", "6054e9cdeccfd973"},
    };
    // ASCII names hash the same as their byte form, but "café" does not, so over UTF-16 the hash
    // is taken over the code units themselves.
    for (const auto& c : cases) {
        std::u16string temp = u"." + c.kept + u".";
        // Widens each ASCII hex digit to a char16_t to build the expected temporary name.
        for (const char* digit = c.hash; *digit != '\0'; ++digit) temp += static_cast<char16_t>(*digit);
        EXPECT_EQ(os::BackupName(c.name), u"." + c.kept + u".palvorin-backup") << c.what;
        EXPECT_EQ(os::TempName(c.name), temp + u".tmp") << c.what;
    }
}

}  // namespace
