// Playlists read into the line list and written back over themselves as
// US-ASCII, safe against another program that changes them in between.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/File.h"
#include "os/ReplacementGroup.h"
#include "rtl/Classes.h"

// How often a file that keeps changing under the conversion is read again
// before the run gives up on it.
constexpr int kRewriteTries = 3;

// Playlists read into lines and written back with encoding, in turn, with
// one sync for a group of them rather than two for each. Each try first
// undoes a rewrite of the playlist that was cut short (a crash, a power
// cut) from the backup it left: EFOpenError where that backup no longer
// fits the file. If another program changed the file after it was read, it
// is read and converted again as it is now; after kRewriteTries changed
// tries in a row, EFCreateError and the other program's bytes stay. Every
// other failure leaves as the exception of its cause.
//
// Each playlist is read, converted and written beside
// itself in turn; then the group's new bytes are made durable at once, each
// is put in place in order (one that another program changed meanwhile is
// converted again on its own first), and its folders are synced. A
// playlist that must be rewritten in place ends the group before it.
//
// What shows is as if each were rewritten alone: the first failure leaves
// as its exception once the playlists before it are in place, durably; the
// failing one and those after it keep their bytes.
class RewriteGroup {
public:
    RewriteGroup();
    RewriteGroup(const RewriteGroup&) = delete;
    RewriteGroup& operator=(const RewriteGroup&) = delete;

    // Rewrites the playlist or adds it to the group, which it may commit.
    void Rewrite(TStrings& lines, const String& path, TEncoding* encoding);
    // Puts every playlist of the group in place.
    void Commit(TStrings& lines, TEncoding* encoding);

    // The bounds of a group: the descriptors it holds, the bytes it leaves
    // to the sync, and how long its first playlist waits. Fewer files where
    // the process may open fewer descriptors: a playlist waiting in the
    // group holds three, and one more while the file it replaced is let go.
    static constexpr std::size_t kMostFiles = 128;
    static constexpr std::size_t kDescriptorsPerFile = 4;
    // Those left to the rest: the one read, a backup, the program's own.
    static constexpr std::size_t kSpareDescriptors = 32;
    static constexpr std::uint64_t kMostBytes = std::uint64_t{64} << 20;
    static constexpr std::chrono::milliseconds kLongest{1000};

private:
    struct Pending {
        String path;
        os::FileStamp read;
    };
    os::ReplacementGroup group_;
    std::size_t mostFiles_;
    std::vector<Pending> pending_;  // the group's members, in order
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
};
