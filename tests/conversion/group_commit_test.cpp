// Many playlists in one run, committed in groups: every system call failed
// in turn and the process killed after each one, with three and with forty
// files. Each file ends with its exact old or new bytes; those before the
// failing one are converted and durable when its error shows, it and those
// after it keep their bytes; the next run converts the rest; nothing stray.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "conversion/PlaylistRewrite.h"
#include "tests/os/posix/file_fixtures.h"
#include "tests/os/posix/system_call_faults.h"

namespace {

using faults::Call;
using faults::Plan;
using faults::Record;
using faults::ScopedPlan;
using fixtures::Entries;
using fixtures::Lstat;
using fixtures::ReadBytes;
using fixtures::TempDir;
using fixtures::WriteBytes;

// A folder of playlists, each with its own old and new bytes; with three,
// the middle one hard-linked, which is rewritten in place and ends the
// group before it.
class Playlists {
public:
    explicit Playlists(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "list" + std::to_string(i) + ".m3u";
            old_.push_back("#EXTM3U\n/music/Caf\xC3\xA9 " + std::to_string(i) + ".mp3\n");
            new_.push_back("#EXTM3U\r\n/music/Cafe " + std::to_string(i) + ".mp3\r\n");
            paths_.push_back(dir_.Path(name));
        }
        Reset();
        names_ = Entries(dir_.Path());
    }
    // The old bytes again, and nothing else in the folder: one folder serves
    // a thousand runs.
    void Reset() {
        for (const std::string& name : Entries(dir_.Path())) ::unlink(dir_.Path(name).c_str());
        for (int i = 0; i < Count(); ++i) WriteBytes(paths_[i], old_[i]);
        if (Count() == 3) ::link(paths_[1].c_str(), dir_.Path("linked.m3u").c_str());
    }
    int Count() const { return static_cast<int>(paths_.size()); }
    ino_t Inode(int i) const { return Lstat(paths_[i]).st_ino; }
    const std::string& Path(int i) const { return paths_[i]; }
    bool IsOld(int i) const { return ReadBytes(paths_[i]) == old_[i]; }
    bool IsNew(int i) const { return ReadBytes(paths_[i]) == new_[i]; }
    std::vector<std::string> Names() const { return Entries(dir_.Path()); }
    const std::vector<std::string>& Original() const { return names_; }

private:
    TempDir dir_;
    std::vector<std::string> paths_, old_, new_, names_;
};

bool Convert(const Playlists& lists, std::string* error = nullptr) {
    TStringList list;
    for (int i = 0; i < lists.Count(); ++i) list.Add(StringFromPathBytes(lists.Path(i)));
    try {
        ConvertPlaylists(list);
    } catch (const Exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

// How far the run got: the files before the first that is not new.
int NewPrefix(const Playlists& lists) {
    int k = 0;
    while (k < lists.Count() && lists.IsNew(k)) ++k;
    return k;
}

// The last successful rename comes before a successful sync of the folder.
bool RenamesSynced(const std::vector<Record>& log) {
    std::size_t last = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].call == Call::kRenameat && log[i].result == 0) last = i;
    if (last == log.size()) return true;
    for (std::size_t i = last + 1; i < log.size(); ++i)
        if (log[i].call == Call::kFsync && log[i].folder && log[i].result == 0) return true;
    return false;
}

// One test a kind of call, so that they run side by side.
class GroupCommitFailing : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(EveryCall, GroupCommitFailing, testing::Range(0, static_cast<int>(Call::kCount)),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(faults::Name(static_cast<Call>(info.param)));
                         });

