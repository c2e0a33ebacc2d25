#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Unprivileged.h"
#include "platform/PosixPlatform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "karvath-platform-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static unsigned mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    PosixPlatform os;
    std::string dir;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

using Files = TempDir;

TEST_F(Files, ReplaceKeepsModeAndLeavesNoTempFile) {
    const std::string path = dir + "/a.ini";
    put(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(os.replaceFile(path, "new content"));
    EXPECT_EQ(content(path), "new content");
    EXPECT_EQ(mode(path), 0640u);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(os.replaceFile(path, std::string("bin\0ary", 7)));
    EXPECT_EQ(content(path), std::string("bin\0ary", 7));
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReplaceCreatesMissingFile) {
    const std::string path = dir + "/new.ini";
    ASSERT_TRUE(os.replaceFile(path, "x"));
    EXPECT_EQ(content(path), "x");
    EXPECT_EQ(mode(path), 0600u);  // private from its first byte (the password goes there)
    ASSERT_TRUE(os.replaceFile(path, ""));
    EXPECT_EQ(content(path), "");
}

TEST_F(Files, ReplaceFailsWithoutDamage) {
    const std::string sub = dir + "/sub";
    ASSERT_TRUE(fs::create_directory(sub));
    put(sub + "/inside", "keep");
    EXPECT_FALSE(os.replaceFile(sub, "x"));  // a directory where the file should be
    EXPECT_EQ(content(sub + "/inside"), "keep");
    EXPECT_FALSE(os.replaceFile(dir + "/missing/a.ini", "x"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReplaceInterruptedByFullDiskLeavesOldFile) {
    const std::string path = dir + "/a.ini";
    put(path, "old content");
    // A file size limit makes the write fail half way, as a full disk would.
    auto writeOverLimit = [&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 16;
        setrlimit(RLIMIT_FSIZE, &limit);
        return os.replaceFile(path, std::string(4096, 'n'));
    };
    EXPECT_EXIT(_exit(writeOverLimit() ? 1 : 0), testing::ExitedWithCode(0), "");
    EXPECT_EQ(content(path), "old content");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, WriteExclusiveCreatesTruncatesAndUnlocks) {
    const std::string path = dir + "/log.txt";
    ASSERT_TRUE(os.writeFileExclusive(path, "a long first content"));
    ASSERT_TRUE(os.writeFileExclusive(path, "short"));
    EXPECT_EQ(content(path), "short");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    EXPECT_FALSE(os.writeFileExclusive(dir + "/missing/log.txt", "x"));
    EXPECT_FALSE(os.writeFileExclusive(dir, "x"));
}

TEST_F(Files, WriteExclusiveWaitsForLockHolder) {
    const std::string path = dir + "/log.txt";
    put(path, "");
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        os.writeFileExclusive(path, "written");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    flock(fd, LOCK_UN);
    writer.join();
    close(fd);
    EXPECT_EQ(content(path), "written");
}

// The history's lock: one open of the lock file holds it at a time, another
// (another process, or another open in this one) waits its bound and is told
// it is busy; the file is made private, and a link in its place is refused.
TEST_F(Files, AFileLockIsHeldByOneOpenAtATimeAndWaitsItsBound) {
    const std::string path = dir + "/history.lock";
    HeldFileLock first = os.lockFile(path, 0);
    ASSERT_EQ(first.state, FileLockState::Held);
    ASSERT_NE(first.lock, nullptr);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(content(path), "");
    // The system's own lock: a plain flock of the file is refused too.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);

    const auto start = std::chrono::steady_clock::now();
    const HeldFileLock second = os.lockFile(path, 300);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(second.state, FileLockState::Busy);
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_FALSE(os.lastFileError().empty());

    // Let go, it is had at once; and a waiter gets it when the holder lets go.
    first.lock.reset();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flock(fd, LOCK_UN);
    });
    const HeldFileLock third = os.lockFile(path, 20000);
    release.join();
    EXPECT_EQ(third.state, FileLockState::Held);
    close(fd);

    // A link in its place is never followed nor replaced.
    put(dir + "/target", "kept");
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link.lock").c_str()), 0);
    EXPECT_EQ(os.lockFile(dir + "/link.lock", 0).state, FileLockState::Failed);
    EXPECT_EQ(content(dir + "/target"), "kept");
    EXPECT_EQ(os.lockFile(dir + "/missing/x.lock", 0).state, FileLockState::Failed);
    EXPECT_EQ(os.lockFile(dir, 0).state, FileLockState::Failed);
}

TEST_F(Files, SizesAndExistence) {
    const std::string big = dir + "/big.ldf";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);  // sparse: no disk used
    close(fd);
    EXPECT_EQ(os.fileSize(big).bytes, 3LL << 30);
    EXPECT_EQ(os.fileSize(big).lookup, FileLookup::Found);
    put(dir + "/empty", "");
    EXPECT_EQ(os.fileSize(dir + "/empty").bytes, 0);
    EXPECT_EQ(os.fileSize(dir + "/empty").lookup, FileLookup::Found);
    // No file there: nothing at the path, a file where a folder should be on
    // the way, or a folder in the file's place.
    for (const std::string& none :
         {dir + "/missing", dir + "/no/such.ldf", dir + "/empty/x.ldf", dir, std::string()}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(os.fileSize(none).bytes, -1);
        EXPECT_EQ(os.fileSize(none).lookup, FileLookup::Missing);
    }
    // Something is there that cannot be looked up: a loop of links.
    fs::create_symlink(dir + "/loop-b", dir + "/loop-a");
    fs::create_symlink(dir + "/loop-a", dir + "/loop-b");
    EXPECT_EQ(os.fileSize(dir + "/loop-a").lookup, FileLookup::Failed);
    EXPECT_EQ(os.fileSize(dir + "/loop-a").bytes, -1);
    EXPECT_TRUE(os.exists(big));
    EXPECT_TRUE(os.exists(dir));
    EXPECT_FALSE(os.exists(dir + "/missing"));
}

