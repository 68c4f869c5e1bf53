// Playlists converted on a real file system: the ones users keep them on,
// each mounted for the run by scripts/fs-matrix.sh, which names a folder on
// it in PALVORIN_FS_DIR and the file system in PALVORIN_FS_NAME. Each case
// works in a fresh folder there and ends in exact bytes and the same names
// in that folder as before. Without PALVORIN_FS_DIR every test skips.
// One test runs in two stages around a remount of the file system through
// another loop device (PALVORIN_FS_STAGE), and skips without one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversion/ConversionRun.h"
#include "os/FileNames.h"
#include "tests/os/posix/file_fixtures.h"
#include "tests/os/posix/system_call_faults.h"

namespace {

using faults::Call;
using faults::Plan;
using faults::ScopedPlan;
using fixtures::Entries;
using fixtures::ReadBytes;
using fixtures::WriteBytes;
using Names = std::vector<std::string>;

// What each file system the matrix mounts cannot do, by PALVORIN_FS_NAME.
// A name not listed is taken to have everything.
struct FileSystem {
    const char* name;
    bool hardLinks;
    bool foldsCase;    // a name is found whatever its case
    bool loopsDevice;  // its device number is the loop device's (a block device's, or FUSE's fuseblk)
    // fusefat takes no name that is not ASCII, and reads back through a
    // descriptor written in place other bytes than it was given.
    bool unicodeNames = true;
    bool rewritesInPlace = true;
};

const FileSystem kFileSystems[] = {
    {"ext4", true, false, true},
    {"xfs", true, false, true},
    {"btrfs", true, false, false},
    {"tmpfs", true, false, false},
    {"ntfs", true, false, true},
    {"exfat", false, true, true},
    {"fat32", false, true, false, false, false},
};

FileSystem Describe(const std::string& name) {
    for (const FileSystem& fs : kFileSystems)
        if (name == fs.name) return fs;
    return {"", true, false, false};
}

constexpr const char* kNoRewriteInPlace = ": fusefat reads back other bytes than a rewrite in place wrote";

std::string Times(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Utf16Le(std::string_view utf8) {
    std::string bytes;
    for (const char16_t unit : StringFromUtf8(utf8)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A playlist as the user has it, in UTF-8 text, and what the conversion
// must leave. Every one ends with the track "Hunter", which the second
// program's edit turns into "Isobel": the same size in any encoding.
struct Playlist {
    const char* what;
    std::string text;
    std::string converted;
    bool utf16 = false;

    std::string Bytes(const std::string& content) const { return utf16 ? "\xFF\xFE" + Utf16Le(content) : content; }
    std::string Old() const { return Bytes(text); }
    std::string Edited() const { return Bytes(Renamed(text)); }
    std::string EditedConverted() const { return Renamed(converted); }

    static std::string Renamed(std::string content) {
        const std::size_t at = content.rfind("Hunter");
        if (at != std::string::npos) content.replace(at, 6, "Isobel");
        return content;
    }
};

std::vector<Playlist> Playlists() {
    const std::string last = "#EXTINF:252,Bj\xC3\xB6rk \xE2\x80\x93 Hunter\n/music/Homogenic/Hunter.mp3\n";
    const std::string lastConverted = "#EXTINF:252,Bjork - Hunter\r\n/music/Homogenic/Hunter.mp3\r\n";

    // Past 1 MiB, so that it is read and written in many pieces.
    std::string large = "#EXTM3U\n", largeConverted = "#EXTM3U\r\n";
    for (int i = 0; large.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        large += "#EXTINF:200,Caf\xC3\xA9 Tacvba \xE2\x80\x93 Eres " + n + "\n/music/Caf\xC3\xA9/Eres " + n + ".mp3\n";
        largeConverted += "#EXTINF:200,Cafe Tacvba - Eres " + n + "\r\n/music/Cafe/Eres " + n + ".mp3\r\n";
    }
    return {
        {"small",
         "#EXTM3U\n#EXTINF:305,Bj\xC3\xB6rk \xE2\x80\x93 "
         "\xE2\x80\x9CJ\xC3\xB3ga\xE2\x80\x9D\n/music/J\xC3\xB3ga.mp3\n" +
             last,
         "#EXTM3U\r\n#EXTINF:305,Bjork - \"Joga\"\r\n/music/Joga.mp3\r\n" + lastConverted},
        {"1 MB", large + last, largeConverted + lastConverted},
        {"UTF-16", "#EXTM3U\r\n#EXTINF:-1,\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F 1\r\n" + last,
         "#EXTM3U\r\n#EXTINF:-1,Rossiya 1\r\n" + lastConverted, true},
    };
}

// A few bytes for a message, UTF-16 and line ends readable too.
std::string Shown(const std::string& bytes, std::size_t offset) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : bytes.substr(std::min(offset, bytes.size()), 24)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
        }
    }
    return shown;
}

// Whether the file holds exactly these bytes; told briefly, since a diff
// of two large files is of no use.
::testing::AssertionResult Holds(const std::optional<std::string>& now, const std::string& expected) {
    if (!now) return ::testing::AssertionFailure() << "the file is missing";
    if (*now == expected) return ::testing::AssertionSuccess();
    const auto at = std::mismatch(now->begin(), now->end(), expected.begin(), expected.end());
    const std::size_t offset = static_cast<std::size_t>(at.first - now->begin());
    return ::testing::AssertionFailure() << now->size() << " bytes, not the " << expected.size()
                                         << " expected; they differ from offset " << offset << ": \""
                                         << Shown(*now, offset) << "\" instead of \"" << Shown(expected, offset)
                                         << "\"";
}

// Another program's edit that keeps the size: the new bytes written over
// the old through a descriptor of its own, without truncating first.
void WriteOver(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int error = done == bytes.size() ? 0 : errno;
    ::close(fd);
    ASSERT_EQ(done, bytes.size()) << path << ": " << std::strerror(error);
}

// The class and message a conversion ended with; empty when it completed.
std::string Convert(const std::string& path) {
    TStringList list;
    list.Add(StringFromPathBytes(path));
    try {
        ConvertPlaylists(list);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.what();
    }
    return {};
}

// A folder of its own on the file system under test, gone again after.
class Folder {
public:
    explicit Folder(const std::string& base) {
        std::string pattern = base + "/case-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp in " << base << ": " << std::strerror(errno);
        } else {
            path_ = pattern;
        }
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
    Names Now() const { return Entries(path_); }

private:
    std::string path_;
};

// The playlist (list.m3u unless named) in a fresh folder, with a second
// name other.m3u where asked; the folder's names are taken once it is all
// there.
struct PlaylistFile {
    PlaylistFile(const std::string& base, const std::string& bytes, bool hardLinked,
                 const std::string& playlist = "list.m3u")
        : folder(base), name(playlist) {
        WriteBytes(Path(), bytes);
        if (hardLinked && ::link(Path().c_str(), folder.Path("other.m3u").c_str()) != 0)
            ADD_FAILURE() << "link: " << std::strerror(errno);
        before = folder.Now();
    }
    std::string Path() const { return folder.Path(name); }
    std::string Other() const { return folder.Path("other.m3u"); }

