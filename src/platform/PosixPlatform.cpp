#include "platform/PosixPlatform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Gbk.h"
#include "platform/LocalPath.h"

namespace {

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void release() { fd_ = -1; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& bytes) {
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    bytes.swap(content);
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isNumber(const char* s) {
    if (!*s) return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
    }
    return true;
}

std::string readLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The executable file name of a process: the target of its exe link (without
// the kernel's " (deleted)" mark for a replaced binary), else the first
// argument of its command line. Empty when neither can be read.
std::string processName(const std::string& processDirectory) {
    std::string exe = readLink(processDirectory + "/exe");
    if (!exe.empty()) {
        static const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.ends_with(deleted)) {
            exe.resize(exe.size() - deleted.size());
        }
        return baseName(exe);
    }
    Fd fd(::open((processDirectory + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
    std::string cmdline;
    if (!fd.valid() || !readAll(fd.get(), cmdline)) return {};
    const std::size_t nul = cmdline.find('\0');
    if (nul != std::string::npos) cmdline.resize(nul);
    return baseName(cmdline);
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = directoryOf(path);
    if (parent != path && parent != "." && !makeDirectories(parent)) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A regular file opened for reading; invalid (errno set) for anything else.
// Non-blocking open so that a FIFO in the file's place cannot hang the program.
Fd openRegularFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Fd(-1);
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return Fd(-1);
    }
    return fd;
}

}  // namespace

DateTime PosixPlatform::now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays within the minute
    time.dayOfWeek = local.tm_wday + 1;
    return time;
}

bool PosixPlatform::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

FileSize PosixPlatform::fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {lookupOfErrno(errno), -1};
    if (!S_ISREG(st.st_mode)) return {FileLookup::Missing, -1};
    return {FileLookup::Found, static_cast<std::int64_t>(st.st_size)};
}

FileLookup PosixPlatform::lookupOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileLookup::Missing;
        case EACCES:
        case EPERM:
            return FileLookup::Denied;
        default:
            return FileLookup::Failed;
    }
}

bool PosixPlatform::readFile(const std::string& path, std::string& bytes) {
    const Fd fd = openRegularFile(path);
    if (!fd.valid()) return false;
    return readAll(fd.get(), bytes);
}

bool PosixPlatform::replaceFile(const std::string& path, const std::string& bytes) {
    struct stat old {};
    const bool hadFile = ::stat(path.c_str(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }

    // The new content goes to a file beside the old one and is renamed over it
    // only once it is complete and on disk. It starts private; replacing an
    // existing file, it takes the old file's mode just before the rename.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST) return false;
    }
    Fd fd(raw);
    if (!fd.valid()) return false;
    bool ok = writeAll(fd.get(), bytes);
    if (ok && hadFile) {
        // Handing the file back to its owner only works for root; otherwise it is ours anyway.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);
        ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int why = errno;  // the failure's, not the clean-up's
        ::unlink(temp.c_str());
        errno = why;
        return false;
    }
    Fd directory(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
    return true;
}

bool PosixPlatform::appendFile(const std::string& path, const std::string& bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const bool ok = writeAll(fd.get(), bytes);
    return fd.close() && ok;
}

bool PosixPlatform::appendFileNoFollow(const std::string& path, const std::string& bytes) {
    // O_NOFOLLOW: a link at the path makes the open fail with ELOOP.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const bool ok = writeAll(fd.get(), bytes);
    return fd.close() && ok;
}

bool PosixPlatform::replaceFileNoFollow(const std::string& path, const std::string& bytes) {
    // The rename replaces whatever name is at the path, a link included, and
    // never writes what a link points to; a link found here is refused rather
    // than replaced by a file of ours.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return replaceFile(path, bytes);
}

bool PosixPlatform::readFileFrom(const std::string& path, std::int64_t from,
                                 const std::function<bool(std::string_view)>& piece) {
    const Fd fd = openRegularFile(path);
    if (!fd.valid()) return false;
    if (from > 0 && ::lseek(fd.get(), static_cast<off_t>(from), SEEK_SET) < 0) return false;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return true;
    }
}

bool PosixPlatform::isReadOnly(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::geteuid() != 0 && ::access(path.c_str(), W_OK) != 0 && errno != ENOENT;
}

bool PosixPlatform::writeFileExclusive(const std::string& path, const std::string& bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return false;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    const bool ok = writeAll(fd.get(), bytes);
    return fd.close() && ok;
}