TEST_P(GroupCommitFailing, EachCallFailedInTurnLeavesADurablePrefixAndTheRestUntouched) {
    const Call call = static_cast<Call>(GetParam());
    for (const int count : {3, 40}) {
        Playlists lists(count);
        {
            for (int n = 1;; ++n) {
                const std::string where =
                    std::to_string(count) + " files: " + faults::Name(call) + " #" + std::to_string(n) + " fails";
                lists.Reset();
                Plan plan;
                plan.failCall = call;
                plan.failAt = n;
                plan.failErrno = EIO;
                plan.record = true;
                // What the syncs are for is checked on the record; waiting
                // for the disk a thousand times would prove nothing more.
                plan.fakeSyncs = true;
                std::string error;
                bool ok;
                {
                    ScopedPlan installed(plan);
                    ok = Convert(lists, &error);
                }
                if (!plan.failed) {
                    ASSERT_TRUE(ok) << where << ": " << error;
                    break;
                }
                const int k = NewPrefix(lists);
                if (ok) {
                    EXPECT_EQ(k, count) << where;
                } else {
                    // Only a folder sync that fails after the renames leaves
                    // the failing file new (all of its group's, with the
                    // folder's rename not yet durable); else the files
                    // before it are placed and durable, and it is old.
                    const bool folderSync = (call == Call::kFsync && plan.failure.folder) || call == Call::kSyncfs;
                    if (!folderSync) {
                        ASSERT_LT(k, count) << where << ": failed with every file converted: " << error;
                        EXPECT_TRUE(RenamesSynced(plan.log)) << where << ": " << error;
                    }
                    for (int i = k; i < count; ++i) {
                        EXPECT_TRUE(lists.IsOld(i) || (folderSync && i == k)) << where << ": file " << i;
                    }
                }
                std::vector<std::string> now = lists.Names();
                std::erase_if(now, [](const std::string& name) { return name.ends_with(".palvorin-backup"); });
                EXPECT_EQ(now, lists.Original()) << where << ": " << error;

                Plan again;
                again.fakeSyncs = true;
                {
                    ScopedPlan installed(again);
                    ASSERT_TRUE(Convert(lists)) << where;
                }
                for (int i = 0; i < count; ++i) EXPECT_TRUE(lists.IsNew(i)) << where << ": file " << i;
                EXPECT_EQ(lists.Names(), lists.Original()) << where;
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
    }
}

// The kills in eight shards, every eighth call each, side by side.
class GroupCommitKilled : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Shards, GroupCommitKilled, testing::Range(0, 8));

TEST_P(GroupCommitKilled, AKillAfterAnyCallLeavesEachFileOldOrNew) {
    for (const int count : {3, 40}) {
        Playlists lists(count);
        for (int n = 1 + GetParam();; n += 8) {
            const std::string where = std::to_string(count) + " files, killed after call " + std::to_string(n);
            lists.Reset();
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Plan plan;
                plan.killAfter = n;
                plan.fakeSyncs = true;
                ScopedPlan installed(plan);
                ::_exit(Convert(lists) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const bool finished = WIFEXITED(status);
            if (finished) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << where;
            }
            const int k = NewPrefix(lists);
            // In list order: new ones, at most one in the middle of its
            // rewrite (in place, with its backup), then old ones.
            std::vector<std::string> now = lists.Names();
            const bool backup =
                std::erase_if(now, [](const std::string& name) { return name.ends_with(".palvorin-backup"); }) != 0;
            for (int i = k + (backup ? 1 : 0); i < count; ++i) EXPECT_TRUE(lists.IsOld(i)) << where << ": file " << i;
            if (finished) {
                EXPECT_EQ(k, count) << where;
            }
            std::erase_if(now,
                          [](const std::string& name) { return name.starts_with(".list") && name.ends_with(".tmp"); });
            EXPECT_EQ(now, lists.Original()) << where;

            ASSERT_TRUE(Convert(lists)) << where;
            for (int i = 0; i < count; ++i) EXPECT_TRUE(lists.IsNew(i)) << where << ": file " << i;
            EXPECT_EQ(lists.Names(), lists.Original()) << where << ": something stray";
            if (HasFatalFailure() || HasNonfatalFailure()) return;
            if (finished) break;
        }
    }
}

TEST(GroupCommit, EachNewFileIsSyncedBeforeItIsPlacedAndTheFolderBeforeTheEnd) {
    Playlists lists(40);
    Plan plan;
    plan.record = true;
    {
        ScopedPlan installed(plan);
        ASSERT_TRUE(Convert(lists));
    }
    const std::vector<Record>& log = plan.log;
    std::size_t renames = 0, syncs = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].call == Call::kSyncfs) ++syncs;
        if (log[i].call != Call::kRenameat && log[i].call != Call::kLinkat) continue;
        if (log[i].call == Call::kRenameat) ++renames;
        // The last write before the name comes before a sync.
        std::size_t lastWrite = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (log[j].call == Call::kPwrite) lastWrite = j;
        bool synced = false;
        for (std::size_t j = lastWrite + 1; j < i; ++j)
            synced = synced || log[j].call == Call::kSyncfs ||
                     ((log[j].call == Call::kFsync || log[j].call == Call::kFdatasync) && !log[j].folder);
        EXPECT_TRUE(synced) << "call " << i;
    }
    EXPECT_EQ(renames, 40u);
    EXPECT_TRUE(RenamesSynced(log));
    // A few syncs for the forty, not two each.
    EXPECT_LE(syncs, 40u / 8);
    for (int i = 0; i < lists.Count(); ++i) EXPECT_TRUE(lists.IsNew(i)) << i;
}