struct ErrnoCase {
    int error;
    FileLookup lookup;
};

class LookupOfErrno : public testing::TestWithParam<ErrnoCase> {};

TEST_P(LookupOfErrno, TellsMissingFromNotAllowed) {
    EXPECT_EQ(PosixPlatform::lookupOfErrno(GetParam().error), GetParam().lookup);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupOfErrno,
    testing::Values(ErrnoCase{ENOENT, FileLookup::Missing}, ErrnoCase{ENOTDIR, FileLookup::Missing},
                    ErrnoCase{EACCES, FileLookup::Denied}, ErrnoCase{EPERM, FileLookup::Denied},
                    ErrnoCase{ELOOP, FileLookup::Failed}, ErrnoCase{EIO, FileLookup::Failed},
                    ErrnoCase{ENAMETOOLONG, FileLookup::Failed},
                    ErrnoCase{EOVERFLOW, FileLookup::Failed}, ErrnoCase{0, FileLookup::Failed}));

// A server's data folder is its service account's alone (0700); Karvath runs
// as another user. Run as root, the test gives up root in a child process.
TEST_F(Files, AFileInAFolderOfAnotherUserIsDeniedNotMissing) {
    const std::optional<UnprivilegedUser> user = unprivilegedUser();
    if (!user) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string data = dir + "/data";
    const std::string open = dir + "/open";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    put(data + "/Shop_log.ldf", std::string(3000, 'x'));
    put(open + "/Shop_log.ldf", std::string(5000, 'x'));
    ASSERT_EQ(chmod((open + "/Shop_log.ldf").c_str(), 0600), 0);  // the size needs no read right

    const std::optional<std::string> seen = runAs(*user, [&] {
        PosixPlatform asUser;
        std::string out;
        for (const std::string& path : {data + "/Shop_log.ldf", data + "/missing.ldf",
                                        open + "/Shop_log.ldf", open + "/missing.ldf"}) {
            const FileSize size = asUser.fileSize(path);
            out += std::to_string(static_cast<int>(size.lookup)) + ":" +
                   std::to_string(size.bytes) + " ";
        }
        return out;
    });
    ASSERT_TRUE(seen.has_value());
    const auto text = [](FileLookup lookup, std::int64_t bytes) {
        return std::to_string(static_cast<int>(lookup)) + ":" + std::to_string(bytes) + " ";
    };
    // Inside the closed folder even a missing file cannot be told from a present one.
    EXPECT_EQ(*seen, text(FileLookup::Denied, -1) + text(FileLookup::Denied, -1) +
                         text(FileLookup::Found, 5000) + text(FileLookup::Missing, -1));
    // Root sees the file.
    EXPECT_EQ(os.fileSize(data + "/Shop_log.ldf").bytes, 3000);
}

