// Every system call the file layer makes goes through this table, so that
// tests can fail or stop any one of them: the Nth write with ENOSPC, a kill
// right after the Nth call of any kind. Nothing but tests changes it.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace os::posix {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*stat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int folder, const char* path, struct stat* st, int flags);
    int (*fstatfs)(int fd, struct statfs* st);
    int (*flock)(int fd, int operation);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*syncfs)(int fd);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
    int (*unlinkat)(int folder, const char* path, int flags);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*getflags)(int fd, int* flags);        // FS_IOC_GETFLAGS
    int (*setflags)(int fd, const int* flags);  // FS_IOC_SETFLAGS
    ssize_t (*getdents64)(int fd, void* entries, std::size_t size);
    ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
    int (*access)(const char* path, int mode);
    int (*getcwd)(char* buffer, std::size_t size);  // 0, or -1 with errno
    int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned flags);
};

// The table in force.
SystemCalls& Calls() noexcept;

// The table of the real calls, for a test to fall back on.
const SystemCalls& RealCalls() noexcept;

// A call made again for as long as a signal interrupts it; its result.
template <class Call>
auto Uninterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace os::posix