    Folder folder;
    std::string name;
    Names before;
};

// A conversion killed in a child process when the hook says so, before the
// call it is asked about; whether it was killed.
bool ConvertKilled(const std::string& path, Plan& plan) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        {
            ScopedPlan installed(plan);
            Convert(path);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

class FileSystemMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("PALVORIN_FS_DIR");
        if (dir == nullptr || *dir == '\0')
            GTEST_SKIP() << "PALVORIN_FS_DIR names no folder: scripts/fs-matrix.sh mounts each file system and "
                            "runs these tests in a folder on it";
        base_ = dir;
        const char* name = std::getenv("PALVORIN_FS_NAME");
        name_ = name != nullptr && *name != '\0' ? name : base_;
        fs_ = Describe(name_);
        struct stat st {};
        ASSERT_EQ(::stat(base_.c_str(), &st), 0) << base_ << ": " << std::strerror(errno);
        ASSERT_TRUE(S_ISDIR(st.st_mode)) << base_ << " is not a folder";
    }

    // One name, and two where the file system has hard links.
    std::vector<bool> Linkings() const {
        if (fs_.hardLinks) return {false, true};
        return {false};
    }
    std::string Where(const Playlist& p, bool hardLinked) const {
        return name_ + ", " + p.what + (hardLinked ? ", hard-linked" : "");
    }

    std::string base_;
    std::string name_;
    FileSystem fs_{};
};

TEST_F(FileSystemMatrix, EveryPlaylistEndsAsItsExactAscii) {
    for (const Playlist& p : Playlists()) {
        const std::string where = Where(p, false);
        PlaylistFile file(base_, p.Old(), false);
        EXPECT_EQ(Convert(file.Path()), "") << where;
        EXPECT_TRUE(Holds(ReadBytes(file.Path()), p.converted)) << where;
        EXPECT_EQ(file.folder.Now(), file.before) << where;
    }
}

