// The yardstick for rewriting files: the least a durable in-place rewrite
// costs on this machine, done the way the conversion replaces a file but
// with no conversion and no project code. For each file, in one process:
// copy its bytes into an unnamed file in its folder (a named one where the
// file system refuses O_TMPFILE), fdatasync, link it under a temporary name,
// rename that over the original, fsync the folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A piece at a time through one buffer, as dd does for the floor: a buffer
// the size of the file would cost page faults that no rewrite needs.
constexpr std::size_t kPiece = std::size_t{1} << 20;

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

bool Copy(int from, int to, char* buffer) {
    for (;;) {
        ssize_t got = read(from, buffer, kPiece);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
    }
}

int Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "durable-rewrite-loop: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

// No temporary name is left behind, and errno still tells the first failure.
int Abandon(int in, int out, int folder, const std::string& temp, bool named, const char* what,
            const std::string& path) {
    const int saved = errno;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (named) unlinkat(folder, temp.c_str(), 0);
    if (folder >= 0) close(folder);
    errno = saved;
    return Fail(what, path);
}

int Rewrite(const std::string& path, char* buffer) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = "." + name + ".rewrite-tmp";

    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail("cannot open", path);
    struct stat st;
    if (fstat(in, &st) != 0) return Abandon(in, -1, -1, temp, false, "cannot read", path);
    const mode_t mode = st.st_mode & 07777;
    int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Abandon(in, -1, -1, temp, false, "cannot open the folder of", path);

    bool named = false;
    int out = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // EISDIR: a kernel that predates O_TMPFILE sees only its O_DIRECTORY.
    if (out < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        out = openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        named = out >= 0;
    }
    if (out < 0) return Abandon(in, -1, folder, temp, false, "cannot create a file beside", path);

    if (!Copy(in, out, buffer)) return Abandon(in, out, folder, temp, named, "cannot copy", path);
    close(in);
    if (fdatasync(out) != 0) return Abandon(-1, out, folder, temp, named, "cannot write a file beside", path);
    if (!named) {
        const std::string self = "/proc/self/fd/" + std::to_string(out);
        if (linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return Abandon(-1, out, folder, temp, false, "cannot name the file beside", path);
        }
        named = true;
    }
    if (close(out) != 0) return Abandon(-1, -1, folder, temp, named, "cannot write a file beside", path);
    if (renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        return Abandon(-1, -1, folder, temp, named, "cannot replace", path);
    }
    if (fsync(folder) != 0) return Abandon(-1, -1, folder, temp, false, "cannot sync the folder of", path);
    close(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (int i = 1; i < argc; ++i) {
        if (Rewrite(argv[i], buffer.get()) != 0) return 1;
    }
    return 0;
}
