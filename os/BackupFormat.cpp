/*
 * Lays out and checks the backup a rewrite leaves beside a file: a fixed magic, then little-endian
 * header words, then the old bytes followed by the new ones. EncodeHeader writes the header, whose
 * last word hashes everything before it. Found decodes a backup once, and Judge weighs it against
 * the file as it is now: restore the old bytes, remove a backup cut short, or report a mismatch.
 */
#include "os/BackupFormat.h"

#include <algorithm>
#include <cstring>

namespace os::backup {
namespace {

constexpr char kMagic[16] = {'P', 'A', 'L', 'V', 'O', 'R', 'I', 'N', ' ', 'B', 'A', 'C', 'K', 'U', 'P', '\n'};
constexpr std::uint64_t kVersion = 1;
// EncodeHeader writes the header hash at kHeaderSize - 8, so it is the last of these words.
static_assert(kHeaderSize == sizeof kMagic + 8 * kFields);

// Not a defence against anyone, only a check that the bytes are the ones
// written: eight bytes a step, mixed by multiplication.
std::uint64_t Hash(const unsigned char* bytes, std::size_t count) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
    // Seeding with the count keeps "ab" and "ab" plus a zero byte apart, which the zero-padded
    // last word alone would not.
    std::uint64_t hash = 0x243F6A8885A308D3u ^ (count * kMul);
    const auto mix = [&](std::uint64_t word) {
        hash ^= word * 0xC2B2AE3D27D4EB4Fu;
        hash = ((hash << 31) | (hash >> 33)) * kMul;
    };
    std::size_t i = 0;
    for (; count - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        mix(word);
    }
    // The zero to seven bytes past the last whole word go into one more word, mixed even when
    // there are none.
    std::uint64_t last = 0;
    for (std::size_t k = 0; i + k < count; ++k) last |= std::uint64_t{bytes[i + k]} << (8 * k);
    mix(last);
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9u;
    return hash ^ (hash >> 32);
}

// Fields as little-endian words, whatever the processor.
void PutWord(unsigned char* at, std::uint64_t word) {
    for (int k = 0; k < 8; ++k) at[k] = static_cast<unsigned char>(word >> (8 * k));
}
std::uint64_t GetWord(const unsigned char* at) {
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k) word |= std::uint64_t{at[k]} << (8 * k);
    return word;
}

// The header of a whole backup, where it is one.
bool Decode(const std::vector<unsigned char>& bytes, Header& header) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    for (int f = 0; f < kFields; ++f) header[f] = GetWord(bytes.data() + sizeof kMagic + 8 * f);
    const std::uint64_t room = bytes.size() - kHeaderSize;
    // Old size is tested against the room before room minus it is taken, so the subtraction cannot
    // wrap.
    return header[kVersionField] == kVersion && header[kHeaderHash] == Hash(bytes.data(), kHeaderSize - 8) &&
           header[kOldSize] <= room && header[kNewSize] == room - header[kOldSize] &&
           header[kOldHash] == Hash(bytes.data() + kHeaderSize, header[kOldSize]) &&
           header[kNewHash] == Hash(bytes.data() + kHeaderSize + header[kOldSize], header[kNewSize]);
}

bool Incomplete(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& file) {
    const std::size_t magic = std::min(bytes.size(), sizeof kMagic);
    // A prefix of the magic still counts, so an empty backup, or one cut inside its magic, is
    // incomplete.
    if (magic != 0 && std::memcmp(bytes.data(), kMagic, magic) != 0) return false;
    if (bytes.size() < kHeaderSize) return true;
    Header header;
    for (int f = 0; f < kFields; ++f) header[f] = GetWord(bytes.data() + sizeof kMagic + 8 * f);
    // Cut short after a sound header: fewer payload bytes than it promises, and the file still
    // exactly its old bytes, so nothing was replaced and the backup can go.
    return header[kVersionField] == kVersion && header[kHeaderHash] == Hash(bytes.data(), kHeaderSize - 8) &&
           bytes.size() - kHeaderSize < header[kOldSize] + header[kNewSize] && file.size() == header[kOldSize] &&
           Hash(file.data(), file.size()) == header[kOldHash];
}

bool OldNewOrMix(const std::vector<unsigned char>& now, std::span<const unsigned char> old,
                 std::span<const unsigned char> next) {
    // The file passes when its length lies between the two and each byte equals the old or new
    // byte there; with old "ab" and new "xyz", "xb" and "ayz" pass, "q" fails.
    if (now.size() < std::min(old.size(), next.size()) || now.size() > std::max(old.size(), next.size())) return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!((i < old.size() && now[i] == old[i]) || (i < next.size() && now[i] == next[i]))) return false;
    }
    return true;
}

}  // namespace

std::vector<unsigned char> EncodeHeader(std::uint64_t device, std::uint64_t index,
                                        const std::vector<unsigned char>& old, const std::vector<unsigned char>& next) {
    const Header header = {
        kVersion, device, index, old.size(), next.size(), Hash(old.data(), old.size()), Hash(next.data(), next.size()),
        0};
    std::vector<unsigned char> bytes(kHeaderSize);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    // The last entry's zero is not written; the hash over the bytes before it takes its place.
    for (int f = 0; f < kHeaderHash; ++f) PutWord(bytes.data() + sizeof kMagic + 8 * f, header[f]);
    PutWord(bytes.data() + kHeaderSize - 8, Hash(bytes.data(), kHeaderSize - 8));
    return bytes;
}

// A backup that fails Decode is kept only to tell whether it was cut short.
Found::Found(const std::vector<unsigned char>& bytes) : bytes_(bytes), whole_(Decode(bytes, header_)) {}

bool Found::Of(std::optional<std::uint64_t> index) const noexcept {
    return whole_ && (!index || header_[kInode] == *index);
}

Verdict Found::Judge(std::optional<std::uint64_t> index, const std::vector<unsigned char>& file) const {
    if (!whole_) return {Incomplete(bytes_, file) ? Verdict::kRemove : Verdict::kMismatch, {}};
    // With an index, the backup must name that inode; without one, any whole backup fits.
    if (!Of(index)) return {Verdict::kMismatch, {}};
    const std::span<const unsigned char> old(bytes_.data() + kHeaderSize, static_cast<std::size_t>(header_[kOldSize]));
    const std::span<const unsigned char> next(old.data() + old.size(), static_cast<std::size_t>(header_[kNewSize]));
    if (!OldNewOrMix(file, old, next)) return {Verdict::kMismatch, {}};
    // The old bytes come back as a view into bytes_, valid only while this Found lives.
    return {Verdict::kRestore, old};
}

}  // namespace os::backup
