// Many files replaced at once, with one sync for all of their new bytes
// where the file system allows, rather than two syncs for each.
#pragma once

#include <cstddef>
#include <vector>

#include "os/File.h"

namespace os {

// Each new file, complete, waits in the group; then the new bytes of them
// all are made durable at once (Sync); then each is checked and renamed
// over its file, in order (Place); then each folder that got a new name is
// synced once, and the replaced files are let go of (Finish). Failures are
// as CommitReplace's, each for its own file. A member that is not placed
// by Finish is abandoned, its file untouched.
class ReplacementGroup {
public:
    // A write past a file-size limit fails like any other from here on,
    // rather than raising a signal that would end the process.
    ReplacementGroup();
    ~ReplacementGroup();
    ReplacementGroup(const ReplacementGroup&) = delete;
    ReplacementGroup& operator=(const ReplacementGroup&) = delete;

    // Takes the replacement, all of its bytes written, where it can wait
    // for the group; where it cannot (it is rewritten in place, or on
    // Windows, always), added is false and it stays with the caller, to be
    // committed alone. A failure abandons it.
    ErrorCode Add(Replacement& replacement, bool& added);
    std::size_t Count() const noexcept { return members_.size(); }
    ErrorCode Sync();
    // kFileChanged where the file is no longer the one so stamped: that
    // member is abandoned, the file left as the other program left it.
    ErrorCode Place(std::size_t index, const FileStamp* unchangedSince);
    ErrorCode Finish();

private:
    std::vector<Replacement> members_;
    // The group before's replaced files, let go of while this one is made.
    Closing closing_;
};

}  // namespace os