TEST_F(FileSystemMatrix, AHardLinkedPlaylistChangesUnderBothNames) {
    if (!fs_.hardLinks) GTEST_SKIP() << name_ << " has no hard links";
    for (const Playlist& p : Playlists()) {
        const std::string where = Where(p, true);
        PlaylistFile file(base_, p.Old(), true);
        EXPECT_EQ(Convert(file.Path()), "") << where;
        EXPECT_TRUE(Holds(ReadBytes(file.Path()), p.converted)) << where;
        EXPECT_TRUE(Holds(ReadBytes(file.Other()), p.converted)) << where << ": the second name";
        EXPECT_EQ(file.folder.Now(), file.before) << where;
    }
}

TEST_F(FileSystemMatrix, AMissingPlaylistIsNamedInTheMessageAndNotCreated) {
    Folder folder(base_);
    WriteBytes(folder.Path("other.m3u"), Playlists()[0].Old());
    const Names before = folder.Now();
    const std::string path = folder.Path("missing.m3u");
    EXPECT_EQ(Convert(path), "EFOpenError: Cannot open file \"" + path + "\". No such file or directory") << name_;
    EXPECT_EQ(folder.Now(), before) << name_;
}

// Another program rewrites the playlist, keeping its size, after the
// conversion read it: a clock tick later, before the conversion's first
// sync of a file (its new bytes, or the backup of the old ones).
TEST_F(FileSystemMatrix, ASameSizeEditAfterTheReadIsConvertedNotLost) {
    for (const Playlist& p : Playlists()) {
        for (const bool hardLinked : Linkings()) {
            const std::string where = Where(p, hardLinked);
            PlaylistFile file(base_, p.Old(), hardLinked);
            const std::string edited = p.Edited();
            ASSERT_EQ(edited.size(), p.Old().size()) << where;
            int edits = 0;
            Plan plan;
            plan.before = [&](Call call, int fd) {
                const bool sync = call == Call::kFsync || call == Call::kFdatasync || call == Call::kSyncfs;
                if (!sync || edits != 0) return;
                struct stat st;
                if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return;
                ++edits;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                WriteOver(file.Path(), edited);
            };
            std::string outcome;
            {
                ScopedPlan installed(plan);
                outcome = Convert(file.Path());
            }
            ASSERT_EQ(edits, 1) << where << ": no sync to make the edit before";
            EXPECT_EQ(outcome, "") << where;
            EXPECT_TRUE(Holds(ReadBytes(file.Path()), p.EditedConverted())) << where;
            if (hardLinked) {
                EXPECT_TRUE(Holds(ReadBytes(file.Other()), p.EditedConverted())) << where << ": the second name";
            }
            EXPECT_EQ(file.folder.Now(), file.before) << where;
        }
    }
}

// Names of up to 255 bytes that exFAT and NTFS count in UTF-16 units: the
// new files' names keep a whole character of them. Each is converted, and
// converted again after a kill at its first write left what it left. (A
// rename over a name of about 238 units or more leaves the replaced file
// under a shortened name on ntfs-3g, whoever renames.)
TEST_F(FileSystemMatrix, APlaylistWithALongNameIsConverted) {
    const std::string han = "\xE6\x9B\xB2";       // three bytes
    const std::string note = "\xF0\x9F\x8E\xB5";  // four
    const struct {
        const char* what;
        std::string name;
        bool ascii;
    } names[] = {
        {"67 Chinese characters", Times(han, 67) + ".m3u", false},
        {"83, 253 bytes", Times(han, 83) + ".m3u", false},
        {"4-byte characters across the cut", "a" + Times(note, 50) + ".m3u", false},
        {"plain ASCII", std::string(226, 'a') + ".m3u", true},
    };
    const Playlist p = Playlists()[0];
    for (const auto& n : names) {
        if (!n.ascii && !fs_.unicodeNames) continue;
        for (const bool hardLinked : Linkings()) {
            for (const bool killed : {false, true}) {
                const std::string where = Where(p, hardLinked) + ", " + n.what + (killed ? ", killed once" : "");
                PlaylistFile file(base_, p.Old(), hardLinked, n.name);
                if (killed) {
                    Plan plan;
                    plan.before = [](Call call, int) {
                        if (call == Call::kPwrite) ::kill(::getpid(), SIGKILL);
                    };
                    ASSERT_TRUE(ConvertKilled(file.Path(), plan)) << where;
                    ASSERT_TRUE(Holds(ReadBytes(file.Path()), p.Old())) << where;
                }
                EXPECT_EQ(Convert(file.Path()), "") << where;
                EXPECT_TRUE(Holds(ReadBytes(file.Path()), p.converted)) << where;
                EXPECT_EQ(file.folder.Now(), file.before) << where;
            }
        }
    }
}

