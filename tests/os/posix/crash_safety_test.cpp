// No playlist lost, whatever fails: every system call of a conversion failed
// in turn, the process killed right after each one, the order of the syncs a
// power cut depends on, and another program changing the file meanwhile.
// Each case ends in the exact old bytes or the exact new ones, and no file
// that was not there before.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/ConversionRun.h"
#include "conversion/PlaylistRewrite.h"
#include "os/BackupFormat.h"
#include "os/FileNames.h"
#include "tests/os/posix/file_fixtures.h"
#include "tests/os/posix/system_call_faults.h"

namespace {

using faults::Call;
using faults::Plan;
using faults::Record;
using faults::ScopedPlan;
using fixtures::Entries;
using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::WriteBytes;
using Names = std::vector<std::string>;

// A playlist before and after its conversion.
struct Scenario {
    const char* what;
    std::string old;
    std::string converted;
    bool hardLinked;  // a second name for the file, so it is rewritten in place
};

std::string Lines(int count, const char* end) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "/music/Caf\xC3\xA9 " + std::to_string(i) + ".mp3" + end;
    return text;
}

std::string AsciiLines(int count, const char* end) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "/music/Cafe " + std::to_string(i) + ".mp3" + end;
    return text;
}

const std::string kUtf16 = std::string(
    "\xFF\xFE#\0E\0\r\0\n\0"
    "C\0"
    "a\0f\0\xE9\0\n\0",
    20);

std::vector<Scenario> Scenarios() {
    // Large enough for the writer to write it in several pieces.
    constexpr int kMany = 40000;
    return {
        {"shrinking", kUtf16, "#E\r\nCafe\r\n", false},
        {"growing", "a\nb\xE9\n", "a\r\nbe\r\n", false},
        {"large", Lines(kMany, "\n"), AsciiLines(kMany, "\r\n"), false},
        {"shrinking, hard-linked", kUtf16, "#E\r\nCafe\r\n", true},
        {"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true},
        {"large, hard-linked", Lines(kMany, "\n"), AsciiLines(kMany, "\r\n"), true},
    };
}

const char* const kBackupName = ".list.m3u.palvorin-backup";

class Folder {
public:
    explicit Folder(const Scenario& scenario) : scenario_(scenario) {
        WriteBytes(Path(), scenario.old);
        if (scenario.hardLinked) ::link(Path().c_str(), dir_.Path("other.m3u").c_str());
        names_ = Entries(dir_.Path());
    }
    std::string Path() const { return dir_.Path("list.m3u"); }
    std::string Path(const char* name) const { return dir_.Path(name); }
    // The names there were before the conversion.
    const Names& Original() const { return names_; }
    Names Now() const { return Entries(dir_.Path()); }
    std::optional<std::string> Bytes() const { return ReadBytes(Path()); }
    // What the second name shows, where there is one: the same file.
    bool LinksAgree() const { return !scenario_.hardLinked || ReadBytes(dir_.Path("other.m3u")) == Bytes(); }

private:
    TempDir dir_;
    const Scenario& scenario_;
    Names names_;
};

struct Outcome {
    bool ok = false;
    std::string error;  // class and message
};

Outcome Convert(const std::string& path) {
    TStringList list;
    list.Add(StringFromPathBytes(path));
    try {
        ConvertPlaylists(list);
    } catch (const Exception& e) {
        return {false, std::string(e.ClassName()) + ": " + e.what()};
    }
    return {true, {}};
}

// Whether the file holds exactly these bytes; told briefly, since a diff
// of two large files costs gigabytes.
::testing::AssertionResult Holds(const std::optional<std::string>& now, const std::string& expected) {
    if (!now) return ::testing::AssertionFailure() << "the file is missing";
    if (*now == expected) return ::testing::AssertionSuccess();
    const auto at = std::mismatch(now->begin(), now->end(), expected.begin(), expected.end());
    const std::size_t offset = static_cast<std::size_t>(at.first - now->begin());
    return ::testing::AssertionFailure() << now->size() << " bytes, not the " << expected.size()
                                         << " expected; they differ from offset " << offset << ": \""
                                         << now->substr(offset, 24) << "\" instead of \"" << expected.substr(offset, 24)
                                         << "\"";
}

Outcome ConvertUnder(Plan& plan, const std::string& path) {
    ScopedPlan installed(plan);
    return Convert(path);
}

bool IsOldNewOrMix(const std::string& now, const std::string& old, const std::string& next) {
    if (now.size() < std::min(old.size(), next.size()) || now.size() > std::max(old.size(), next.size())) return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!((i < old.size() && now[i] == old[i]) || (i < next.size() && now[i] == next[i]))) return false;
    }
    return true;
}

// A file system without unnamed files: the open of the first one, right
// after the file itself is opened for writing, is refused as such.
Plan NoUnnamedFiles(bool refused) {
    Plan plan;
    if (refused) {
        plan.failCall = Call::kOpenat;
        plan.failAt = 2;
        plan.failErrno = EOPNOTSUPP;
    }
    return plan;
}