// Where a sync of the whole file system does not reach the device (FUSE,
// a file system we do not know), each new file is synced on its own, after
// its last write and before it is renamed; on the kernel's own, one syncfs
// serves the group.
TEST(GroupCommit, EachNewFileIsSyncedItselfWhereASyncOfItsFileSystemDoesNotReachTheDisk) {
    struct Case {
        const char* what;
        long fsType;  // 0: as it is here
        bool perFile;
    };
    const Case cases[] = {
        {"here", 0, false},
        {"exFAT in the kernel", 0x2011BAB0, false},
        {"FUSE", 0x65735546, true},
        {"a file system we do not know", 0x12345678, true},
    };
    for (const Case& c : cases) {
        Playlists lists(40);
        Plan plan;
        plan.record = true;
        plan.fsType = c.fsType;
        plan.fakeSyncs = true;
        {
            ScopedPlan installed(plan);
            ASSERT_TRUE(Convert(lists)) << c.what;
        }
        const std::vector<Record>& log = plan.log;
        std::size_t syncfs = 0;
        std::vector<ino_t> written;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].call == Call::kSyncfs) ++syncfs;
            if (log[i].call != Call::kPwrite || std::count(written.begin(), written.end(), log[i].inode)) continue;
            written.push_back(log[i].inode);
            // This new file's last write, then its own sync, before the next rename.
            std::size_t last = i, rename = log.size();
            for (std::size_t j = i; j < log.size() && rename == log.size(); ++j) {
                if (log[j].call == Call::kPwrite && log[j].inode == log[i].inode) last = j;
                if (log[j].call == Call::kRenameat && log[j].result == 0 && j > last) rename = j;
            }
            bool synced = false;
            for (std::size_t j = last + 1; j < rename; ++j)
                synced = synced || (log[j].call == Call::kFsync && log[j].inode == log[i].inode && log[j].result == 0);
            EXPECT_EQ(synced, c.perFile) << c.what << ": call " << i;
        }
        EXPECT_EQ(written.size(), 40u) << c.what;
        EXPECT_EQ(syncfs == 0, c.perFile) << c.what;
        for (int i = 0; i < lists.Count(); ++i) EXPECT_TRUE(lists.IsNew(i)) << c.what << ": " << i;
    }
}

