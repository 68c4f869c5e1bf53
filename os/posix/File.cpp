// Files on Linux: error texts, absolute paths, and opening for reading.
#include "os/File.h"
#include "os/posix/FileChecks.h"
#include "os/posix/SystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace os {
namespace {

using posix::Calls;
using posix::CheckRegular;
using posix::Descriptor;
using posix::kReadLimit;

// strerror_r comes in two shapes: XSI returns a status, GNU returns the text.
[[maybe_unused]] const char* PickErrorText(int status, const char* buffer) { return status == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* PickErrorText(const char* text, const char*) { return text; }

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (Calls().getcwd(buffer.data(), buffer.size()) != 0) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

}  // namespace

void File::Close() noexcept {
    if (handle_ != kInvalid) {
        // The descriptor is gone even when close reports an error; retrying
        // could close a descriptor another part of the program just got.
        Calls().close(static_cast<int>(handle_));
        handle_ = kInvalid;
    }
}

struct Closing::Work {
    std::thread thread;
};

Closing::Closing() noexcept = default;

Closing::~Closing() { Wait(); }

void Closing::Wait() noexcept {
    if (work_ && work_->thread.joinable()) work_->thread.join();
}

void Closing::Close(std::vector<File> files) noexcept {
    Wait();
    if (files.empty()) return;
    try {
        if (!work_) work_ = std::make_unique<Work>();
        work_->thread = std::thread([files = std::move(files)]() mutable {
            for (File& file : files) ::close(static_cast<int>(file.Release()));
        });
    } catch (...) {
        // No thread (or no memory for one): files, if not yet moved into
        // it, close here on the way out.
    }
}

std::size_t OpenFileLimit() noexcept {
    // A query of the process, not of a file: outside the table of calls.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

bool OutOfDescriptors(ErrorCode code) noexcept { return code == EMFILE || code == ENFILE; }

String ErrorText(ErrorCode code) {
    char buffer[256] = {};
    const char* text = PickErrorText(::strerror_r(code, buffer, sizeof buffer), buffer);
    return text ? StringFromUtf8(text) : String();
}

String FullPathName(const String& path) {
    if (path.empty()) return String();
    String full;
    if (path.front() != u'/') {
        const std::string cwd = CurrentDirectory();
        if (cwd.empty()) return String();
        full = StringFromPathBytes(cwd);
        full += u'/';
    }
    full += path;

    // Lexical normalisation: one separator, no "." and no "name/..", a
    // trailing separator where the last name was a folder one ("/a/b/.."
    // gives "/a/").
    std::vector<std::u16string_view> names;
    bool trailing = false;
    const std::u16string_view text(full);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find(u'/', pos), text.size());
        const std::u16string_view name = text.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        if (name == u".") {
            trailing = true;
        } else if (name == u"..") {
            if (!names.empty()) names.pop_back();
            trailing = true;
        } else {
            names.push_back(name);
            trailing = false;
        }
    }
    if (text.back() == u'/') trailing = true;

    String result;
    for (const std::u16string_view name : names) {
        result += u'/';
        result += name;
    }
    if (names.empty() || trailing) result += u'/';
    return result;
}

ErrorCode OpenForReading(const String& path, File& file, std::uint64_t& size) {
    const std::string name = PathBytesFromString(path);
    struct stat st;
    if (Calls().stat(name.c_str(), &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;

    File opened(Calls().open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!opened.IsOpen()) return errno;
    const int fd = Descriptor(opened);
    // The path may name something else by now.
    if (Calls().fstat(fd, &st) != 0) return errno;
    if (const ErrorCode error = CheckRegular(st)) return error;
    if (static_cast<std::uint64_t>(st.st_size) >= kReadLimit) return EFBIG;
    // Shared: other readers are welcome, a writer holding the file is not.
    if (Calls().flock(fd, LOCK_SH | LOCK_NB) != 0) return errno;

    file = std::move(opened);
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

ErrorCode ReadExact(File& file, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    const int fd = Descriptor(file);
    while (count > 0) {
        const ssize_t got = posix::Uninterrupted([&] { return Calls().read(fd, bytes, count); });
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the file ended early
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return 0;
}

ErrorCode StampOf(const File& file, FileStamp& stamp) {
    struct stat st;
    if (Calls().fstat(Descriptor(file), &st) != 0) return errno;
    stamp = posix::StampOf(st);
    stamp.coarse = !posix::KindOf(Descriptor(file)).fineClocks;
    return 0;
}

}  // namespace os