// The calls one conversion of the scenario makes, as recorded.
std::vector<Record> CallsOf(const Scenario& scenario, bool unnamedRefused = false) {
    // What the process asks once (whether it may name an unnamed file) is
    // asked before the record, as it is before the children that follow it.
    {
        Folder primer(scenario);
        Plan unrecorded;
        ConvertUnder(unrecorded, primer.Path());
    }
    Folder folder(scenario);
    Plan plan = NoUnnamedFiles(unnamedRefused);
    plan.record = true;
    EXPECT_TRUE(ConvertUnder(plan, folder.Path()).ok) << scenario.what;
    EXPECT_EQ(plan.failed, unnamedRefused) << scenario.what;
    return plan.log;
}

bool IsTemporaryName(const std::string& name) { return name.starts_with(".list.m3u.") && name.ends_with(".tmp"); }

// What statfs calls the file systems the tests pretend to be on.
constexpr long kFuse = 0x65735546;
constexpr long kFat = 0x4D44;

// ---------------------------------------------------------------------------

TEST(CrashSafety, EveryFailedCallKeepsTheOldBytesOrEndsWithTheNew) {
    for (const Scenario& s : Scenarios()) {
        for (int c = 0; c < static_cast<int>(Call::kCount); ++c) {
            for (const int error : {EIO, ENOSPC}) {
                for (int n = 1;; ++n) {
                    const Call call = static_cast<Call>(c);
                    const std::string where = std::string(s.what) + ": " + faults::Name(call) + " #" +
                                              std::to_string(n) + " fails with " + std::strerror(error);
                    Folder folder(s);
                    Plan plan;
                    plan.failCall = call;
                    plan.failAt = n;
                    plan.failErrno = error;
                    const Outcome outcome = ConvertUnder(plan, folder.Path());
                    if (!plan.failed) {
                        ASSERT_TRUE(outcome.ok) << where << ": " << outcome.error;
                        break;
                    }
                    // Only a folder that cannot be synced after the rename
                    // leaves the new bytes with an error: they are in place.
                    const bool afterRename = (call == Call::kFsync && plan.failure.folder) || call == Call::kSyncfs;
                    const bool backupLeft = call == Call::kUnlinkat;
                    if (outcome.ok) {
                        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
                    } else if (afterRename && folder.Bytes() == s.converted) {
                        EXPECT_EQ(outcome.error, "EWriteError: Stream write error") << where;
                    } else {
                        EXPECT_TRUE(Holds(folder.Bytes(), s.old)) << where << ": " << outcome.error;
                    }
                    EXPECT_TRUE(folder.LinksAgree()) << where;
                    Names now = folder.Now();
                    if (backupLeft) std::erase(now, std::string(kBackupName));
                    EXPECT_EQ(now, folder.Original()) << where << ": " << outcome.error;

                    // And the next conversion, with nothing failing, ends it.
                    ASSERT_TRUE(Convert(folder.Path()).ok) << where;
                    EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
                    EXPECT_EQ(folder.Now(), folder.Original()) << where;
                    if (HasFatalFailure() || HasNonfatalFailure()) return;
                }
            }
        }
    }
}

TEST(CrashSafety, ABigFileSentAheadToTheDiskInVainIsStillConvertedAndSynced) {
    // Writes are sent on ahead only for files of some megabytes; that advice
    // refused is no failure, and the sync before the rename still comes.
    const Scenario big{"big", Lines(800000, "\n"), AsciiLines(800000, "\r\n"), false};
    for (int n = 1; n <= 2; ++n) {
        Folder folder(big);
        Plan plan;
        plan.failCall = Call::kSyncFileRange;
        plan.failAt = n;
        plan.record = true;
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_TRUE(plan.failed) << "no write sent ahead #" << n;
        ASSERT_TRUE(outcome.ok) << n << ": " << outcome.error;
        EXPECT_TRUE(Holds(folder.Bytes(), big.converted)) << n;
        const auto synced = std::find_if(plan.log.begin(), plan.log.end(), [](const Record& r) {
            return r.call == Call::kFsync || r.call == Call::kFdatasync || r.call == Call::kSyncfs;
        });
        const auto renamed = std::find_if(plan.log.begin(), plan.log.end(), [](const Record& r) {
            return r.call == Call::kRenameat || r.call == Call::kRenameat2;
        });
        EXPECT_TRUE(synced < renamed) << n;
    }
}

TEST(CrashSafety, ShortReadsAndWritesStillGiveTheNewBytes) {
    for (const Scenario& s : Scenarios()) {
        for (const Call call : {Call::kRead, Call::kPread, Call::kPwrite}) {
            for (int n = 1;; ++n) {
                Folder folder(s);
                Plan plan;
                plan.failCall = call;
                plan.failAt = n;
                plan.shortWrite = true;
                const Outcome outcome = ConvertUnder(plan, folder.Path());
                const std::string where =
                    std::string(s.what) + ": short " + faults::Name(call) + " #" + std::to_string(n);
                ASSERT_TRUE(outcome.ok) << where << ": " << outcome.error;
                ASSERT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
                ASSERT_EQ(folder.Now(), folder.Original()) << where;
                if (!plan.failed) break;
            }
        }
    }
}

