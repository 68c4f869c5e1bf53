// The file layer's system calls, failed, stopped or watched one at a time:
// the table of os/posix/SystemCalls.h with a wrapper in every entry that
// counts the calls, records them, fails the chosen one, runs a hook before
// any of them, or kills the process right after the Nth call of any kind.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "os/posix/SystemCalls.h"

namespace faults {

using os::posix::SystemCalls;

enum class Call {
    kOpen,
    kOpenat,
    kClose,
    kStat,
    kFstat,
    kFstatat,
    kFstatfs,
    kFlock,
    kRead,
    kPread,
    kPwrite,
    kFtruncate,
    kFallocate,
    kFsync,
    kFdatasync,
    kSyncfs,
    kLinkat,
    kRenameat,
    kRenameat2,
    kUnlinkat,
    kFchown,
    kFchmod,
    kFlistxattr,
    kFgetxattr,
    kFsetxattr,
    kFremovexattr,
    kGetflags,
    kSetflags,
    kGetdents64,
    kReadlink,
    kAccess,
    kGetcwd,
    kSyncFileRange,
    kCount,
};

inline const char* Name(Call call) {
    static const char* const kNames[] = {
        "open",       "openat",     "close",     "stat",      "fstat",           "fstatat",   "fstatfs",
        "flock",      "read",       "pread",     "pwrite",    "ftruncate",       "fallocate", "fsync",
        "fdatasync",  "syncfs",     "linkat",    "renameat",  "renameat2",       "unlinkat",  "fchown",
        "fchmod",     "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr",    "getflags",  "setflags",
        "getdents64", "readlink",   "access",    "getcwd",    "sync_file_range",
    };
    return kNames[static_cast<int>(call)];
}

// One call as it was made: which, on which descriptor (the folder for the
// calls that take a name), what that descriptor was, and how it ended.
struct Record {
    Call call;
    int fd;
    bool folder;  // the descriptor was a folder's
    ino_t inode;  // of the file or folder behind fd, 0 where none
    long result;
};

// What the installed wrappers do. Counts start at 1.
struct Plan {
    Call failCall = Call::kCount;  // kCount: none
    int failAt = 0;                // the failCall-th call of its kind fails...
    int failErrno = EIO;           // ...with this
    bool shortWrite = false;       // ...or, for pwrite and read, does only half
    int killAfter = 0;             // the process dies right after this call of any kind
    long fsType = 0;               // what fstatfs says the file system is, where not 0
    bool blurClocks = false;       // stat, fstat and fstatat give no times, as a clock too coarse to show a change
    bool fakeSyncs = false;        // fsync, fdatasync and syncfs succeed without waiting for the disk
    std::function<void(Call call, int fd)> before;  // runs before every call

    // Filled in as the calls are made.
    int counts[static_cast<int>(Call::kCount)] = {};
    int total = 0;
    bool failed = false;
    Record failure{};
    bool record = false;
    std::vector<Record> log;
};

namespace detail {

inline Plan*& Current() {
    static Plan* plan = nullptr;
    return plan;
}

inline Record Describe(Call call, int fd, long result) {
    Record record{call, fd, false, 0, result};
    struct stat st;
    if (fd >= 0 && os::posix::RealCalls().fstat(fd, &st) == 0) {
        record.folder = S_ISDIR(st.st_mode);
        record.inode = st.st_ino;
    }
    return record;
}

// The descriptor a call works on: its first argument where that is one.
template <class First, class... Rest>
int FdOf(First first, Rest...) {
    if constexpr (std::is_same_v<First, int>) return first;
    return -1;
}
inline int FdOf() { return -1; }

template <auto Member>
struct Wrapper;

template <class R, class... A, R (*SystemCalls::*Member)(A...)>
struct Wrapper<Member> {
    template <Call C>
    static R Run(A... args) {
        Plan& plan = *Current();
        const int fd = FdOf(args...);
        if (plan.before) plan.before(C, fd);
        // A closed descriptor tells nothing: what it was is taken first.
        const Record closing = C == Call::kClose && plan.record ? Describe(C, fd, 0) : Record{};
        const int nth = ++plan.counts[static_cast<int>(C)];
        ++plan.total;
        R result;
        if (C == plan.failCall && nth == plan.failAt && !plan.shortWrite) {
            plan.failed = true;
            plan.failure = Describe(C, fd, -1);
            // A close that fails has still closed the descriptor.
            if constexpr (C == Call::kClose) (os::posix::RealCalls().*Member)(args...);
            errno = plan.failErrno;
            result = R(-1);
        } else if ((C == Call::kFsync || C == Call::kFdatasync || C == Call::kSyncfs) && plan.fakeSyncs) {
            result = R(0);
        } else {
            if constexpr (C == Call::kPwrite || C == Call::kRead) {
                if (C == plan.failCall && nth == plan.failAt) {
                    plan.failed = true;
                    plan.failure = Describe(C, fd, 0);
                    ShortenCount(args...);
                }
            }
            result = (os::posix::RealCalls().*Member)(args...);
            if constexpr (C == Call::kFstatfs) {
                if (result == 0 && plan.fsType != 0) SetType(plan.fsType, args...);
            }
            if constexpr (C == Call::kStat || C == Call::kFstat || C == Call::kFstatat) {
                if (result == 0 && plan.blurClocks) Blur(args...);
            }
        }
        if (plan.record) {
            Record record = C == Call::kClose ? closing : Describe(C, fd, static_cast<long>(result));
            record.result = static_cast<long>(result);
            plan.log.push_back(record);
        }
        if (plan.killAfter != 0 && plan.total == plan.killAfter) ::kill(::getpid(), SIGKILL);
        return result;
    }

