#include "os/posix/Backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "os/BackupFormat.h"
#include "os/FileNames.h"
#include "os/posix/FileChecks.h"
#include "os/posix/SystemCalls.h"

namespace os::posix {

using namespace backup;

namespace {

ErrorCode ReadWhole(int fd, std::size_t size, std::vector<unsigned char>& bytes) {
    // One byte more than expected shows a file that grew meanwhile.
    bytes.resize(size + 1);
    std::size_t got = 0;
    if (const ErrorCode error = ReadAt(fd, bytes.data(), bytes.size(), 0, got)) return error;
    bytes.resize(got);
    return 0;
}

ErrorCode WriteBackup(int into, const std::vector<unsigned char>& head, const std::vector<unsigned char>& old,
                      const std::vector<unsigned char>& next) {
    ErrorCode error = WriteAt(into, head.data(), head.size(), 0);
    if (error == 0) error = WriteAt(into, old.data(), old.size(), static_cast<off_t>(backup::kHeaderSize));
    if (error == 0)
        error = WriteAt(into, next.data(), next.size(), static_cast<off_t>(backup::kHeaderSize + old.size()));
    return error == 0 ? FullSync(into) : error;
}

}  // namespace

ErrorCode Backup::Make(int fd, const struct stat& st, const std::vector<unsigned char>& old,
                       const std::vector<unsigned char>& next) {
    TempFile temp(folder_);
    if (const ErrorCode error = temp.Create(name_)) {
        return NoRoomBeside(error) ? 0 : error;  // nowhere to keep it: the rewrite goes on unprotected
    }
    const std::vector<unsigned char> head =
        backup::EncodeHeader(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), old, next);
    ErrorCode error = WriteBackup(temp.Fd(), head, old, next);
    // Old and new bytes together may pass a file-size limit that neither
    // does alone: the rewrite must not fail for the backup's sake.
    if (error == EFBIG) return 0;
    if (error == 0) error = temp.Publish(BackupName(name_));
    if (error == EINVAL || error == ENOSYS) {
        // No way to name a whole file without replacing a name: it is
        // written under its own, made only if free; cut short there, the
        // next conversion finds it so and removes it.
        const File direct(Calls().openat(folder_.Fd(), BackupName(name_).c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                         0600));
        if (!direct.IsOpen()) return errno;
        made_ = true;
        fd_ = fd;
        if ((error = WriteBackup(Descriptor(direct), head, old, next)) != 0) {
            Remove();
            return error;
        }
    }
    if (error != 0) return error;
    made_ = true;
    fd_ = fd;
    // Its name durable before the first old byte changes.
    if ((error = folder_.Sync(fd)) != 0) Remove();
    return error;
}

void Backup::Remove() noexcept {
    if (!made_) return;
    made_ = false;
    // Should the removal itself not last through a power cut, the next
    // conversion finds the backup with the file's new bytes, puts the old
    // ones back and converts them again: the same new bytes.
    if (RemoveOwn(folder_, BackupName(name_), -1) == 0) folder_.Sync(fd_);
}

ErrorCode RestoreFromBackup(const Folder& folder, const std::string& folderPath, const std::string& target,
                            String& backup) {
    const std::string name = BackupName(target);
    struct stat st;
    if (Calls().fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    IgnoreFileSizeSignal();
    backup = StringFromPathBytes(folderPath + "/" + name);
    if (!S_ISREG(st.st_mode)) return kBackupMismatch;

    std::vector<unsigned char> saved;
    {
        const File file(Calls().openat(folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0));
        if (!file.IsOpen()) return errno;
        if (const ErrorCode error = ReadWhole(Descriptor(file), static_cast<std::size_t>(st.st_size), saved)) {
            return error;
        }
    }
    const File file(
        Calls().openat(folder.Fd(), target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0));
    if (!file.IsOpen()) return errno;
    const int fd = Descriptor(file);
    if (Calls().fstat(fd, &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;
    if (Calls().flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
    if (Calls().fstat(fd, &st) != 0) return errno;  // as it is now that nobody else writes it
    std::vector<unsigned char> now;
    if (const ErrorCode error = ReadWhole(fd, static_cast<std::size_t>(st.st_size), now)) return error;
    std::optional<std::uint64_t> index;
    if (KindOf(fd).lastingInodes) index = static_cast<std::uint64_t>(st.st_ino);
    const Verdict verdict = Found(saved).Judge(index, now);
    if (verdict.action == Verdict::kMismatch) return kBackupMismatch;
    if (verdict.action == Verdict::kRestore) {
        if (const ErrorCode error = PutBack(fd, verdict.old)) return error;
    }
    if (const ErrorCode error = RemoveOwn(folder, name, -1)) return error;
    return folder.Sync(fd);
}

}  // namespace os::posix
