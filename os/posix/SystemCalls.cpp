/*
 * Sets up the table of real system calls and the table in force, which starts as a copy of it.
 * Calls() hands out the table in force, so a test can swap single entries. RealCalls() gives the
 * constant originals to put back. Some entries go through the thin wrappers below, because the
 * library function is variadic (open, ioctl), is declared differently under _FILE_OFFSET_BITS, or
 * returns a pointer where the table wants an int (getcwd).
 */
#include "os/posix/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <linux/fs.h>

namespace os::posix {
namespace {

// Wrappers where the library's own declaration does not fit the table
// (variadic, or overloaded under _FILE_OFFSET_BITS).
int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenAt(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FstatAt(int folder, const char* path, struct stat* st, int flags) { return ::fstatat(folder, path, st, flags); }
int Fstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); }
ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
int Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }
int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
    return ::sync_file_range(fd, offset, count, flags);
}
// getcwd returns the buffer or null. The table wants 0, or -1 with the errno that getcwd set.
int GetCwd(char* buffer, std::size_t size) { return ::getcwd(buffer, size) != nullptr ? 0 : -1; }
// ioctl is variadic, so these wrappers fix the argument to an int pointer for the two flag
// requests.
int GetFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
int SetFlags(int fd, const int* flags) { return ::ioctl(fd, FS_IOC_SETFLAGS, flags); }

// The initialisers are positional and must follow the field order of SystemCalls: a new field
// needs its function at the same place here.
constexpr SystemCalls kReal = {
    Open,         OpenAt,       ::close,     Stat,        Fstat,          FstatAt,    Fstatfs,
    ::flock,      ::read,       Pread,       Pwrite,      Ftruncate,      Fallocate,  ::fsync,
    ::fdatasync,  ::syncfs,     ::linkat,    ::renameat,  ::renameat2,    ::unlinkat, ::fchown,
    ::fchmod,     ::flistxattr, ::fgetxattr, ::fsetxattr, ::fremovexattr, GetFlags,   SetFlags,
    ::getdents64, ::readlink,   ::access,    GetCwd,      SyncFileRange,
};

// Copied from a constexpr table, so it is filled before any dynamic initialiser runs, and calls
// made from other static constructors already reach the real functions.
SystemCalls calls = kReal;

}  // namespace

// Every later call through Calls() sees an entry that a test replaced.
SystemCalls& Calls() noexcept { return calls; }

// A test undoes its changes with Calls() = RealCalls().
const SystemCalls& RealCalls() noexcept { return kReal; }

}  // namespace os::posix