TEST(CrashSafety, AKillAfterAnyCallLeavesOldOrNewAndTheNextRunEndsIt) {
    for (const bool unnamedRefused : {false, true})
        for (const Scenario& s : Scenarios()) {
            const std::vector<Record> calls = CallsOf(s, unnamedRefused);
            for (int n = 1;; ++n) {
                const std::string where = std::string(s.what) + (unnamedRefused ? ", named new files" : "") +
                                          ": killed after call " + std::to_string(n);
                Folder folder(s);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    Plan plan = NoUnnamedFiles(unnamedRefused);
                    plan.killAfter = n;
                    ScopedPlan installed(plan);
                    ::_exit(Convert(folder.Path()).ok ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                if (WIFEXITED(status)) {
                    ASSERT_EQ(WEXITSTATUS(status), 0) << where;
                    ASSERT_GT(n, static_cast<int>(calls.size())) << where << ": ended before its last call";
                    EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
                    break;
                }
                ASSERT_TRUE(WIFSIGNALED(status)) << where;
                ASSERT_LE(n, static_cast<int>(calls.size())) << where;
                const Call last = calls[n - 1].call;

                const std::string now = folder.Bytes().value_or("(missing)");
                Names names = folder.Now();
                const bool backup = std::erase(names, std::string(kBackupName)) == 1;
                if (backup) {
                    EXPECT_TRUE(s.hardLinked) << where;
                    EXPECT_TRUE(IsOldNewOrMix(now, s.old, s.converted)) << where;
                } else {
                    EXPECT_TRUE(now == s.old || now == s.converted) << where;
                }
                // Only a kill between naming the new file and renaming it may
                // leave that name behind; a named file from the start, any kill.
                const bool strayAllowed = unnamedRefused || (last == Call::kLinkat && !s.hardLinked);
                const auto withoutStray = [&](Names list) {
                    if (strayAllowed) std::erase_if(list, IsTemporaryName);
                    return list;
                };
                EXPECT_EQ(withoutStray(names), folder.Original()) << where << " (" << faults::Name(last) << ")";
                EXPECT_TRUE(folder.LinksAgree()) << where;

                // The next conversion ends it, and removes what this one left.
                const Outcome again = Convert(folder.Path());
                ASSERT_TRUE(again.ok) << where << ": " << again.error;
                EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
                EXPECT_TRUE(folder.LinksAgree()) << where;
                EXPECT_EQ(folder.Now(), folder.Original()) << where;
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
}

// Where each call of interest stands in the record, and what it was on.
std::vector<std::size_t> Where(const std::vector<Record>& calls, Call call) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].call == call && calls[i].result == 0) at.push_back(i);
    return at;
}

std::size_t LastWriteTo(const std::vector<Record>& calls, ino_t inode, std::size_t before) {
    std::size_t last = calls.size();
    for (std::size_t i = 0; i < before; ++i)
        if ((calls[i].call == Call::kPwrite || calls[i].call == Call::kFtruncate) && calls[i].inode == inode) last = i;
    return last;
}

// A sync of the file, or of its whole file system (the tests' files are all
// on one).
bool SyncedBetween(const std::vector<Record>& calls, ino_t inode, std::size_t from, std::size_t to) {
    for (std::size_t i = from + 1; i < to; ++i)
        if ((((calls[i].call == Call::kFsync || calls[i].call == Call::kFdatasync) && calls[i].inode == inode) ||
             calls[i].call == Call::kSyncfs) &&
            calls[i].result == 0)
            return true;
    return false;
}

TEST(CrashSafety, EverySyncComesBeforeWhatAPowerCutWouldOtherwiseUndo) {
    for (const Scenario& s : Scenarios()) {
        const std::vector<Record> calls = CallsOf(s);
        const std::vector<std::size_t> renames = Where(calls, Call::kRenameat);
        const std::vector<std::size_t> links = Where(calls, Call::kLinkat);
        std::size_t folderSync = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].call == Call::kFsync && calls[i].folder) {
                folderSync = i;
                break;
            }
        ASSERT_LT(folderSync, calls.size()) << s.what << ": the folder is synced";
        ASSERT_FALSE(links.empty()) << s.what;
        // The new file, or the backup, is synced once it is written and
        // before it gets a name.
        ino_t written = 0;
        for (std::size_t i = links[0]; i-- > 0;)
            if (calls[i].call == Call::kPwrite) {
                written = calls[i].inode;
                break;
            }
        const std::size_t lastWrite = LastWriteTo(calls, written, links[0]);
        EXPECT_TRUE(SyncedBetween(calls, written, lastWrite, links[0])) << s.what;
        if (!s.hardLinked) {
            ASSERT_EQ(renames.size(), 1u) << s.what;
            EXPECT_LT(links[0], renames[0]) << s.what;
            EXPECT_LT(renames[0], folderSync) << s.what << ": the rename is made durable";
            continue;
        }
        // In place: the backup's name is durable before the first old byte
        // changes, and the new bytes are synced before the backup goes.
        EXPECT_TRUE(renames.empty()) << s.what;
        std::size_t firstOverwrite = calls.size();
        for (std::size_t i = folderSync; i < calls.size(); ++i)
            if (calls[i].call == Call::kPwrite && calls[i].inode != written) {
                firstOverwrite = i;
                break;
            }
        for (std::size_t i = links[0]; i < calls.size(); ++i)
            EXPECT_FALSE(calls[i].call == Call::kPwrite && calls[i].inode != written && i < folderSync)
                << s.what << ": the file is written before the backup's name is synced";
        ASSERT_LT(firstOverwrite, calls.size()) << s.what;
        const ino_t overwritten = calls[firstOverwrite].inode;
        const std::vector<std::size_t> removals = Where(calls, Call::kUnlinkat);
        ASSERT_EQ(removals.size(), 1u) << s.what << ": the backup goes";
        const std::size_t lastOverwrite = LastWriteTo(calls, overwritten, removals[0]);
        EXPECT_TRUE(SyncedBetween(calls, overwritten, lastOverwrite, removals[0])) << s.what;
    }
}