// A file the user marked read-only; a link is not followed to its target's mark.
TEST_F(Files, ReadOnlyIsTheFilesOwnMark) {
    const std::string file = dir + "/f";
    put(file, "x");
    EXPECT_FALSE(os.isReadOnly(file));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_TRUE(os.isReadOnly(file));  // even for root, who could write it
    fs::create_symlink(file, dir + "/link");
    EXPECT_FALSE(os.isReadOnly(dir + "/link"));
    EXPECT_FALSE(os.isReadOnly(dir + "/missing"));
    EXPECT_FALSE(os.isReadOnly(dir));
}

TEST_F(Files, ReadRemoveRestrict) {
    const std::string path = dir + "/f";
    std::string bytes = "untouched";
    EXPECT_FALSE(os.readFile(path, bytes));
    EXPECT_FALSE(os.readFile(dir, bytes));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(os.readFile(dir + "/fifo", bytes));  // returns at once, no writer needed
    EXPECT_EQ(bytes, "untouched");
    const std::string binary("\x00\xFF\r\n\x80", 5);
    put(path, binary);
    ASSERT_TRUE(os.readFile(path, bytes));
    EXPECT_EQ(bytes, binary);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_TRUE(os.restrictToOwner(path));
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_TRUE(os.removeFile(path));
    EXPECT_FALSE(os.exists(path));
    EXPECT_FALSE(os.removeFile(path));
    EXPECT_FALSE(os.restrictToOwner(path));
}

TEST_F(Files, ReadsFilesWithoutStatedSize) {
    std::string bytes;
    ASSERT_TRUE(os.readFile("/proc/self/cmdline", bytes));
    EXPECT_FALSE(bytes.empty());
}

TEST_F(Files, AppendAddsToAFileThatIsThereOnly) {
    const std::string path = dir + "/h.csv";
    EXPECT_FALSE(os.appendFile(path, "x"));
    EXPECT_FALSE(fs::exists(path));
    put(path, "a\r\n");
    ASSERT_TRUE(os.appendFile(path, "b\r\n"));
    ASSERT_TRUE(os.appendFile(path, ""));
    EXPECT_EQ(content(path), "a\r\nb\r\n");
    EXPECT_FALSE(os.appendFile(dir, "x"));
}

TEST_F(Files, VolumeFreeBytesOfAFileAndItsFolder) {
    const std::string path = dir + "/l.ldf";
    put(path, "x");
    struct statvfs st {};
    ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
    const auto expected = static_cast<std::int64_t>(st.f_bavail) * st.f_frsize;
    // Other writers on the machine move the figure a little between the calls.
    EXPECT_NEAR(static_cast<double>(os.volumeFreeBytes(path)), static_cast<double>(expected),
                64.0 * 1024 * 1024);
    EXPECT_NEAR(static_cast<double>(os.volumeFreeBytes(dir)), static_cast<double>(expected),
                64.0 * 1024 * 1024);
    EXPECT_EQ(os.volumeFreeBytes(dir + "/missing/l.ldf"), -1);
}

