// Real files for tests: a temporary folder, small tmpfs mounts, file flags,
// limits, and bytes in and out.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/System.h"

namespace fixtures {

// An ASCII path as the String the file layer takes.
inline String Ascii(std::string_view text) { return String(text.begin(), text.end()); }

inline std::optional<std::string> ReadBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0) return std::nullopt;
    return bytes;
}

// Creates or empties the file and writes bytes; the mode applies to a new file.
inline void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ASSERT_EQ(done, bytes.size()) << path;
}

inline struct stat Lstat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// FS_IOC_GETFLAGS / FS_IOC_SETFLAGS on a file or folder; 0 or the errno.
inline int ChangeInodeFlags(const std::string& path, int set, int clear) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        const int wanted = (flags | set) & ~clear;
        if (wanted != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) error = errno;
    }
    ::close(fd);
    return error;
}

// A folder of its own under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/palvorin-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        } else {
            path_ = pattern;
        }
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        // A flag left by a failed test would make the folder undeletable.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) ChangeInodeFlags(it->path(), 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
        }
        ChangeInodeFlags(path_, 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// The immutable flag on a file or folder for one scope; Error() tells why it
// could not be set (the file system or the sandbox may refuse it).
class ScopedImmutable {
public:
    explicit ScopedImmutable(std::string path) : path_(std::move(path)) {
        error_ = ChangeInodeFlags(path_, FS_IMMUTABLE_FL, 0);
    }
    ~ScopedImmutable() {
        if (error_ == 0) ChangeInodeFlags(path_, 0, FS_IMMUTABLE_FL);
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    int Error() const { return error_; }

private:
    std::string path_;
    int error_;
};

// A tmpfs of its own at folder/name. Mounted in a private mount namespace of
// the test process where that is allowed, so a crash leaves nothing mounted.
class TmpfsMount {
public:
    TmpfsMount(const TempDir& folder, std::string_view name, std::string options) : path_(folder.Path(name)) {
        static const bool privateMounts =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)privateMounts;
        if (::mkdir(path_.c_str(), 0700) != 0) {
            reason_ = "mkdir " + path_ + ": " + std::strerror(errno);
        } else if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            reason_ = "mounting a tmpfs is not permitted here: " + std::string(std::strerror(errno));
        } else {
            mounted_ = true;
        }
    }
    ~TmpfsMount() {
        if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Why it is not mounted, for GTEST_SKIP.
    const std::string& Reason() const { return reason_; }
    std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
    const std::string& Path() const { return path_; }

    // 0 or the errno.
    int RemountReadOnly() {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0
                   ? 0
                   : errno;
    }

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

// RLIMIT_FSIZE's soft limit for one scope.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool Set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// The working folder for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& path) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedCwd() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace fixtures
