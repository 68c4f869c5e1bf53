// The backup's bytes, alike on every system, so that a backup means the same
// wherever it is read (see posix/Backup.h and windows/Backup.cpp for when
// one is made).
//
// ".<name>.palvorin-backup" holds a header (what it is, the file's device
// and index, the old and new sizes, a hash of the old bytes, of the new
// bytes and of the header itself), the old bytes and the new bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os::backup {

// The header's words, in this order.
enum Field { kVersionField, kDevice, kInode, kOldSize, kNewSize, kOldHash, kNewHash, kHeaderHash, kFields };
using Header = std::uint64_t[kFields];  // kHeaderHash: of the magic and the words before it
constexpr std::size_t kHeaderSize = 16 + 8 * kFields;

// The header for a file (its device and index) rewritten from old to next.
std::vector<unsigned char> EncodeHeader(std::uint64_t device, std::uint64_t index,
                                        const std::vector<unsigned char>& old,
                                        const std::vector<unsigned char>& next);

// The header of a whole backup, where it is one.
bool Decode(const std::vector<unsigned char>& bytes, Header& header);

// A backup cut short while it was written under its own name (where the
// file system has no other way to give it one), whose file was not touched
// yet, since a backup is whole and synced before the first old byte is
// overwritten: nothing, a start of the magic or of the header, or a whole
// header with less after it than it names while the file holds exactly the
// old bytes it names.
bool Incomplete(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& file);

// What a rewrite from old to next can have left, killed or cut off by a
// power cut at any moment: a length between the two, and at every position
// the old byte or the new one.
bool OldNewOrMix(const std::vector<unsigned char>& now, const unsigned char* old, std::size_t oldSize,
                 const unsigned char* next, std::size_t newSize);

}  // namespace os::backup