// ---------------------------------------------------------------------------
// Another program at work on the playlist between the read and the
// replacement.

const std::string kEdited = "#EXTM3U\nedited by another program.mp3\n";
const std::string kEditedConverted = "#EXTM3U\r\nedited by another program.mp3\r\n";

struct Editor {
    const char* what;
    std::function<void(const std::string& path, int round)> edit;
};

std::vector<Editor> Editors() {
    return {
        {"plain write", [](const std::string& path, int) { WriteBytes(path, kEdited); }},
        {"new file renamed over it",
         [](const std::string& path, int) {
             WriteBytes(path + ".editor", kEdited);
             ASSERT_EQ(::rename((path + ".editor").c_str(), path.c_str()), 0);
         }},
        {"same size after a clock tick",
         [](const std::string& path, int) {
             const std::string same(ReadBytes(path)->size(), 'x');
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             WriteBytes(path, same);
         }},
    };
}

// Runs the edit once in each of the first rounds tries, before the first
// sync of each (which syncs the new file, or its file system): after the
// read and before the check.
Plan EditBeforeSync(const Editor& editor, const std::string& path, int rounds, int& done) {
    Plan plan;
    plan.before = [&editor, path, rounds, &done](Call call, int fd) {
        if ((call != Call::kFsync && call != Call::kSyncfs) || done == rounds) return;
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return;
        ++done;
        editor.edit(path, done);
    };
    return plan;
}

// A program that asks for the lock, as we do, cannot get in between the
// read and the replacement: the playlist is held from the one to the other
// (the rename, or the last call on it in place).
TEST(ConcurrentEditor, OneThatAsksForTheLockIsHeldOffFromTheReadToTheReplacement) {
    for (const Scenario& s : Scenarios()) {
        Folder folder(s);
        struct Try {
            Call call;
            bool held;
            bool last;  // the rename, or a call on the playlist itself
        };
        std::vector<Try> tries;
        Plan plan;
        const std::string path = folder.Path();
        const ino_t inode = fixtures::Lstat(path).st_ino;
        plan.before = [&tries, path, inode](Call call, int fd) {
            if (tries.empty() && call != Call::kRead && call != Call::kPread) return;
            struct stat st;
            const bool onIt = call != Call::kClose && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == inode;
            const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const bool held = other < 0 || ::flock(other, LOCK_EX | LOCK_NB) != 0;
            if (other >= 0) ::close(other);
            tries.push_back({call, held, onIt || call == Call::kRenameat});
        };
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_TRUE(outcome.ok) << s.what << ": " << outcome.error;
        std::size_t end = 0;
        for (std::size_t i = 0; i < tries.size(); ++i)
            if (tries[i].last) end = i;
        ASSERT_GT(end, 0u) << s.what;
        for (std::size_t i = 0; i <= end; ++i) EXPECT_TRUE(tries[i].held) << s.what << ": at " << Name(tries[i].call);
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << s.what;
    }
}

TEST(ConcurrentEditor, AChangeMadeAfterTheReadIsConvertedNotLost) {
    for (const Scenario& s : Scenarios()) {
        if (s.old.size() > 1000) continue;
        for (const Editor& editor : Editors()) {
            const std::string where = std::string(s.what) + ", " + editor.what;
            Folder folder(s);
            int done = 0;
            Plan plan = EditBeforeSync(editor, folder.Path(), 1, done);
            const Outcome outcome = ConvertUnder(plan, folder.Path());
            ASSERT_EQ(done, 1) << where;
            ASSERT_TRUE(outcome.ok) << where << ": " << outcome.error;
            if (std::string(editor.what).starts_with("same size")) {
                EXPECT_TRUE(Holds(folder.Bytes(), std::string(s.old.size(), 'x') + "\r\n")) << where;
            } else {
                EXPECT_TRUE(Holds(folder.Bytes(), kEditedConverted)) << where;
            }
            EXPECT_EQ(folder.Now(), folder.Original()) << where;
        }
    }
}

TEST(ConcurrentEditor, LinesAppendedMeanwhileAreKept) {
    for (const Scenario& s : Scenarios()) {
        if (s.old.starts_with("\xFF\xFE")) continue;  // lines in another encoding
        Folder folder(s);
        int done = 0;
        const Editor append{"append", [](const std::string& path, int round) {
                                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                                const std::string line = "appended " + std::to_string(round) + ".mp3\n";
                                ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                                ::close(fd);
                            }};
        Plan plan = EditBeforeSync(append, folder.Path(), 2, done);
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_TRUE(outcome.ok) << s.what << ": " << outcome.error;
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted + "appended 1.mp3\r\nappended 2.mp3\r\n")) << s.what;
        EXPECT_TRUE(folder.LinksAgree()) << s.what;
    }
}