TEST(PosixPlatform, MountPointOfAPath) {
    const std::string mounts =
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sdb1 /var/opt/mssql ext4 rw 0 0\n"
        "/dev/sdc1 /var/opt/mssql/data\\040x xfs rw 0 0\n"
        "tmpfs /var/opt/mssql/dat tmpfs rw 0 0\n"
        "garbage\n";
    struct Case {
        const char* path;
        const char* point;
    };
    for (const Case& c :
         {Case{"/var/opt/mssql/data/shop_log.ldf", "/var/opt/mssql"},
          Case{"/var/opt/mssql/data x/shop_log.ldf", "/var/opt/mssql/data x"},
          Case{"/var/opt/mssql", "/var/opt/mssql"}, Case{"/var/opt/mssqlx/l.ldf", "/"},
          Case{"/home/l.ldf", "/"}, Case{"relative/l.ldf", ""}})
        EXPECT_EQ(PosixPlatform::mountPointIn(mounts, c.path), c.point) << c.path;
}

TEST(PosixPlatform, NativePathIsUtf8) {
    PosixPlatform os;
    EXPECT_EQ(os.nativePath("D:\\\xCF\xFA\xCA\xDB\xBF\xE2\\log.ldf"),
              "D:\\\xE9\x94\x80\xE5\x94\xAE\xE5\xBA\x93\\log.ldf");
}

// Processes

class Processes : public TempDir {
protected:
    // Starts a copy of sleep under `name`; its /proc comm would be cut at 15 characters.
    pid_t startCopy(const std::string& name) {
        const std::string exe = dir + "/" + name;
        if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        return pid;
    }
    void TearDown() override {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        TempDir::TearDown();
    }
    // The process list catches up with a spawn or kill within moments.
    int countSettled(const std::string& name, int expected) {
        int count = os.countProcesses(name);
        for (int i = 0; i < 100 && count != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            count = os.countProcesses(name);
        }
        return count;
    }
    std::vector<pid_t> children;
};

TEST_F(Processes, CountsByFullExecutableName) {
    const std::string name = "karvath-sleeper-" + std::to_string(getpid());
    startCopy(name);
    EXPECT_EQ(countSettled(name, 1), 1);
    startCopy(name);
    EXPECT_EQ(countSettled(name, 2), 2);
    EXPECT_EQ(os.countProcesses(name.substr(0, 15)), 0);  // not the truncated comm
    EXPECT_EQ(os.countProcesses("KARVATH-SLEEPER-" + std::to_string(getpid())), 0);
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    children.clear();
    EXPECT_EQ(countSettled(name, 0), 0);
}

// On a server several administrators log on: another user's copies are theirs.
TEST_F(Processes, CountsOnlyThisUsersProcesses) {
    const std::optional<UnprivilegedUser> user = unprivilegedUser();
    if (!user) GTEST_SKIP() << "needs root to act as another user";
    const std::string name = "karvath-sleeper-" + std::to_string(getpid());
    startCopy(name);
    ASSERT_EQ(countSettled(name, 1), 1);
    const std::optional<std::string> seen =
        runAs(*user, [&] { return std::to_string(PosixPlatform().countProcesses(name)); });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "0");
}

TEST_F(Processes, CountsItself) {
    const std::string self = fs::path(os.executablePath()).filename().string();
    EXPECT_GE(os.countProcesses(self), 1);
    EXPECT_EQ(os.countProcesses("no-such-program-" + std::to_string(getpid())), 0);
}

TEST_F(Processes, FallsBackToCommandLine) {
    // A process list of our own making: 101 has only a command line, 102 an exe
    // link to a replaced binary, 103 nothing readable, and "self" is no process.
    fs::create_directories(dir + "/101");
    put(dir + "/101/cmdline", std::string("/usr/bin/karvath\0-x\0", 20));
    fs::create_directories(dir + "/102");
    fs::create_symlink("/opt/k/karvath (deleted)", dir + "/102/exe");
    fs::create_directories(dir + "/103");
    fs::create_directories(dir + "/self");
    put(dir + "/self/cmdline", std::string("karvath\0", 8));
    EXPECT_EQ(PosixPlatform::countProcessesIn(dir, "karvath"), 2);
    EXPECT_EQ(PosixPlatform::countProcessesIn(dir, ""), 0);
    EXPECT_EQ(PosixPlatform::countProcessesIn(dir + "/missing", "karvath"), 0);
}

// Names and places

class NamedHost : public PosixPlatform {
public:
    explicit NamedHost(std::string name) : name_(std::move(name)) {}
    std::string hostName() override { return name_; }

private:
    std::string name_;
};