// Where names fold case, a look-up of the new file's name finds a user's
// file that differs in case only; it is not the conversion's to remove.
TEST_F(FileSystemMatrix, AUsersFileThatDiffersInCaseOnlyStays) {
    // Its name taken, the new file cannot be made: the playlist is rewritten in place.
    if (!fs_.rewritesInPlace) GTEST_SKIP() << name_ << kNoRewriteInPlace;
    const Playlist p = Playlists()[0];
    PlaylistFile file(base_, p.Old(), false, "p000.m3u");
    const std::string ours = os::TempName(std::string("p000.m3u"));
    const std::string users = Upper(ours);  // .P000.M3U.<HASH>.TMP
    WriteBytes(file.folder.Path(users), "mine\r\n");
    const Names before = file.folder.Now();
    struct stat st;
    if (fs_.foldsCase) {
        ASSERT_EQ(::stat(file.folder.Path(ours).c_str(), &st), 0) << name_ << ": its names fold case";
    }
    EXPECT_EQ(Convert(file.Path()), "") << name_;
    EXPECT_TRUE(Holds(ReadBytes(file.Path()), p.converted)) << name_;
    EXPECT_EQ(ReadBytes(file.folder.Path(users)), "mine\r\n") << name_;
    EXPECT_EQ(file.folder.Now(), before) << name_;
}

// A rewrite in place cut short on a file system that then comes back
// through another loop device: the backup's device is another, and the
// next conversion puts the old bytes back all the same and converts them.
// scripts/fs-matrix.sh runs it with PALVORIN_FS_STAGE=cut, remounts, and
// runs it with PALVORIN_FS_STAGE=resume; it works in "remount" there.
TEST_F(FileSystemMatrix, ABackupOutlivesAMountThroughAnotherDevice) {
    const char* stage = std::getenv("PALVORIN_FS_STAGE");
    if (stage == nullptr || *stage == '\0')
        GTEST_SKIP() << "no PALVORIN_FS_STAGE: scripts/fs-matrix.sh runs it around a remount";
    if (!fs_.rewritesInPlace) GTEST_SKIP() << name_ << kNoRewriteInPlace;
    const std::string folder = base_ + "/remount";
    const std::string path = folder + "/list.m3u";
    const std::string other = folder + "/other.m3u";
    const std::string record = base_ + "/remount.device";
    const std::string backup = folder + "/" + os::BackupName(std::string("list.m3u"));
    const Playlist p{"growing", "a\nb\xC3\xA9\n", "a\r\nbe\r\n"};
    // Without hard links, a refusal to list the attributes sends it in place;
    // a second file there can take the playlist's inode number next time
    // where the file system makes them up at each mount.
    const std::string otherBytes = "#EXTM3U\r\n";

    if (std::string(stage) == "cut") {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder << ": " << std::strerror(errno);
        if (fs_.hardLinks) {
            WriteBytes(path, p.Old());
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0) << std::strerror(errno);
        } else {
            WriteBytes(other, otherBytes);
            WriteBytes(path, p.Old());
        }
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Killed between its two writes over the old bytes (the new tail,
        // then the head).
        Plan plan;
        if (!fs_.hardLinks) {
            plan.failCall = Call::kFlistxattr;
            plan.failAt = 1;
        }
        int writes = 0;
        plan.before = [&](Call call, int fd) {
            struct stat now;
            if (call == Call::kPwrite && ::fstat(fd, &now) == 0 && now.st_ino == st.st_ino && ++writes == 2)
                ::kill(::getpid(), SIGKILL);
        };
        ASSERT_TRUE(ConvertKilled(path, plan)) << name_;
        EXPECT_EQ(ReadBytes(path), "a\nb\xC3\xA9\n\n") << name_ << ": the new tail written, the head old";
        ASSERT_TRUE(ReadBytes(backup)) << name_ << ": the backup is there";
        std::ofstream(record) << st.st_dev << "\n";
        return;
    }
    ASSERT_EQ(std::string(stage), "resume");
    dev_t before = 0;
    ASSERT_TRUE(std::ifstream(record) >> before) << record;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    if (fs_.loopsDevice) {
        EXPECT_NE(st.st_dev, before) << name_ << ": mounted again, it should have another device number";
    }
    EXPECT_EQ(Convert(path), "") << name_;
    EXPECT_TRUE(Holds(ReadBytes(path), p.converted)) << name_;
    EXPECT_EQ(ReadBytes(other), fs_.hardLinks ? p.converted : otherBytes) << name_;
    EXPECT_EQ(Entries(folder), (Names{"list.m3u", "other.m3u"})) << name_;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove(record, ignored);
}

}  // namespace
