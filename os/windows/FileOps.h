// The steps that replacing a file and restoring one from its backup share.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <vector>

#include "os/File.h"

namespace os::windows {

// Whole reads and writes from the current position, in pieces a DWORD can count.
ErrorCode ReadUpTo(const File& file, unsigned char* bytes, std::size_t count, std::size_t& got);
ErrorCode WriteAll(const File& file, const unsigned char* bytes, std::size_t count);
ErrorCode SeekToStart(const File& file);
ErrorCode Flush(const File& file);

// The file from its start, one byte more than size asked for: a file that
// grew meanwhile shows.
ErrorCode ReadWhole(const File& file, std::size_t size, std::vector<unsigned char>& bytes);
// Gives the file exactly these bytes, flushed.
ErrorCode WriteOver(const File& file, std::span<const unsigned char> bytes);

// No room for what was written: the disk, or a size limit.
bool IsFull(ErrorCode error);
// Whether a new file could not be made beside another for want of room or
// because the folder refuses one (or a file a program holds has the name): the
// only failures that leave a rewrite in place as the way out. Others (no
// handles, no memory, I/O) are failures of their own.
bool NoRoomBeside(ErrorCode error);

// The file goes once its last handle is closed.
ErrorCode MarkDeleted(const File& file);

// The folder (with its trailing separator) and the name of a full path.
struct PathParts {
    String folder;
    String name;
};
PathParts SplitPath(const String& fullPath);

// A new file beside the playlist, hidden, held with no sharing while it is
// at work, and gone again unless Keep() is called.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    ErrorCode Create(const String& path, DWORD access);
    // Under the one name a new file for the file at parts takes (see
    // os/FileNames.h).
    ErrorCode CreateTemporary(const PathParts& parts, DWORD access);
    const File& Get() const noexcept { return file_; }
    const String& Path() const noexcept { return path_; }
    // Closed under its name, which stays.
    void Keep() noexcept;
    // Closed; the caller moves or removes the name.
    void Close() noexcept { Keep(); }

private:
    String path_;
    File file_;
    bool kept_ = false;
};

// Removes the new file that a conversion of the file at parts, cut short,
// left beside it, unless anyone holds it open (another conversion at work
// on it does).
void RemoveLeftover(const PathParts& parts) noexcept;

}  // namespace os::windows
