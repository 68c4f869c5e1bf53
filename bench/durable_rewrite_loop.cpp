// The yardstick for rewriting many small files: the least a durable in-place
// rewrite costs on this machine. For each file, in one process: read its
// bytes, write them to a new file beside it, fdatasync, rename over the
// original. No conversion, no project code.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadAll(int fd, std::vector<char>& bytes) {
    bytes.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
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

int Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "durable-rewrite-loop: %s %s: %s\n", what, path.c_str(),
                 std::strerror(errno));
    return 1;
}

int Rewrite(const std::string& path, std::vector<char>& bytes) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail("cannot open", path);
    struct stat st;
    if (fstat(in, &st) != 0 || !ReadAll(in, bytes)) {
        int saved = errno;
        close(in);
        errno = saved;
        return Fail("cannot read", path);
    }
    close(in);

    const std::string temp = path + ".rewrite-tmp";
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return Fail("cannot create", temp);
    if (!WriteAll(out, bytes.data(), bytes.size()) || fdatasync(out) != 0) {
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
    std::vector<char> bytes;  // one buffer for the whole run, as a tight loop would keep it
    for (int i = 1; i < argc; ++i) {
        if (Rewrite(argv[i], bytes) != 0) return 1;
    }
    return 0;
}