TEST(PosixPlatform, ComputerNameIsHostNameUpToFifteenCharacters) {
    EXPECT_EQ(NamedHost("pc01").computerName(), "pc01");
    EXPECT_EQ(NamedHost("exactly15-chars").computerName(), "exactly15-chars");
    EXPECT_EQ(NamedHost("sixteen-chars-xx").computerName(), "");
    EXPECT_EQ(NamedHost("").computerName(), "");
    PosixPlatform os;
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(os.hostName(), name);
}

TEST(PosixPlatform, FirstIPv4OfOwnName) {
    // resolved from the hosts file; no traffic leaves the machine
    EXPECT_EQ(PosixPlatform::firstIPv4Of("localhost"), "127.0.0.1");
    EXPECT_EQ(NamedHost("localhost").firstIPv4(), "127.0.0.1");
    EXPECT_EQ(NamedHost("").firstIPv4(), "");
    EXPECT_EQ(PosixPlatform::firstIPv4Of(""), "");
}

TEST_F(Files, TempDirectoryIsPrivateToTheUser) {
    const std::string own = dir + "/karvath-" + std::to_string(geteuid());
    {
        // The runtime directory, when it is a directory of the user's own.
        ScopedEnv run("XDG_RUNTIME_DIR", dir.c_str());
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(os.tempDirectory(), dir + "/");
    }
    ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
    for (const std::string& tmp : {dir, dir + "/"}) {
        SCOPED_TRACE(tmp);
        ScopedEnv env("TMPDIR", tmp.c_str());
        EXPECT_EQ(os.tempDirectory(), own + "/");
        EXPECT_EQ(mode(own), 0700u);
    }
    ScopedEnv env("TMPDIR", dir.c_str());
    {
        // A runtime directory that is a link, or not there, is not taken.
        ASSERT_EQ(symlink(dir.c_str(), (dir + "/run").c_str()), 0);
        ScopedEnv link("XDG_RUNTIME_DIR", (dir + "/run").c_str());
        EXPECT_EQ(os.tempDirectory(), own + "/");
        ScopedEnv missing("XDG_RUNTIME_DIR", (dir + "/none").c_str());
        EXPECT_EQ(os.tempDirectory(), own + "/");
    }
    // A folder of the user's own left open to others is closed again.
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(os.tempDirectory(), own + "/");
    EXPECT_EQ(mode(own), 0700u);
    // A link planted in its place is not followed: no directory at all.
    fs::remove(own);
    ASSERT_TRUE(fs::create_directory(dir + "/elsewhere"));
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), own.c_str()), 0);
    EXPECT_EQ(os.tempDirectory(), "");
    // No TMPDIR: under /tmp.
    ScopedEnv none("TMPDIR", nullptr);
    EXPECT_EQ(os.tempDirectory(), "/tmp/karvath-" + std::to_string(geteuid()) + "/");
}

