// The file services the class library stands on, implemented once for each
// system (os/posix, os/windows); the callers see only error codes and
// move-only handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "os/Memory.h"
#include "text/String.h"

namespace os {

// A system error code: errno on POSIX, GetLastError() on Windows; 0 is success.
// The negative ones are this layer's own.
using ErrorCode = int;

// The file is no longer what was read: another program changed it since.
constexpr ErrorCode kFileChanged = -2;
// A backup left by an interrupted rewrite does not fit the file it is for.
constexpr ErrorCode kBackupMismatch = -3;

// How many files the process may hold open at once, and whether an error
// says they are all taken (by the process or the whole system).
std::size_t OpenFileLimit() noexcept;
bool OutOfDescriptors(ErrorCode code) noexcept;

// The system's own text for an error code, untrimmed.
String ErrorText(ErrorCode code);

// The path made absolute lexically: no link is resolved and nothing need exist.
String FullPathName(const String& path);

// A file the process holds; closed on every path out.
class File {
public:
    File() noexcept = default;
    explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
    ~File() { Close(); }
    File(File&& other) noexcept : handle_(other.Release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.Release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const noexcept { return handle_ != kInvalid; }
    std::intptr_t Handle() const noexcept { return handle_; }
    std::intptr_t Release() noexcept { return std::exchange(handle_, kInvalid); }
    void Close() noexcept;

    static constexpr std::intptr_t kInvalid = -1;

private:
    std::intptr_t handle_ = kInvalid;
};

// Closes files on a thread of its own: letting go of a replaced file frees
// its blocks, which on a file system that discards them waits for the disk,
// and that wait then overlaps the next files' work. The calls are made
// outside the table of system calls, whose faults and records belong to the
// run's own thread; a close that fails has closed the descriptor all the
// same. One batch at a time: a new one waits for the one before, and so
// does destruction. Closes in place where a thread cannot be had (and on
// Windows).
class Closing {
public:
    Closing() noexcept;
    ~Closing();
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