bool PosixPlatform::removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixPlatform::createPrivateFile(const std::string& path, const std::string& bytes) {
    // A link in the file's place is removed, never followed; one that cannot be
    // removed (another user's, in a shared directory) makes the open fail.
    ::unlink(path.c_str());
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    const bool ok = writeAll(fd.get(), bytes);
    return fd.close() && ok;
}

bool PosixPlatform::restrictToOwner(const std::string& path) {
    return ::chmod(path.c_str(), 0600) == 0;
}

std::string PosixPlatform::lastFileError() {
    // In the program's locale, whose texts are UTF-8 like its file names.
    const int code = errno;
    return code == 0 ? std::string() : utf8ToGbk(std::strerror(code));
}

std::int64_t PosixPlatform::volumeFreeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) {
        // A folder closed to this user: the volume's root is open to all.
        if (errno != EACCES && errno != EPERM) return -1;
        std::string mounts;
        if (!readFile("/proc/self/mounts", mounts)) return -1;
        const std::string root = mountPointIn(mounts, path);
        if (root.empty() || ::statvfs(root.c_str(), &st) != 0) return -1;
    }
    // What a writer without root's reserve may still use, as the server's account is.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string PosixPlatform::mountPointIn(const std::string& mounts, const std::string& path) {
    std::string best;
    if (path.empty() || path.front() != '/') return best;
    std::size_t lineStart = 0;
    while (lineStart < mounts.size()) {
        std::size_t lineEnd = mounts.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = mounts.size();
        const std::string line = mounts.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // "device mount-point type options ...": the second field.
        const std::size_t a = line.find(' ');
        if (a == std::string::npos) continue;
        const std::size_t b = line.find(' ', a + 1);
        const std::string escaped = line.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        std::string point;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] >= '0' &&
                escaped[i + 1] <= '7') {
                point += static_cast<char>((escaped[i + 1] - '0') * 64 +
                                           (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0'));
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        if (point.empty() || point.front() != '/') continue;
        const bool holds = point == "/" || path == point ||
                           (path.size() > point.size() &&
                            path.compare(0, point.size(), point) == 0 && path[point.size()] == '/');
        if (holds && point.size() > best.size()) best = point;
    }
    return best;
}

std::string PosixPlatform::nativePath(const std::string& gbkPath) { return gbkToUtf8(gbkPath); }

bool PosixPlatform::isLocalDiskPath(const std::string& path) { return isLocalPosixPath(path); }

int PosixPlatform::countProcesses(const std::string& executableName) {
    return countProcessesIn("/proc", executableName);
}

int PosixPlatform::countProcessesIn(const std::string& procDirectory, const std::string& name) {
    DIR* dir = ::opendir(procDirectory.c_str());
    if (!dir) return 0;
    int count = 0;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!isNumber(entry->d_name)) continue;
        // Another user's programs are theirs: a process's folder belongs to
        // its owner.
        const std::string folder = procDirectory + "/" + entry->d_name;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || st.st_uid != self) continue;
        const std::string process = processName(folder);
        if (!process.empty() && process == name) ++count;
    }
    ::closedir(dir);
    return count;
}

std::string PosixPlatform::hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string PosixPlatform::firstIPv4() {
    const std::string host = hostName();
    return host.empty() ? std::string() : firstIPv4Of(host);
}

std::string PosixPlatform::firstIPv4Of(const std::string& name) {
    if (name.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    std::string text;
    for (const addrinfo* a = found; a && text.empty(); a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        char buffer[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, buffer, sizeof buffer)) text = buffer;
    }
    ::freeaddrinfo(found);
    return text;
}

std::string PosixPlatform::computerName() {
    std::string name = hostName();
    return name.size() > 15 ? std::string() : name;
}

std::string PosixPlatform::tempDirectory() { return privateTempDirectory(); }

namespace {

// A real directory (not a link to one) owned by this user; with fixMode, its
// mode is made 0700 when it is not.
bool ownDirectory(const std::string& path, bool fixMode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) == 0) return true;
    return fixMode && ::chmod(path.c_str(), 0700) == 0;
}

std::string withSlash(std::string dir) {
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

std::string PosixPlatform::privateTempDirectory() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        if (ownDirectory(run, false)) return withSlash(run);
    }
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
    const std::string dir = withSlash(base) + "karvath-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return ownDirectory(dir, true) ? dir + "/" : std::string();
}