TEST(ConcurrentEditor, AFileThatKeepsChangingIsLeftToTheOtherProgram) {
    for (const Scenario& s : Scenarios()) {
        if (s.old.size() > 1000) continue;
        Folder folder(s);
        int done = 0;
        const Editor editor{"rewrite", [](const std::string& path, int round) {
                                WriteBytes(path, "edit " + std::to_string(round) + "\n");
                            }};
        Plan plan = EditBeforeSync(editor, folder.Path(), kRewriteTries + 1, done);
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        EXPECT_EQ(done, kRewriteTries) << s.what;
        EXPECT_EQ(outcome.error, "EFCreateError: Cannot create file \"" + folder.Path() +
                                     "\". The file was changed by another program while it was converted")
            << s.what;
        EXPECT_TRUE(Holds(folder.Bytes(), "edit " + std::to_string(kRewriteTries) + "\n")) << s.what;
        EXPECT_EQ(folder.Now(), folder.Original()) << s.what;
    }
}

// ---------------------------------------------------------------------------
// The backup a rewrite in place leaves when it is cut short.

// Kills a conversion of the hard-linked, growing file between its two
// writes over the old bytes (the new tail, then the head): the backup is
// there, the file half old and half new.
void CutShortInPlace(const Folder& folder) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Plan plan;
        ino_t inode = 0;
        struct stat st;
        if (::stat(folder.Path().c_str(), &st) == 0) inode = st.st_ino;
        int writes = 0;
        plan.before = [inode, &writes](Call call, int fd) {
            struct stat now;
            if (call == Call::kPwrite && ::fstat(fd, &now) == 0 && now.st_ino == inode && ++writes == 2) {
                ::kill(::getpid(), SIGKILL);
            }
        };
        ScopedPlan installed(plan);
        Convert(folder.Path());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Entries(folder.Path("")), (Names{kBackupName, "list.m3u", "other.m3u"}));
}

