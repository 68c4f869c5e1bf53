// The backup's bytes, alike on every system, so that a backup means the same
// wherever it is read, and what a backup found beside a file says to do
// there (see posix/Backup.h and windows/Backup.h for when one is made).
//
// ".<name>.palvorin-backup" holds a header (what it is, the file's device
// and index, the old and new sizes, a hash of the old bytes, of the new
// bytes and of the header itself), the old bytes and the new bytes.
//
// The device is written but never asked: a backup lies beside its file, on
// the same file system by construction, and the device's number changes
// when that file system comes back through another device (a stick as
// another /dev/sdX, an image on another loop device, a FUSE mount made
// again). The index decides where the file system keeps it through a
// remount; the sizes and hashes always do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace os::backup {

// The header's words, in this order.
enum Field { kVersionField, kDevice, kInode, kOldSize, kNewSize, kOldHash, kNewHash, kHeaderHash, kFields };
using Header = std::uint64_t[kFields];  // kHeaderHash: of the magic and the words before it
constexpr std::size_t kHeaderSize = 16 + 8 * kFields;

// The header for a file (its device and index) rewritten from old to next.
std::vector<unsigned char> EncodeHeader(std::uint64_t device, std::uint64_t index,
                                        const std::vector<unsigned char>& old, const std::vector<unsigned char>& next);

// What to do with a backup found beside a file.
struct Verdict {
    enum Action {
        kRestore,   // put the old bytes back, then remove the backup
        kRemove,    // cut short before the file was touched: only remove it
        kMismatch,  // it fits nothing a rewrite can have left: touch neither
    };
    Action action = kMismatch;
    std::span<const unsigned char> old;  // kRestore: the old bytes, within the backup's
};

// A backup read whole. Its parts can be asked for in turn, so that a layer
// stops as early as its I/O wants; bytes must outlive it and its verdicts.
class Found {
public:
    explicit Found(const std::vector<unsigned char>& bytes);

    // Made whole, as it is before the file's first old byte is overwritten;
    // else cut short while it was written under its own name (where the
    // file system has no other way to give it one), or not a backup.
    bool Whole() const noexcept { return whole_; }
    // A whole backup of the file with that index: the file's index where
    // its file system keeps the same one through a remount, none where it
    // makes new ones up at each mount (then only the bytes can tell).
    bool Of(std::optional<std::uint64_t> index) const noexcept;
    // For the file of that index (as for Of), holding file now. A whole one of it is restored while
    // the file holds what a rewrite from old to new, killed or cut off by a
    // power cut at any moment, can have left: a length between the two,
    // and at every position the old byte or the new one. One cut short is
    // removed while the file was not touched yet (a backup is whole and
    // synced before the first old byte is overwritten): nothing, a start
    // of the magic or of the header, or a whole header with less after it
    // than it names while the file holds exactly the old bytes it names.
    Verdict Judge(std::optional<std::uint64_t> index, const std::vector<unsigned char>& file) const;

private:
    const std::vector<unsigned char>& bytes_;
    Header header_ = {};
    bool whole_;
};

}  // namespace os::backup