    void Close(std::vector<File> files) noexcept;

private:
    void Wait() noexcept;
    struct Work;
    std::unique_ptr<Work> work_;
};

// Opens an existing regular file for reading: others may read it meanwhile but
// not write it. Never blocks. Refuses directories, FIFOs, devices, sockets,
// files locked by a writer and files of 2,147,483,648 bytes or more. On a
// refusal file and size are left as they were.
ErrorCode OpenForReading(const String& path, File& file, std::uint64_t& size);

// Reads exactly count bytes from the current position; a file that ends
// first is a failure too.
ErrorCode ReadExact(File& file, void* buffer, std::size_t count);

// Where it pays and is safe, the file's size bytes, from its start, as
// they stand in the system's cache, in place of a copy: a regular file of
// one link, of at least kMapAtLeast bytes, on a file system whose clocks
// show every change. Another program's change shows through until the
// block's own bytes are written (then they are its own), and is seen before
// the file is replaced; whoever reads the block takes any bytes. One that
// cuts the file short under it costs no crash: what the file no longer has
// reads as zero bytes, and MappingCut says so. An empty block where the
// bytes are to be read as usual (always on Windows).
constexpr std::uint64_t kMapAtLeast = std::uint64_t{4} << 20;
LargeBlock<std::uint8_t> MapForReading(const File& file, std::uint64_t size);
// Done with these bytes of a block of MapForReading's for now, none of
// them written: their memory goes back to the system's cache, and they
// are read from the file again if touched. Nothing for any other memory.
void ReleaseMapped(const void* at, std::size_t count) noexcept;
// Whether the file that at, in a block of MapForReading's, stands for was
// cut short under it; false for any other memory.
bool MappingCut(const void* at) noexcept;

// What shows that an open file is still the one that was read: anyone's
// change to it, or a new file put in its place, changes one of these.
// Where the file system's clocks cannot show a change (FAT keeps the time
// of the last write to two seconds and has no change time), the digest of
// the bytes read stands in too: coarse says so, and the reader fills in
// digest (ContentDigest) from what it read.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t index = 0;  // the inode
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds; the status change time
    bool coarse = false;
    std::uint64_t digest = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
ErrorCode StampOf(const File& file, FileStamp& stamp);

// A digest of bytes given piece by piece, the same however they are cut.
// Not a defence against anyone: only a check that the bytes are the same.
class ContentDigest {
public:
    void Add(const void* bytes, std::size_t count) noexcept;
    std::uint64_t Value() const noexcept;

private:
    std::uint64_t hash_ = 0x243F6A8885A308D3u;
    std::uint64_t count_ = 0;
    unsigned char pending_[8] = {};
};

// Replacing a file's whole content so that a failure at any point leaves the
// old bytes; a link is followed and stays a link. One BeginReplace or
// BeginRewrite, then at most one CommitReplace, or the replacement goes to
// a ReplacementGroup (see posix/Replacement.cpp for how).
class Replacement {
public:
    Replacement() noexcept : state_(nullptr) {}
    ~Replacement() { Abandon(state_); }
    Replacement(Replacement&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Replacement& operator=(Replacement&& other) noexcept {
        if (this != &other) Abandon(std::exchange(state_, std::exchange(other.state_, nullptr)));
        return *this;
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    struct State;

private:
    friend ErrorCode BeginReplace(const String& path, Replacement& replacement);
    friend ErrorCode BeginRewrite(const String& path, Replacement& replacement, String& backup, bool& writing);
    friend FileStamp StampOf(const Replacement& replacement) noexcept;
    friend ErrorCode ReadReplaced(Replacement& replacement, void* buffer, std::size_t count);
    friend LargeBlock<std::uint8_t> MapReplaced(const Replacement& replacement);
    friend ErrorCode WriteReplace(Replacement& replacement, const void* data, std::size_t count);
    friend ErrorCode CommitReplace(Replacement& replacement, const FileStamp* unchangedSince);
    friend class ReplacementGroup;
    // The OS layer's: what BeginReplace (rewrite false) and BeginRewrite
    // do, which share their steps.
    static ErrorCode Begin(const String& path, bool rewrite, Replacement& replacement, String& backup, bool& writing);
    // The OS layer's: undoes what an uncommitted replacement made, leaving
    // the old bytes, and frees it.
    static void Abandon(State* state) noexcept;
    State* state_;
};

// Takes the file at path for writing, held exclusively, without changing it
// (a missing file in an existing folder is created). A refusal here is a
// creation error: the file stays as it was.
inline ErrorCode BeginReplace(const String& path, Replacement& replacement) {
    String backup;
    bool writing = true;
    return Replacement::Begin(path, false, replacement, backup, writing);
}

// Takes an existing file to be read and then written. A rewrite in place
// that was cut short (a crash, a power cut) leaves the old bytes in a
// backup beside the file: they are put back first and the backup goes, but
// only while the file holds the old bytes, the new ones or a mix of the two
// (a backup cut short before the file was touched only goes, except on
// Windows); otherwise kBackupMismatch, with backup naming the backup, and
// nothing is touched. Then the file is held as BeginReplace holds it, and
// read from there; the refusals of OpenForReading apply. writing says
// whether a refusal is the write's (the file can be read but not written,
// or another reader holds it): a creation error rather than an open error.
// Written within a ReplacementGroup's life, which sees to the file-size
// limit's signal.
inline ErrorCode BeginRewrite(const String& path, Replacement& replacement, String& backup, bool& writing) {
    return Replacement::Begin(path, true, replacement, backup, writing);
}

// The file as BeginRewrite took it, and its bytes in turn from its start:
// exactly count of them, or a failure.
FileStamp StampOf(const Replacement& replacement) noexcept;
ErrorCode ReadReplaced(Replacement& replacement, void* buffer, std::size_t count);
// Its bytes mapped as MapForReading maps them, where nothing is read yet
// and they stay untouched until the file is replaced: it has one link and
// a new file beside it to be renamed over it. An empty block elsewhere.
LargeBlock<std::uint8_t> MapReplaced(const Replacement& replacement);

// Adds bytes to the new content, in order; the file itself does not change
// yet. A failure is a write error and ends the replacement as abandoned.
ErrorCode WriteReplace(Replacement& replacement, const void* data, std::size_t count);

// Gives the file exactly the bytes written (none empties it), durably, and
// releases it. With unchangedSince, only while the file is still the one so
// stamped; else kFileChanged and the file is left as the other program left
// it. A failure is a write error, and the file keeps its previous bytes (a
// file that BeginReplace created is removed), except where the folder
// could not be synced after the new bytes were put in place. Without a
// BeginReplace: EINVAL.
ErrorCode CommitReplace(Replacement& replacement, const FileStamp* unchangedSince = nullptr);

// Whether an error says that the file is held by another, under its lock
// or with a sharing mode that refuses this one.
bool LockedElsewhere(ErrorCode code) noexcept;

}  // namespace os