TEST(Backup, ABackupThatNoLongerFitsStopsTheConversionAndTouchesNothing) {
    const Scenario s{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    const struct {
        const char* what;
        std::function<void(const Folder&)> change;
    } cases[] = {
        {"the file rewritten by another program", [](const Folder& f) { WriteBytes(f.Path(), "something else\n"); }},
        {"a new file in its place",
         [](const Folder& f) {
             ::unlink(f.Path().c_str());
             WriteBytes(f.Path(), "a\nb\xE9\n");
         }},
        {"the backup damaged",
         [](const Folder& f) {
             std::string bytes = *ReadBytes(f.Path(kBackupName));
             bytes[bytes.size() - 2] ^= 1;
             WriteBytes(f.Path(kBackupName), bytes);
         }},
        {"the backup cut short",
         [](const Folder& f) {
             const std::string bytes = *ReadBytes(f.Path(kBackupName));
             WriteBytes(f.Path(kBackupName), bytes.substr(0, bytes.size() - 1));
         }},
    };
    for (const auto& c : cases) {
        Folder folder(s);
        CutShortInPlace(folder);
        if (HasFatalFailure()) return;
        c.change(folder);
        const std::optional<std::string> file = folder.Bytes();
        const std::optional<std::string> backup = ReadBytes(folder.Path(kBackupName));

        const Outcome outcome = Convert(folder.Path());
        EXPECT_EQ(outcome.error, "EFOpenError: Cannot open file \"" + folder.Path() +
                                     "\". An interrupted conversion left the backup \"" + folder.Path(kBackupName) +
                                     "\", which no longer fits the file; keep what you need and remove the backup")
            << c.what;
        EXPECT_EQ(folder.Bytes(), file) << c.what;
        EXPECT_EQ(ReadBytes(folder.Path(kBackupName)), backup) << c.what;
    }
}

TEST(Backup, AnInterruptedRewriteIsUndoneAndDoneAgain) {
    const Scenario s{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    Folder folder(s);
    CutShortInPlace(folder);
    ASSERT_NE(folder.Bytes(), s.old);
    // The conversion's first step gets the old bytes back, which it then
    // converts: the mix itself would give other bytes.
    ASSERT_TRUE(Convert(folder.Path()).ok);
    EXPECT_EQ(folder.Now(), folder.Original());
    EXPECT_EQ(folder.Bytes(), s.converted);
    EXPECT_TRUE(folder.LinksAgree());
}

TEST(Backup, AReadOfThePlaylistLeavesTheBackupToTheConversion) {
    const Scenario s{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    Folder folder(s);
    CutShortInPlace(folder);
    const std::optional<std::string> mixed = folder.Bytes();
    const std::optional<std::string> backup = ReadBytes(folder.Path(kBackupName));
    TStringList lines;
    lines.LoadFromFile(StringFromPathBytes(folder.Path()));
    TBytesStream stream(TBytes(mixed->begin(), mixed->end()));
    TStringList fromBytes;
    fromBytes.LoadFromStream(stream);
    EXPECT_EQ(lines.GetText(), fromBytes.GetText()) << "the lines of the bytes as they are";
    EXPECT_EQ(folder.Bytes(), mixed);
    EXPECT_EQ(ReadBytes(folder.Path(kBackupName)), backup);
    ASSERT_TRUE(Convert(folder.Path()).ok);
    EXPECT_EQ(folder.Bytes(), s.converted);
    EXPECT_EQ(folder.Now(), folder.Original());
}

// ---------------------------------------------------------------------------

TEST(FileSizeLimit, NoSignalEndsTheProcessAndOnlyWhatExceedsItFails) {
    const std::string big = AsciiLines(100000, "\r\n");  // as ASCII already: the same size again
    std::string utf16 = "\xFF\xFE";
    for (char c : big) utf16 += {c, '\0'};
    const std::size_t limit = big.size() + 4096;  // below the UTF-16 file, above its conversion
    const struct {
        const char* what;
        std::string old;
        bool fits;
    } cases[] = {
        {"new content under the limit, old file over it", utf16, true},
        {"new content over the limit", big + big, false},
    };
    for (const auto& c : cases) {
        for (const bool hardLinked : {false, true}) {
            const Scenario s{c.what, c.old, "", hardLinked};
            Folder folder(s);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // As a fresh process has it: the signal still ends it by default.
                std::signal(SIGXFSZ, SIG_DFL);
                rlimit rl{};
                ::getrlimit(RLIMIT_FSIZE, &rl);
                rl.rlim_cur = limit;
                if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(100);
                const Outcome outcome = Convert(folder.Path());
                ::_exit(outcome.ok ? 0 : outcome.error == "EWriteError: Stream write error" ? 1 : 2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), c.fits ? 0 : 1) << c.what;
            EXPECT_TRUE(Holds(folder.Bytes(), c.fits ? big : c.old)) << c.what;
            EXPECT_EQ(folder.Now(), folder.Original()) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// File systems that lack something: owners, hard links, fine clocks, or a
// rename over an open file in one step.

TEST(ForeignFileSystem, OnFuseThePlaylistIsLetGoBeforeTheRename) {
    for (const Scenario& s : Scenarios()) {
        if (s.hardLinked) continue;
        Folder folder(s);
        struct stat st;
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        Plan plan;
        plan.fsType = kFuse;
        plan.record = true;
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_TRUE(outcome.ok) << s.what << ": " << outcome.error;
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << s.what;
        const std::vector<std::size_t> renames = Where(plan.log, Call::kRenameat);
        ASSERT_EQ(renames.size(), 1u) << s.what;
        // Every descriptor used on the playlist is closed before the rename.
        std::vector<int> open;
        for (std::size_t i = 0; i < renames[0]; ++i) {
            const Record& r = plan.log[i];
            if (r.inode != st.st_ino || r.folder || r.fd < 0) continue;
            std::erase(open, r.fd);
            if (r.call != Call::kClose) open.push_back(r.fd);
        }
        EXPECT_TRUE(open.empty()) << s.what << ": the playlist is held open over the rename";
        EXPECT_EQ(folder.Now(), folder.Original()) << s.what;
    }
}

TEST(ForeignFileSystem, WhatTheFileSystemDoesNotKeepIsNoReasonToRewriteInPlace) {
    // The new file's mode differs from the playlist's, so it is set.
    const struct {
        const char* what;
        long fsType;
        int error;
        bool inPlace;
    } cases[] = {
        {"chmod not implemented (FUSE)", kFuse, ENOSYS, false},
        {"chmod not supported", 0, EOPNOTSUPP, false},
        {"chmod refused on FAT", kFat, EPERM, false},
        {"chmod refused where modes are kept", 0, EPERM, true},
    };
    const Scenario s{"growing", "a\nb\xE9\n", "a\r\nbe\r\n", false};
    // Group-writable, which the usual mask takes from a new file.
    const mode_t mask = ::umask(022);
    for (const auto& c : cases) {
        Folder folder(s);
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0664), 0);
        Plan plan;
        plan.fsType = c.fsType;
        plan.failCall = Call::kFchmod;
        plan.failAt = 1;
        plan.failErrno = c.error;
        plan.record = true;
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_TRUE(outcome.ok) << c.what << ": " << outcome.error;
        EXPECT_TRUE(plan.failed) << c.what;
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << c.what;
        EXPECT_EQ(Where(plan.log, Call::kRenameat).empty(), c.inPlace) << c.what;
        EXPECT_EQ(folder.Now(), folder.Original()) << c.what;
    }
    ::umask(mask);
}

TEST(ForeignFileSystem, WithoutHardLinksTheBackupStillGetsItsNameWithoutReplacingOne) {
    // Links refused; then the rename that replaces nothing works, or is not
    // there either and the backup is written under its own name.
    const Scenario s{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    for (const bool rename2 : {true, false}) {
        const std::string where = rename2 ? "by a rename" : "written under its name";
        Folder folder(s);
        Plan plan = NoUnnamedFiles(true);
        const Outcome outcome = [&] {
            ScopedPlan installed(plan);
            os::posix::Calls().linkat = [](int, const char*, int, const char*, int) {
                errno = EPERM;
                return -1;
            };
            if (!rename2) {
                os::posix::Calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
                    errno = EINVAL;
                    return -1;
                };
            }
            return Convert(folder.Path());
        }();
        ASSERT_TRUE(outcome.ok) << where << ": " << outcome.error;
        EXPECT_TRUE(plan.failed) << where;
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << where;
        EXPECT_TRUE(folder.LinksAgree()) << where;
        EXPECT_EQ(folder.Now(), folder.Original()) << where;
    }
}

TEST(ForeignFileSystem, ASameSizeEditIsCaughtWhereTheClocksCannotShowIt) {
    // No times from stat, as on a clock too coarse: only the bytes tell.
    for (const Scenario& s : Scenarios()) {
        if (s.old.size() > 1000) continue;
        Folder folder(s);
        const std::string same(s.old.size(), 'x');
        int done = 0;
        const Editor editor{"same size", [&](const std::string& path, int) { WriteBytes(path, same); }};
        Plan plan = EditBeforeSync(editor, folder.Path(), 1, done);
        plan.fsType = kFat;
        plan.blurClocks = true;
        const Outcome outcome = ConvertUnder(plan, folder.Path());
        ASSERT_EQ(done, 1) << s.what;
        ASSERT_TRUE(outcome.ok) << s.what << ": " << outcome.error;
        EXPECT_TRUE(Holds(folder.Bytes(), same + "\r\n")) << s.what;
        EXPECT_TRUE(folder.LinksAgree()) << s.what;
        EXPECT_EQ(folder.Now(), folder.Original()) << s.what;
    }
}

TEST(ForeignFileSystem, AWriteDuringARewriteInPlaceNeverEndsInSuccess) {
    // Another program writes the file between the rewrite's last write and
    // its check: the conversion stops, the backup keeps the old bytes.
    const Scenario s{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    Folder folder(s);
    struct stat st;
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    bool written = false;
    Plan plan;
    plan.before = [&](Call call, int fd) {
        struct stat now;
        if (written || call != Call::kFdatasync || ::fstat(fd, &now) != 0 || now.st_ino != st.st_ino) return;
        written = true;
        const int other = ::open(folder.Path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::pwrite(other, "ZZ", 2, 0), 2);
        ::close(other);
    };
    const Outcome outcome = ConvertUnder(plan, folder.Path());
    ASSERT_TRUE(written);
    EXPECT_EQ(outcome.error, "EFOpenError: Cannot open file \"" + folder.Path() +
                                 "\". An interrupted conversion left the backup \"" + folder.Path(kBackupName) +
                                 "\", which no longer fits the file; keep what you need and remove the backup");
    EXPECT_TRUE(Holds(folder.Bytes(), "ZZ" + s.converted.substr(2)));
    EXPECT_EQ(folder.Now(), (Names{kBackupName, "list.m3u", "other.m3u"}));
}

TEST(ForeignFileSystem, OnlyWhatAConversionOfThisPlaylistLeftIsRemoved) {
    // Left by a conversion cut short: the named new file; the user's files
    // of similar names, and one left for another playlist, stay.
    const Scenario s{"growing", "a\nb\xE9\n", "a\r\nbe\r\n", false};
    Folder folder(s);
    // A kill at the first write into the new file, named from the start.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Plan plan = NoUnnamedFiles(true);
        plan.before = [](Call call, int) {
            if (call == Call::kPwrite) ::kill(::getpid(), SIGKILL);
        };
        ScopedPlan installed(plan);
        Convert(folder.Path());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    Names left = folder.Now();
    std::erase_if(left, [](const std::string& n) { return !IsTemporaryName(n); });
    ASSERT_EQ(left.size(), 1u) << "the kill left its new file";
    // Of the same form with another hash, without the hash, not hidden.
    const Names users = {".list.m3u.0123456789abcdef.tmp", ".list.m3u.tmp", left[0].substr(1)};
    for (const std::string& name : users) WriteBytes(folder.Path(name.c_str()), "mine\n");
    ASSERT_TRUE(Convert(folder.Path()).ok);
    EXPECT_TRUE(Holds(folder.Bytes(), s.converted));
    Names expected = folder.Original();
    for (const std::string& name : users) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Now(), expected);
    for (const std::string& name : users) EXPECT_EQ(ReadBytes(folder.Path(name.c_str())), "mine\n") << name;
}

// ---------------------------------------------------------------------------
// A file system that finds a name whatever its case (FAT, exFAT), faked over
// one that does not: a name that is not there leads to one that differs in
// case only, and there are no unnamed files.
namespace case_folding {

std::string Folded(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The name as the folder holds it, where one differs from it in case only.
std::string Stored(int folder, const char* name) {
    std::string found = name;
    struct stat st;
    if (std::strchr(name, '/') != nullptr || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return found;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir))
        if (Folded(entry->d_name) == Folded(name)) found = entry->d_name;
    ::closedir(dir);
    return found;
}

int Fstatat(int folder, const char* name, struct stat* st, int flags) {
    return os::posix::RealCalls().fstatat(folder, Stored(folder, name).c_str(), st, flags);
}
int Openat(int folder, const char* name, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) return errno = EOPNOTSUPP, -1;
    return os::posix::RealCalls().openat(folder, Stored(folder, name).c_str(), flags, mode);
}
int Unlinkat(int folder, const char* name, int flags) {
    return os::posix::RealCalls().unlinkat(folder, Stored(folder, name).c_str(), flags);
}

ssize_t Unlistable(int, void*, std::size_t) { return errno = EIO, -1; }

void Install() {
    os::posix::Calls().fstatat = Fstatat;
    os::posix::Calls().openat = Openat;
    os::posix::Calls().unlinkat = Unlinkat;
}

}  // namespace case_folding

std::string Upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST(ForeignFileSystem, WhereNamesFoldCaseOnlyTheExactNameIsRemoved) {
    const Scenario s{"growing", "a\nb\xE9\n", "a\r\nbe\r\n", false};
    const std::string ours = os::TempName(std::string("list.m3u"));
    const struct {
        const char* what;
        std::string name;  // beside the playlist
        bool failListing;  // the folder's entries cannot be read
        bool removed;
    } cases[] = {
        {"the leftover, as it was made", ours, false, true},
        {"a user's file of the same name in capitals", Upper(ours), false, false},
        {"a user's file with the hash in capitals", ".list.m3u." + Upper(ours.substr(10, 16)) + ".tmp", false, false},
        {"the leftover, where the folder cannot be listed", ours, true, false},
    };
    for (const auto& c : cases) {
        Folder folder(s);
        WriteBytes(folder.Path(c.name.c_str()), "mine\n");
        Plan plan;
        int listings = 0;
        plan.before = [&listings](Call call, int) { listings += call == Call::kGetdents64; };
        const Outcome outcome = [&] {
            ScopedPlan installed(plan);
            case_folding::Install();
            // Every time: the listing is asked for again where it stands in the way.
            if (c.failListing) os::posix::Calls().getdents64 = case_folding::Unlistable;
            return Convert(folder.Path());
        }();
        ASSERT_TRUE(outcome.ok) << c.what << ": " << outcome.error;
        if (!c.failListing) {
            EXPECT_GT(listings, 0) << c.what << ": the folder was listed";
        }
        EXPECT_TRUE(Holds(folder.Bytes(), s.converted)) << c.what;
        Names expected = folder.Original();
        if (!c.removed) {
            expected.push_back(c.name);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ReadBytes(folder.Path(c.name.c_str())), "mine\n") << c.what;
        }
        EXPECT_EQ(folder.Now(), expected) << c.what;
    }
}

// ---------------------------------------------------------------------------
// ntfs-3g on a full disk refuses to unlink a file that still has bytes.

bool diskFull = false;
int refusals = 0;

int UnlinkRefusedWhileFull(int folder, const char* name, int flags) {
    struct stat st;
    if (diskFull && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_size > 0) {
        ++refusals;
        errno = ENOSPC;
        return -1;
    }
    return os::posix::RealCalls().unlinkat(folder, name, flags);
}

TEST(ForeignFileSystem, AFileOfOursThatAFullDiskWillNotUnlinkIsEmptiedAndUnlinked) {
    const Scenario single{"growing", "a\nb\xE9\n", "a\r\nbe\r\n", false};
    const Scenario linked{"growing, hard-linked", "a\nb\xE9\n", "a\r\nbe\r\n", true};
    const struct {
        const char* what;
        const Scenario& scenario;
        bool leftover;  // a new file left by a conversion cut short
        bool cutShort;  // a backup left by a rewrite in place cut short
        bool named;     // the backup's new file named from the start
        int refusals;   // unlinks refused
        bool ok;
        bool left;  // the backup and its new file's name stay
    } cases[] = {
        {"the new file of a failed replacement", single, false, false, false, 1, false, false},
        {"a leftover of a conversion cut short", single, true, false, false, 1, true, false},
        {"the backup once the new bytes are synced", linked, false, false, false, 1, true, false},
        {"the backup once the old bytes are back, and again", linked, false, true, false, 2, true, false},
        // Its new file's name, once the backup is linked to the same file,
        // is not emptied: that would empty the backup too; both stay.
        {"the new file's name beside the backup linked from it", linked, false, false, true, 3, true, true},
    };
    for (const auto& c : cases) {
        Folder folder(c.scenario);
        if (c.cutShort) CutShortInPlace(folder);
        const std::string temp = os::TempName(std::string("list.m3u"));
        if (c.leftover) WriteBytes(folder.Path(temp.c_str()), "cut\r\n");
        struct stat st;
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        Plan plan = NoUnnamedFiles(c.named);
        // The backup whole whenever an old byte is overwritten.
        off_t smallestBackup = -1;
        plan.before = [&](Call call, int fd) {
            struct stat now, backup;
            if (call == Call::kPwrite && ::fstat(fd, &now) == 0 && now.st_ino == st.st_ino && !c.cutShort &&
                c.scenario.hardLinked && ::stat(folder.Path(kBackupName).c_str(), &backup) == 0 &&
                (smallestBackup < 0 || backup.st_size < smallestBackup))
                smallestBackup = backup.st_size;
        };
        if (!c.ok) {
            plan.failCall = Call::kRenameat;
            plan.failAt = 1;
        }
        diskFull = true;
        refusals = 0;
        const Outcome outcome = [&] {
            ScopedPlan installed(plan);
            os::posix::Calls().unlinkat = UnlinkRefusedWhileFull;
            return Convert(folder.Path());
        }();
        diskFull = false;
        EXPECT_EQ(refusals, c.refusals) << c.what;
        ASSERT_EQ(outcome.ok, c.ok) << c.what << ": " << outcome.error;
        EXPECT_TRUE(Holds(folder.Bytes(), c.ok ? c.scenario.converted : c.scenario.old)) << c.what;
        EXPECT_TRUE(folder.LinksAgree()) << c.what;
        if (c.scenario.hardLinked && !c.cutShort) {
            EXPECT_EQ(smallestBackup,
                      static_cast<off_t>(os::backup::kHeaderSize + c.scenario.old.size() + c.scenario.converted.size()))
                << c.what;
        }
        Names expected = folder.Original();
        if (c.left) {
            expected.insert(expected.end(), {kBackupName, temp});
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(folder.Now(), expected) << c.what;
        // What stays, the next conversion removes.
        ASSERT_TRUE(Convert(folder.Path()).ok) << c.what;
        EXPECT_EQ(folder.Now(), folder.Original()) << c.what;
    }
}

}  // namespace