TEST_F(Files, PrivateFileIsNewOwnerOnlyAndNeverWrittenThroughALink) {
    const std::string path = dir + "/~sqlsrv.dsn";
    ASSERT_TRUE(os.createPrivateFile(path, "first"));
    EXPECT_EQ(content(path), "first");
    EXPECT_EQ(mode(path), 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(os.createPrivateFile(path, "second"));  // a stale file is replaced
    EXPECT_EQ(content(path), "second");
    EXPECT_EQ(mode(path), 0600u);
    fs::remove(path);
    put(dir + "/victim", "precious");
    ASSERT_EQ(symlink((dir + "/victim").c_str(), path.c_str()), 0);
    ASSERT_TRUE(os.createPrivateFile(path, "third"));
    EXPECT_EQ(content(dir + "/victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(content(path), "third");
    EXPECT_FALSE(os.createPrivateFile(dir + "/missing/x", "x"));
    // Something that cannot be removed in its place: the call fails.
    ASSERT_TRUE(fs::create_directory(dir + "/sub"));
    EXPECT_FALSE(os.createPrivateFile(dir + "/sub", "x"));
    EXPECT_TRUE(fs::is_directory(dir + "/sub"));
}

// A link planted where a file beside the executable goes: the no-follow
// writes refuse it, and neither the link nor its target changes; a plain file
// is written as by appendFile and replaceFile.
TEST_F(Files, NoFollowWritesRefuseALinkAndLeaveItsTargetAlone) {
    const std::string path = dir + "/history.csv";
    put(dir + "/victim", "precious");
    ASSERT_EQ(symlink((dir + "/victim").c_str(), path.c_str()), 0);
    errno = 0;
    EXPECT_FALSE(os.appendFileNoFollow(path, "appended"));
    EXPECT_FALSE(os.lastFileError().empty());
    EXPECT_FALSE(os.replaceFileNoFollow(path, "replaced"));
    EXPECT_FALSE(os.lastFileError().empty());
    EXPECT_EQ(content(dir + "/victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(path));
    // A dangling link: nothing is made where it points.
    ASSERT_EQ(symlink((dir + "/planted").c_str(), (dir + "/dangling").c_str()), 0);
    EXPECT_FALSE(os.replaceFileNoFollow(dir + "/dangling", "x"));
    EXPECT_FALSE(os.appendFileNoFollow(dir + "/dangling", "x"));
    EXPECT_FALSE(fs::exists(dir + "/planted"));

    const std::string plain = dir + "/plain.csv";
    EXPECT_FALSE(os.appendFileNoFollow(plain, "x"));  // appending needs a file
    ASSERT_TRUE(os.replaceFileNoFollow(plain, "one\n"));
    ASSERT_TRUE(os.appendFileNoFollow(plain, "two\n"));
    EXPECT_EQ(content(plain), "one\ntwo\n");
    ASSERT_TRUE(fs::create_directory(dir + "/sub"));
    EXPECT_FALSE(os.appendFileNoFollow(dir + "/sub", "x"));
}

// A file read in pieces from an offset: every byte once, in order, and the
// reader may stop early.
TEST_F(Files, ReadFromAnOffsetInPieces) {
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i) big += std::to_string(i) + ",";
    put(dir + "/big", big);
    for (std::int64_t from : {std::int64_t{0}, std::int64_t{5}, std::int64_t(big.size() - 3),
                              std::int64_t(big.size()), std::int64_t(big.size() + 9)}) {
        std::string read;
        int pieces = 0;
        ASSERT_TRUE(os.readFileFrom(dir + "/big", from, [&](std::string_view piece) {
            EXPECT_LE(piece.size(), std::size_t{1} << 20);
            read += piece;
            ++pieces;
            return true;
        }));
        EXPECT_EQ(read, from < std::int64_t(big.size()) ? big.substr(from) : "") << from;
    }
    int pieces = 0;
    ASSERT_TRUE(os.readFileFrom(dir + "/big", 0, [&](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
    EXPECT_FALSE(os.readFileFrom(dir + "/missing", 0, [](std::string_view) { return true; }));
    ASSERT_TRUE(fs::create_directory(dir + "/sub"));
    EXPECT_FALSE(os.readFileFrom(dir + "/sub", 0, [](std::string_view) { return true; }));
}

TEST(PosixPlatform, ExecutablePathIsThisTest) {
    PosixPlatform os;
    const std::string path = os.executablePath();
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(fs::path(path).filename(), "karvath_platform_tests");
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

// Day of the week from the date, 1 = Sunday (Zeller's congruence).
int weekdayOf(int year, int month, int day) {
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    const int h = (day + 13 * (month + 1) / 5 + year % 100 + year % 100 / 4 + year / 100 / 4 +
                   5 * (year / 100)) %
                  7;  // 0 = Saturday
    return (h + 6) % 7 + 1;
}

TEST(PosixPlatform, NowIsLocalTimeWithSundayFirst) {
    ASSERT_EQ(weekdayOf(2021, 3, 15), 2);  // a Monday
    ASSERT_EQ(weekdayOf(2023, 1, 1), 1);   // a Sunday
    PosixPlatform os;
    bool compared = false;
    {
        // Eight hours east of UTC (a POSIX zone, no time zone data needed): a
        // clock read in UTC, or an hour off, cannot match.
        ScopedEnv zone("TZ", "CST-8");
        tzset();
        // The local time read just before and just after the call, until both
        // fall in the same second: then every field must be that second's.
        for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
            const std::time_t before = std::time(nullptr);
            const DateTime t = os.now();
            if (std::time(nullptr) != before) continue;
            compared = true;
            std::tm local{};
            localtime_r(&before, &local);
            EXPECT_EQ(t.year, local.tm_year + 1900);
            EXPECT_EQ(t.month, local.tm_mon + 1);
            EXPECT_EQ(t.day, local.tm_mday);
            EXPECT_EQ(t.hour, local.tm_hour);
            EXPECT_EQ(t.minute, local.tm_min);
            EXPECT_EQ(t.second, local.tm_sec);
            EXPECT_EQ(t.dayOfWeek, local.tm_wday + 1);
            EXPECT_EQ(t.dayOfWeek, weekdayOf(t.year, t.month, t.day));
            std::tm utc{};
            gmtime_r(&before, &utc);
            EXPECT_EQ((t.hour - utc.tm_hour + 24) % 24, 8);
        }
    }
    tzset();
    EXPECT_TRUE(compared) << "the clock never stayed within one second around the call";
}

// Start at logon

class Autostart : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        env.emplace("XDG_CONFIG_HOME", (dir + "/config").c_str());
        entry = dir + "/config/autostart/karvath.desktop";
    }
    void TearDown() override {
        env.reset();
        TempDir::TearDown();
    }
    std::string execLine() {
        const std::string text = content(entry);
        const std::size_t at = text.find("\nExec=");
        if (at == std::string::npos) return "";
        return text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    }
    std::optional<ScopedEnv> env;
    std::string entry;
};

TEST_F(Autostart, RegisterCreatesOverwritesAndRemoves) {
    EXPECT_EQ(PosixPlatform::autostartFile(), entry);
    ASSERT_TRUE(os.registerAtLogon("/opt/karvath/karvath"));
    EXPECT_EQ(content(entry).rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(content(entry).find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(execLine(), "/opt/karvath/karvath");
    ASSERT_TRUE(os.registerAtLogon("/home/u/other/karvath2"));
    EXPECT_EQ(execLine(), "/home/u/other/karvath2");
    os.unregisterAtLogon();
    EXPECT_FALSE(fs::exists(entry));
    os.unregisterAtLogon();  // absent: no error
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Autostart, ExecArgumentIsQuotedWhenNeeded) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/karvath/karvath", "/opt/karvath/karvath"},
        {"/opt/my apps/karvath", "\"/opt/my apps/karvath\""},
        {"/opt/a$b\\c", "\"/opt/a\\\\$b\\\\\\\\c\""},
        {"/opt/say \"hi\"/k", "\"/opt/say \\\\\"hi\\\\\"/k\""},
        {"/opt/100%/k", "/opt/100%%/k"},
        {"/opt/中文/karvath", "/opt/中文/karvath"},
    };
    for (const auto& [path, exec] : cases) {
        EXPECT_EQ(PosixPlatform::desktopExecArgument(path), exec) << path;
        ASSERT_TRUE(os.registerAtLogon(path));
        EXPECT_EQ(execLine(), exec) << path;
    }
}

TEST_F(Autostart, DefaultsToHomeConfig) {
    ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", dir.c_str());
    ASSERT_TRUE(os.registerAtLogon("/opt/karvath/karvath"));
    EXPECT_TRUE(fs::exists(dir + "/.config/autostart/karvath.desktop"));
    os.unregisterAtLogon();
    EXPECT_FALSE(fs::exists(dir + "/.config/autostart/karvath.desktop"));
}

TEST_F(Autostart, FailsWhenFolderCannotBeMade) {
    put(dir + "/config", "a file where the folder should be");
    EXPECT_FALSE(os.registerAtLogon("/opt/karvath/karvath"));
    EXPECT_EQ(content(dir + "/config"), "a file where the folder should be");
}

}  // namespace
