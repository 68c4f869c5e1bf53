#include "os/posix/Backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "os/posix/FileChecks.h"
#include "os/posix/SystemCalls.h"

namespace os::posix {
namespace {

constexpr char kMagic[16] = {'P', 'A', 'L', 'V', 'O', 'R', 'I', 'N', ' ', 'B', 'A', 'C', 'K', 'U', 'P', '\n'};
constexpr std::uint64_t kVersion = 1;


// The header's words, in this order.
enum Field { kVersionField, kDevice, kInode, kOldSize, kNewSize, kOldHash, kNewHash, kHeaderHash, kFields };
using Header = std::uint64_t[kFields];  // kHeaderHash: of the magic and the words before it
constexpr std::size_t kHeaderSize = sizeof kMagic + 8 * kFields;

// Not a defence against anyone, only a check that the bytes are the ones
// written: eight bytes a step, mixed by multiplication.
std::uint64_t Hash(const unsigned char* bytes, std::size_t count) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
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

std::vector<unsigned char> Encode(const Header& header) {
    std::vector<unsigned char> bytes(kHeaderSize);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    for (int f = 0; f < kHeaderHash; ++f) PutWord(bytes.data() + sizeof kMagic + 8 * f, header[f]);
    PutWord(bytes.data() + kHeaderSize - 8, Hash(bytes.data(), kHeaderSize - 8));
    return bytes;
}

// The header of a whole backup, where it is one.
bool Decode(const std::vector<unsigned char>& bytes, Header& header) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    for (int f = 0; f < kFields; ++f) header[f] = GetWord(bytes.data() + sizeof kMagic + 8 * f);
    const std::uint64_t room = bytes.size() - kHeaderSize;
    return header[kVersionField] == kVersion && header[kHeaderHash] == Hash(bytes.data(), kHeaderSize - 8) &&
           header[kOldSize] <= room && header[kNewSize] == room - header[kOldSize] &&
           header[kOldHash] == Hash(bytes.data() + kHeaderSize, header[kOldSize]) &&
           header[kNewHash] == Hash(bytes.data() + kHeaderSize + header[kOldSize], header[kNewSize]);
}

// What a rewrite from old to next can have left, killed or cut off by a
// power cut at any moment: a length between the two, and at every position
// the old byte or the new one.
bool OldNewOrMix(const std::vector<unsigned char>& now, const unsigned char* old, std::size_t oldSize,
                 const unsigned char* next, std::size_t newSize) {
    if (now.size() < std::min(oldSize, newSize) || now.size() > std::max(oldSize, newSize)) return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!((i < oldSize && now[i] == old[i]) || (i < newSize && now[i] == next[i]))) return false;
    }
    return true;
}

ErrorCode ReadWhole(int fd, std::size_t size, std::vector<unsigned char>& bytes) {
    // One byte more than expected shows a file that grew meanwhile.
    bytes.resize(size + 1);
    std::size_t got = 0;
    if (const ErrorCode error = ReadAt(fd, bytes.data(), bytes.size(), 0, got)) return error;
    bytes.resize(got);
    return 0;
}

}  // namespace

std::string BackupName(const std::string& name) {
    return "." + name.substr(0, 200) + ".palvorin-backup";
}

ErrorCode Backup::Make(int fd, const struct stat& st, const std::vector<unsigned char>& old,
                       const std::vector<unsigned char>& next) {
    TempFile temp(folder_);
    if (temp.Create(name_) != 0) return 0;  // nowhere to keep it: the rewrite goes on unprotected
    const Header header = {kVersion,
                           static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino),
                           old.size(),
                           next.size(),
                           Hash(old.data(), old.size()),
                           Hash(next.data(), next.size()),
                           0};
    const std::vector<unsigned char> head = Encode(header);
    ErrorCode error = WriteAt(temp.Fd(), head.data(), head.size(), 0);
    if (error == 0) error = WriteAt(temp.Fd(), old.data(), old.size(), static_cast<off_t>(kHeaderSize));
    if (error == 0) error = WriteAt(temp.Fd(), next.data(), next.size(), static_cast<off_t>(kHeaderSize + old.size()));
    // Old and new bytes together may pass a file-size limit that neither
    // does alone: the rewrite must not fail for the backup's sake.
    if (error == EFBIG) return 0;
    if (error == 0) error = FullSync(temp.Fd());
    if (error == 0) error = temp.Publish(BackupName(name_));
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
    // Should the removal itself not last through a power cut, the next read
    // finds the backup with the file's new bytes, puts the old ones back and
    // converts them again: the same new bytes.
    if (Calls().unlinkat(folder_.Fd(), BackupName(name_).c_str(), 0) == 0) folder_.Sync(fd_);
}

}  // namespace os::posix

namespace os {

using namespace posix;

ErrorCode RestoreInterrupted(const String& path, String& backup) {
    IgnoreFileSizeSignal();
    // Whatever fails before a backup is found fails again when the file is
    // opened for reading, with the error of that.
    Target target;
    Folder folder;
    if (ResolveLinks(PathBytesFromString(path), target) != 0 || !target.exists || folder.Open(target.folder) != 0) {
        return 0;
    }
    const std::string name = BackupName(target.name);
    struct stat st;
    if (Calls().fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    backup = StringFromPathBytes(target.folder + "/" + name);
    if (!S_ISREG(st.st_mode)) return kBackupMismatch;

    std::vector<unsigned char> saved;
    {
        const File file(Calls().openat(folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0));
        if (!file.IsOpen()) return errno;
        if (const ErrorCode error = ReadWhole(Descriptor(file), static_cast<std::size_t>(st.st_size), saved)) {
            return error;
        }
    }
    Header header;
    if (!Decode(saved, header)) return kBackupMismatch;

    const File file(
        Calls().openat(folder.Fd(), target.name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0));
    if (!file.IsOpen()) return errno;
    const int fd = Descriptor(file);
    if (Calls().fstat(fd, &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;
    if (Calls().flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
    if (Calls().fstat(fd, &st) != 0) return errno;  // as it is now that nobody else writes it
    if (static_cast<std::uint64_t>(st.st_dev) != header[kDevice] || static_cast<std::uint64_t>(st.st_ino) != header[kInode]) {
        return kBackupMismatch;
    }
    std::vector<unsigned char> now;
    if (const ErrorCode error = ReadWhole(fd, static_cast<std::size_t>(st.st_size), now)) return error;
    const unsigned char* old = saved.data() + kHeaderSize;
    const std::size_t oldSize = static_cast<std::size_t>(header[kOldSize]);
    if (!OldNewOrMix(now, old, oldSize, old + oldSize, static_cast<std::size_t>(header[kNewSize]))) {
        return kBackupMismatch;
    }

    saved.erase(saved.begin(), saved.begin() + kHeaderSize);
    saved.resize(oldSize);
    if (const ErrorCode error = PutBack(fd, saved)) return error;
    if (Calls().unlinkat(folder.Fd(), name.c_str(), 0) != 0) return errno;
    return folder.Sync(fd);
}

}  // namespace os
