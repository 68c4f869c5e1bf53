// The old bytes of a file rewritten in place, kept durable beside it until
// its new bytes are, so that a rewrite cut short can be undone: the backup
// ".<name>.palvorin-backup" of os/BackupFormat.h, whose new bytes show
// whether the file still holds what the rewrite left there.
#pragma once

#include <windows.h>

#include <vector>

#include "os/File.h"
#include "os/windows/FileOps.h"

namespace os::windows {

class Backup {
public:
    explicit Backup(const PathParts& parts);
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Makes the backup of the file (info) durable under its name, before
    // the first old byte is overwritten. Where there is no room for one,
    // there is none and the rewrite goes on without: 0 too. Any other
    // failure leaves no backup.
    ErrorCode Make(const BY_HANDLE_FILE_INFORMATION& info, const std::vector<unsigned char>& old,
                   const std::vector<unsigned char>& next);
    // Once the new bytes are flushed (or the old ones put back).
    void Remove() noexcept;

private:
    String path_;
    bool made_ = false;
};

// What an interrupted rewrite of the file at path (parts, of its full
// form) left is undone from its backup: the old bytes put back and the
// backup gone, but only while the file holds the old bytes, the new ones
// or a mix of the two; otherwise kBackupMismatch, with backup naming the
// backup, and nothing is touched. No backup: 0 at once.
ErrorCode RestoreFromBackup(const String& path, const PathParts& parts, String& backup);

}  // namespace os::windows