std::string PosixPlatform::executablePath() { return readLink("/proc/self/exe"); }

std::string PosixPlatform::instanceLockDirectory() {
    // The same folder for every process of the user, whether or not its
    // environment names the runtime folder.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        if (ownDirectory(run, false)) return run;
    }
    const std::string uid = std::to_string(::geteuid());
    if (const std::string run = "/run/user/" + uid; ownDirectory(run, false)) return run;
    const std::string dir = "/tmp/karvath-" + uid;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return ownDirectory(dir, true) ? dir : std::string();
}

std::string PosixPlatform::instanceLockFile(InstanceLockKind kind, const std::string& value) {
    std::string text = kind == InstanceLockKind::Folder ? "folder:" : "name:";
    if (kind == InstanceLockKind::Folder) {
        // A folder reached through a link, or spelt with "." or "//", is the same folder.
        char* real = ::realpath(value.empty() ? "/" : value.c_str(), nullptr);
        text += real ? real : value;
        std::free(real);
    } else {
        text += value;
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = "karvath-";
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xf];
    return name + ".lock";
}

InstanceLock PosixPlatform::holdInstanceLock(InstanceLockKind kind, const std::string& value) {
    const std::string dir = instanceLockDirectory();
    if (dir.empty()) return InstanceLock::Unavailable;
    const std::string path = dir + "/" + instanceLockFile(kind, value);
    // Never through a link; the file stays, only its lock comes and goes.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return InstanceLock::Unavailable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return InstanceLock::Unavailable;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
    }
    instanceLocks_.push_back(fd.get());
    fd.release();
    return InstanceLock::Held;
}

void PosixPlatform::releaseInstanceLocks() {
    for (int fd : instanceLocks_) ::close(fd);  // closing the file ends its lock
    instanceLocks_.clear();
}

PosixPlatform::~PosixPlatform() { releaseInstanceLocks(); }

namespace {

// A held flock: closing the descriptor ends it.
class FlockHeld : public FileLock {
public:
    explicit FlockHeld(Fd fd) : fd_(std::move(fd)) {}

private:
    Fd fd_;
};

std::int64_t monotonicUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

HeldFileLock PosixPlatform::lockFile(const std::string& path, int waitMs) {
    // Read-only is enough for flock, and lets a file another user made be
    // locked where it may be read. O_NOFOLLOW: a link in its place fails
    // with ELOOP; O_NONBLOCK: a FIFO there cannot hang the open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return {};
    }
    // Tried at once, then every few milliseconds until the wait is over: a
    // blocking flock could not be bounded without a signal.
    const std::int64_t until = monotonicUs() + std::int64_t{waitMs > 0 ? waitMs : 0} * 1000;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return {};
        const std::int64_t left = until - monotonicUs();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return {FileLockState::Busy, nullptr};
        }
        const std::int64_t pause = left < 5000 ? left : 5000;
        timespec nap{0, static_cast<long>(pause) * 1000L};
        ::nanosleep(&nap, nullptr);
    }
    return {FileLockState::Held, std::make_unique<FlockHeld>(std::move(fd))};
}

std::string PosixPlatform::autostartFile() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = homeDirectory();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/autostart/karvath.desktop";
}

std::string PosixPlatform::desktopExecArgument(const std::string& path) {
    // Desktop Entry rules: an argument with a reserved character is quoted, and
    // inside the quotes " ` $ \ take a backslash. The string-value escaping comes
    // on top (a backslash is doubled again), and % is doubled as it starts field codes.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = path.empty() || path.find_first_of(reserved) != std::string::npos;
    std::string argument;
    for (char c : path) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    if (quote) argument = "\"" + argument + "\"";
    std::string value;
    for (char c : argument) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

bool PosixPlatform::registerAtLogon(const std::string& executablePath) {
    const std::string file = autostartFile();
    if (file.empty() || executablePath.empty()) return false;
    if (!makeDirectories(directoryOf(file))) return false;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Karvath\n"
        "Exec=" +
        desktopExecArgument(executablePath) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return replaceFile(file, entry);
}

void PosixPlatform::unregisterAtLogon() {
    const std::string file = autostartFile();
    if (!file.empty()) ::unlink(file.c_str());
}

void PosixPlatform::setEnvironmentDefault(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 0);
}
