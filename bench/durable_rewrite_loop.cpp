// The yardstick for rewriting files: the least a durable in-place rewrite
// costs on this machine. For each file, in one process: read its bytes,
// write them to a new file beside it, fdatasync, rename over the original.
// No conversion, no project code. A large file is synced on the way too, on
// a thread of its own, so that the disk is busy while the rest is written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The buffer is kept from file to file, as a tight loop would keep it.
struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

bool ReadAll(int fd, std::size_t expected, Buffer& bytes) {
    bytes.size = 0;
    for (;;) {
        if (bytes.size == bytes.capacity) {
            const std::size_t capacity = std::max(expected + 1, bytes.capacity * 2);
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (bytes.size != 0) std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
            bytes.capacity = capacity;
        }
        ssize_t got = read(fd, bytes.data.get() + bytes.size, bytes.capacity - bytes.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        bytes.size += static_cast<std::size_t>(got);
    }
}

bool WriteAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t put = write(fd, data, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Writes in steps; after each, a sync of what is written so far is started
// unless one is still running. Only the last fdatasync's result counts.
bool WriteAndSync(int fd, const char* data, std::size_t count) {
    constexpr std::size_t kStep = std::size_t{8} << 20;
    std::mutex mutex;
    bool syncing = false;
    std::thread early;
    bool ok = true;
    for (std::size_t done = 0; ok && done < count; done += kStep) {
        ok = WriteAll(fd, data + done, std::min(kStep, count - done));
        if (!ok || count - done <= kStep) break;
        const std::lock_guard lock(mutex);
        if (syncing) continue;
        if (early.joinable()) early.join();
        syncing = true;
        early = std::thread([&] {
            fdatasync(fd);
            const std::lock_guard ended(mutex);
            syncing = false;
        });
    }
    if (early.joinable()) early.join();
    return ok && fdatasync(fd) == 0;
}

int Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "durable-rewrite-loop: %s %s: %s\n", what, path.c_str(),
                 std::strerror(errno));
    return 1;
}

int Rewrite(const std::string& path, Buffer& bytes) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail("cannot open", path);
    struct stat st;
    if (fstat(in, &st) != 0 || !ReadAll(in, static_cast<std::size_t>(st.st_size), bytes)) {
        int saved = errno;
        close(in);
        errno = saved;
        return Fail("cannot read", path);
    }
    close(in);

    const std::string temp = path + ".rewrite-tmp";
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return Fail("cannot create", temp);
    if (!WriteAndSync(out, bytes.data.get(), bytes.size)) {
        int saved = errno;
        close(out);
        unlink(temp.c_str());
        errno = saved;
        return Fail("cannot write", temp);
    }
    if (close(out) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return Fail("cannot write", temp);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return Fail("cannot replace", path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Buffer bytes;
    for (int i = 1; i < argc; ++i) {
        if (Rewrite(argv[i], bytes) != 0) return 1;
    }
    return 0;
}