    template <class... B>
    static void SetType(long type, B... args) {
        ((SetTypeOf(type, args)), ...);
    }
    static void SetTypeOf(long type, struct statfs* st) { st->f_type = type; }
    template <class T>
    static void SetTypeOf(long, T) {}

    template <class... B>
    static void Blur(B... args) {
        ((BlurOf(args)), ...);
    }
    static void BlurOf(struct stat* st) { st->st_mtim = st->st_ctim = {}; }
    template <class T>
    static void BlurOf(T) {}

    // Half the count (at least one byte) for a short write or read.
    template <class... B>
    static void ShortenCount(B&... args) {
        ((Shorten(args)), ...);
    }
    static void Shorten(std::size_t& count) {
        if (count > 1) count /= 2;
    }
    template <class T>
    static void Shorten(T&) {}
};

}  // namespace detail

// Installs the plan for one scope; the real calls come back at its end.
class ScopedPlan {
public:
    explicit ScopedPlan(Plan& plan) {
        detail::Current() = &plan;
        SystemCalls& calls = os::posix::Calls();
        using detail::Wrapper;
#define FAULTS_WRAP(member, call) calls.member = &Wrapper<&SystemCalls::member>::template Run<Call::call>
        FAULTS_WRAP(open, kOpen);
        FAULTS_WRAP(openat, kOpenat);
        FAULTS_WRAP(close, kClose);
        FAULTS_WRAP(stat, kStat);
        FAULTS_WRAP(fstat, kFstat);
        FAULTS_WRAP(fstatat, kFstatat);
        FAULTS_WRAP(fstatfs, kFstatfs);
        FAULTS_WRAP(flock, kFlock);
        FAULTS_WRAP(read, kRead);
        FAULTS_WRAP(pread, kPread);
        FAULTS_WRAP(pwrite, kPwrite);
        FAULTS_WRAP(ftruncate, kFtruncate);
        FAULTS_WRAP(fallocate, kFallocate);
        FAULTS_WRAP(fsync, kFsync);
        FAULTS_WRAP(fdatasync, kFdatasync);
        FAULTS_WRAP(syncfs, kSyncfs);
        FAULTS_WRAP(linkat, kLinkat);
        FAULTS_WRAP(renameat, kRenameat);
        FAULTS_WRAP(renameat2, kRenameat2);
        FAULTS_WRAP(unlinkat, kUnlinkat);
        FAULTS_WRAP(fchown, kFchown);
        FAULTS_WRAP(fchmod, kFchmod);
        FAULTS_WRAP(flistxattr, kFlistxattr);
        FAULTS_WRAP(fgetxattr, kFgetxattr);
        FAULTS_WRAP(fsetxattr, kFsetxattr);
        FAULTS_WRAP(fremovexattr, kFremovexattr);
        FAULTS_WRAP(getflags, kGetflags);
        FAULTS_WRAP(setflags, kSetflags);
        FAULTS_WRAP(getdents64, kGetdents64);
        FAULTS_WRAP(readlink, kReadlink);
        FAULTS_WRAP(access, kAccess);
        FAULTS_WRAP(getcwd, kGetcwd);
        FAULTS_WRAP(sync_file_range, kSyncFileRange);
#undef FAULTS_WRAP
    }
    ~ScopedPlan() {
        os::posix::Calls() = os::posix::RealCalls();
        detail::Current() = nullptr;
    }
    ScopedPlan(const ScopedPlan&) = delete;
    ScopedPlan& operator=(const ScopedPlan&) = delete;
};

}  // namespace faults
