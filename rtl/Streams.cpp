// The class library's streams: over bytes in memory, and over files.
#include "rtl/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Puts first in place of the first "%s" and second in place of every later one; any other "%" is
// copied as it stands. For example, "a %s b %s c %s" with X and Y gives "a X b Y c Y".
String Format2(std::u16string_view pattern, const String& first, const String& second) {
    String out;
    int arg = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            out += arg++ == 0 ? first : second;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The file name goes into the message as a full path, and the second "%s" takes the system's text
// for code.
String FileErrorMessage(std::u16string_view pattern, const String& fileName, os::ErrorCode code) {
    return Format2(pattern, os::FullPathName(fileName), SysErrorMessage(code));
}

[[noreturn]] void ThrowWriteError() { throw EWriteError(u"Stream write error"); }

}  // namespace

os::LargeBlock<std::uint8_t> TStream::ReadRest(std::size_t& count) {
    const std::uint64_t available = Size() - Position();
    // Their UTF-8 may take three times as many.
    if (available > SIZE_MAX / 4) throw std::bad_alloc();
    count = static_cast<std::size_t>(available);
    // At least one byte is allocated, so an empty rest still gets a block while count stays 0.
    auto bytes = os::AllocateLarge<std::uint8_t>(std::max<std::size_t>(1, count));
    ReadBuffer(bytes.get(), count);
    return bytes;
}

void TBytesStream::ReadBuffer(void* buffer, std::size_t count) {
    // Written as a subtraction so position_ + count cannot wrap. position_ never passes the size,
    // because reads are bounded here and writes grow the bytes.
    if (count > bytes_.size() - position_) throw EReadError(u"Stream read error");
    // A zero count skips memcpy, since data() of an empty vector may be null.
    if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
}

void TBytesStream::WriteBuffer(const void* buffer, std::size_t count) {
    // Overwrites from the position and grows only past the end. For example, 10 bytes at position
    // 8 with a 4-byte write end as 12 bytes.
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    if (count != 0) std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
}

// The mode is matched whole. Any value other than the two exact combinations opens for reading,
// fmOpenReadWrite alone included.
TFileStream::TFileStream(const String& fileName, unsigned mode)
    : use_(mode == fmCreate                               ? Use::kWriting
           : mode == (fmOpenReadWrite | fmShareExclusive) ? Use::kRewriting
                                                          : Use::kReading) {
    if (use_ == Use::kWriting) {
        if (const os::ErrorCode code = os::BeginReplace(fileName, replacement_))
            throw EFCreateError(CreateErrorMessage(fileName, code), code);
        return;
    }
    if (use_ == Use::kRewriting) {
        String backup;
        bool writing = false;
        // A backup mismatch is reported first, then the writing flag picks a create error over an
        // open error.
        if (const os::ErrorCode code = os::BeginRewrite(fileName, replacement_, backup, writing)) {
            if (code == os::kBackupMismatch) throw EFOpenError(BackupMismatchMessage(fileName, backup), code);
            if (writing) throw EFCreateError(CreateErrorMessage(fileName, code), code);
            throw EFOpenError(OpenErrorMessage(fileName, code), code);
        }
        stamp_ = os::StampOf(replacement_);
        // Until the first write, Size is the existing file's length, taken from its stamp.
        size_ = stamp_.size;
        return;
    }
    os::ErrorCode code = os::OpenForReading(fileName, file_, size_);
    if (code == 0) code = os::StampOf(file_, stamp_);
    // Covers a failed open or stamp, and the file is closed in both cases before the throw.
    if (code != 0) {
        file_.Close();
        throw EFOpenError(OpenErrorMessage(fileName, code), code);
    }
}

String TFileStream::OpenErrorMessage(const String& fileName, os::ErrorCode code) {
    return FileErrorMessage(u"Cannot open file \"%s\". %s", fileName, code);
}

String TFileStream::BackupMismatchMessage(const String& fileName, const String& backup) {
    return Format2(
        u"Cannot open file \"%s\". An interrupted conversion left the backup \"%s\", "
        u"which no longer fits the file; keep what you need and remove the backup",
        os::FullPathName(fileName), os::FullPathName(backup));
}

String TFileStream::CreateErrorMessage(const String& fileName, os::ErrorCode code) {
    return FileErrorMessage(u"Cannot create file \"%s\". %s", fileName, code);
}

void TFileStream::ReadBuffer(void* buffer, std::size_t count) {
    // A rewriting stream reads only until its first write. A count beyond what is left of size_
    // raises without touching the file.
    const bool reading = use_ == Use::kReading || (use_ == Use::kRewriting && !written_);
    if (!reading || count > size_ - position_) throw EReadError(u"Stream read error");
    const os::ErrorCode code =
        use_ == Use::kReading ? os::ReadExact(file_, buffer, count) : os::ReadReplaced(replacement_, buffer, count);
    if (code != 0) throw EReadError(u"Stream read error");
    // With a coarse stamp, every byte read feeds the digest that Stamp reports.
    if (stamp_.coarse) digest_.Add(buffer, count);
    position_ += count;
}

os::LargeBlock<std::uint8_t> TFileStream::ReadRest(std::size_t& count) {
    // Where a digest must stand in for the clocks, it is of the bytes read.
    const bool reading = use_ == Use::kReading || (use_ == Use::kRewriting && !written_);
    // Mapping is tried only before any read and without a coarse stamp, since mapped bytes never
    // pass through the digest. An empty mapping falls back to copying.
    if (reading && position_ == 0 && !stamp_.coarse) {
        os::LargeBlock<std::uint8_t> mapped =
            use_ == Use::kReading ? os::MapForReading(file_, size_) : os::MapReplaced(replacement_);
        if (mapped) {
            count = static_cast<std::size_t>(size_);
            position_ = size_;
            return mapped;
        }
    }
    return TStream::ReadRest(count);
}

os::FileStamp TFileStream::Stamp() const noexcept {
    os::FileStamp stamp = stamp_;
    if (stamp.coarse) stamp.digest = digest_.Value();
    return stamp;
}

void TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (use_ == Use::kReading) ThrowWriteError();
    // The first write of a rewrite restarts size and position at 0, so the new content begins at
    // the start and any later ReadBuffer raises.
    if (use_ == Use::kRewriting && !written_) {
        written_ = true;
        size_ = position_ = 0;
    }
    if (os::WriteReplace(replacement_, buffer, count) != 0) ThrowWriteError();
    // Size always equals the bytes written so far.
    size_ = position_ += count;
}

void TFileStream::Commit() {
    if (use_ == Use::kReading || os::CommitReplace(replacement_) != 0) ThrowWriteError();
}

bool TFileStream::CommitUnlessChanged(const os::FileStamp& read) {
    // A reading stream gets EINVAL and so raises. Only kFileChanged gives false.
    const os::ErrorCode code = use_ != Use::kReading ? os::CommitReplace(replacement_, &read) : EINVAL;
    if (code == os::kFileChanged) return false;
    if (code != 0) ThrowWriteError();
    return true;
}
