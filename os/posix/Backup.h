// The old bytes of a file rewritten in place, kept durable beside it until
// its new bytes are, so that a rewrite cut short can be undone: the backup
// ".<name>.palvorin-backup" of os/BackupFormat.h, whose new bytes show
// whether the file still holds what the rewrite left there.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/File.h"
#include "os/posix/FileOps.h"

namespace os::posix {

class Backup {
public:
    Backup(const Folder& folder, const std::string& name) noexcept : folder_(folder), name_(name) {}
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Makes the backup of the file (st, fd) durable under its name, before
    // the first old byte is overwritten. Where the folder takes no new file
    // at all, or a file-size limit refuses it, there is none and the rewrite
    // goes on without: 0 too. Any other failure leaves no backup.
    ErrorCode Make(int fd, const struct stat& st, const std::vector<unsigned char>& old,
                   const std::vector<unsigned char>& next);
    // Once the new bytes are synced (or the old ones put back).
    void Remove() noexcept;
    // Whether Make found room for it.
    bool Made() const noexcept { return made_; }

private:
    const Folder& folder_;
    const std::string& name_;
    int fd_ = -1;  // the file's, to sync the folder's file system through
    bool made_ = false;
};

// What an interrupted rewrite of target in a folder already open left is
// undone from its backup, as os::BeginRewrite says. No backup: 0 at once.
ErrorCode RestoreFromBackup(const Folder& folder, const std::string& folderPath, const std::string& target,
                            String& backup);

}  // namespace os::posix
