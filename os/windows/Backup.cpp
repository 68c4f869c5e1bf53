#include "os/windows/Backup.h"

#include "os/BackupFormat.h"
#include "os/FileNames.h"
#include "os/windows/FileChecks.h"
#include "os/windows/SystemCalls.h"

namespace os::windows {
namespace {

String BackupPath(const PathParts& parts) { return parts.folder + BackupName(parts.name); }

}  // namespace

Backup::Backup(const PathParts& parts) : path_(BackupPath(parts)) {}

ErrorCode Backup::Make(const BY_HANDLE_FILE_INFORMATION& info, const std::vector<unsigned char>& old,
                       const std::vector<unsigned char>& next) {
    NewFile backup;
    const ErrorCode created = backup.Create(path_, GENERIC_WRITE | DELETE);
    if (created == ERROR_FILE_EXISTS || created == ERROR_ALREADY_EXISTS) return created;
    if (created != 0)
        return NoRoomBeside(created) ? 0 : created;  // nowhere to keep it: the rewrite goes on unprotected
    const std::vector<unsigned char> head = backup::EncodeHeader(info.dwVolumeSerialNumber, FileIndex(info), old, next);
    ErrorCode error = WriteAll(backup.Get(), head.data(), head.size());
    if (error == 0) error = WriteAll(backup.Get(), old.data(), old.size());
    if (error == 0) error = WriteAll(backup.Get(), next.data(), next.size());
    if (IsFull(error)) return 0;
    if (error == 0) error = Flush(backup.Get());
    if (error != 0) return error;
    backup.Keep();
    made_ = true;
    return 0;
}

void Backup::Remove() noexcept {
    if (!made_) return;
    made_ = false;
    Calls().deleteFile(SystemPath(path_));
}

ErrorCode RestoreFromBackup(const String& path, const PathParts& parts, String& backupName) {
    const String name = BackupPath(parts);
    // Whatever fails before a backup is found fails again when the file is
    // opened for reading, with the error of that.
    // Only a file on a disk has a backup; a device's name must not lead to a
    // look-up beside it.
    {
        const File probe =
            Own(::CreateFileW(SystemPath(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!probe.IsOpen() || CheckDiskFile(probe, info) != 0) return 0;
    }
    const DWORD attributes = ::GetFileAttributesW(SystemPath(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const ErrorCode error = LastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    backupName = name;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kBackupMismatch;

    std::vector<unsigned char> saved;
    {
        const File file = Own(Calls().createFile(SystemPath(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen()) return LastError();
        BY_HANDLE_FILE_INFORMATION info;
        if (const ErrorCode error = CheckDiskFile(file, info)) return kBackupMismatch;
        if (const ErrorCode error = ReadWhole(file, info.nFileSizeLow, saved)) return error;
    }
    // Asked in parts, so that no more is opened or read than the verdict
    // needs. One that is not whole is refused, cut short or not: here the
    // user removes it.
    const backup::Found found(saved);
    if (!found.Whole()) return kBackupMismatch;

    const File file = Own(Calls().createFile(SystemPath(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (const ErrorCode error = CheckDiskFile(file, info)) return error;
    // The file index lasts on every file system Windows mounts (on FAT it
    // is where the file's entry lies in its folder).
    if (!found.Of(FileIndex(info))) return kBackupMismatch;
    std::vector<unsigned char> now;
    if (const ErrorCode error = ReadWhole(file, info.nFileSizeLow, now)) return error;
    const backup::Verdict verdict = found.Judge(FileIndex(info), now);
    if (verdict.action != backup::Verdict::kRestore) return kBackupMismatch;
    if (const ErrorCode error = WriteOver(file, verdict.old)) return error;
    return Calls().deleteFile(SystemPath(name)) ? 0 : LastError();
}

}  // namespace os::windows