// Run in a child held to limit descriptors with only free of them left
// (all if free is -1): 0 when converted, 2 when the run stopped for want of
// descriptors, 1 on any other failure.
int ConvertWithDescriptors(const Playlists& lists, rlim_t limit, int free) {
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit held = {limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &held) != 0) ::_exit(3);
        if (free >= 0) {
            std::vector<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
            for (int i = 0; i < free && !taken.empty(); ++i, taken.pop_back()) ::close(taken.back());
        }
        std::string error;
        if (Convert(lists, &error)) ::_exit(0);
        ::_exit(error.find("Too many open files") != std::string::npos ? 2 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A lack of descriptors is no reason to rewrite a playlist in place, where
// a crash could leave it mixed: the group makes room by committing what it
// holds, and where there is still none the playlist fails with its error
// and keeps its bytes. A playlist renamed over has a new inode; one
// rewritten in place keeps its own.
TEST(GroupCommit, NoDescriptorsLeftIsAnErrorNeverARewriteInPlace) {
#ifdef PALVORIN_SANITIZED
    GTEST_SKIP() << "the sanitizers check a virtual call through a pipe of their own, which a process out of "
                    "descriptors cannot make";
#endif
    struct Case {
        const char* what;
        int count;
        bool hardLinked;  // the first one: it is rewritten in place, with a backup
        rlim_t limit;
        int free;
        int exit;
    };
    const Case cases[] = {
        {"thirty under a limit of 42", 30, false, 42, -1, 0},
        {"three hundred under a limit of 64", 300, false, 64, -1, 0},
        {"thirty with twelve descriptors left", 30, false, 64, 12, 0},
        {"one with room for no new file", 1, false, 64, 2, 2},
        // A write error ("Stream write error"), as any failure in place.
        {"a hard-linked one with room for no backup", 1, true, 64, 2, 1},
    };
    for (const Case& c : cases) {
        Playlists lists(c.count);
        if (c.hardLinked) {
            ASSERT_EQ(::link(lists.Path(0).c_str(), (lists.Path(0) + ".link").c_str()), 0);
        }
        const std::vector<std::string> names = lists.Names();
        std::vector<ino_t> before;
        for (int i = 0; i < c.count; ++i) before.push_back(lists.Inode(i));
        EXPECT_EQ(ConvertWithDescriptors(lists, c.limit, c.free), c.exit) << c.what;
        for (int i = 0; i < c.count; ++i) {
            if (c.exit == 0) {
                EXPECT_TRUE(lists.IsNew(i)) << c.what << ": " << i;
                EXPECT_NE(lists.Inode(i), before[i]) << c.what << ": " << i << " was rewritten in place";
            } else {
                EXPECT_TRUE(lists.IsOld(i)) << c.what << ": " << i;
            }
        }
        EXPECT_EQ(lists.Names(), names) << c.what;
    }
}

// Descriptors this process holds.
std::size_t OpenDescriptors() { return Entries("/proc/self/fd").size(); }

TEST(GroupCommit, EveryReplacedFileIsLetGoOfBeforeTheRunEnds) {
    // Three groups and more; the replaced files are closed off the run's
    // thread, which is done with them however the run ends.
    const int count = static_cast<int>(RewriteGroup::kMostFiles) * 2 + 10;
    for (const int missing : {-1, count - 5}) {
        Playlists lists(count);
        if (missing >= 0) ::unlink(lists.Path(missing).c_str());
        const std::size_t before = OpenDescriptors();
        std::string error;
        EXPECT_EQ(Convert(lists, &error), missing < 0) << error;
        EXPECT_EQ(OpenDescriptors(), before) << "missing " << missing;
        for (int i = 0; i < (missing < 0 ? count : missing); ++i) EXPECT_TRUE(lists.IsNew(i)) << i;
    }
}

TEST(GroupCommit, APlaylistListedTwiceReadsWhatTheFirstTimeWrote) {
    Playlists lists(2);
    TStringList list;
    for (const int i : {0, 1, 0}) list.Add(StringFromPathBytes(lists.Path(i)));
    ConvertPlaylists(list);
    EXPECT_TRUE(lists.IsNew(0));
    EXPECT_TRUE(lists.IsNew(1));
    EXPECT_EQ(lists.Names(), lists.Original());
}

}  // namespace
