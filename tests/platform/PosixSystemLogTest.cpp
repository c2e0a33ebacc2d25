// Warnings to syslog, through a socket of the test's own: never the machine's
// /dev/log.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Gbk.h"
#include "platform/PosixPlatform.h"

namespace {

namespace fs = std::filesystem;

// A unix socket bound in a private directory, as a syslog daemon binds /dev/log.
class SyslogSocket {
public:
    // The private directory from mkdtemp keeps the test away from the machine's /dev/log. Any
    // failed step returns early, leaving the socket unbound or fd_ at -1, so a later write fails
    // instead of going elsewhere.
    explicit SyslogSocket(int type) {
        std::string pattern = (fs::temp_directory_path() / "karvath-syslog-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        path_ = dir_ + "/log";
        fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // No terminator is copied here; the zero-initialised sockaddr_un supplies it.
        std::memcpy(a.sun_path, path_.c_str(), path_.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        // A stream socket must listen before the client's connect can succeed; the tests make one
        // connection each.
        if (type == SOCK_STREAM) ::listen(fd_, 1);
        // The five-second receive timeout makes a message that never comes fail the test instead
        // of hanging it.
        timeval wait{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~SyslogSocket() {
        if (fd_ >= 0) ::close(fd_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    const std::string& path() const { return path_; }

    std::string receiveDatagram() {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // A timeout or error makes recv return -1, which becomes an empty string, so EXPECT_EQ
        // fails with a readable difference.
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // Takes one connection and keeps reading until the writer closes it (recv returns 0) or the
    // timeout ends the loop. This collects the whole message, including its trailing zero byte.
    std::string receiveStream() {
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer < 0) return {};
        timeval wait{5, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        ::close(peer);
        return all;
    }

private:
    std::string dir_, path_;
    int fd_ = -1;
};

// The clock fixed, so the message can be compared whole.
class FixedClockPlatform : public PosixPlatform {
public:
    DateTime now() override {
        DateTime t;
        t.year = 2026;
        t.month = 12;
        t.day = 5;
        t.hour = 9;
        t.minute = 2;
        t.second = 3;
        return t;
    }
};

// kLine is GBK and ends in CRLF, which is what writeSystemLog is given; kUtf8 is the same text
// back in UTF-8 without the line end.
const std::string kLine = utf8ToGbk("2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库\r\n");
const std::string kUtf8 = "2026年12月5日9时2分3秒  销售库检测失败：无法连接数据库";

TEST(PosixSystemLog, TheMessageIsWhatSyslogWritesForAWarning) {
    DateTime t;
    t.month = 12;
    t.day = 5;
    t.hour = 9;
    t.minute = 2;
    t.second = 3;
    // 12 is user facility (1 × 8) plus warning severity 4. A single-digit day is padded with a
    // space to " 5", and the year never appears.
    EXPECT_EQ(PosixPlatform::syslogMessage(t, 4242, kLine),
              "<12>Dec  5 09:02:03 karvath[4242]: " + kUtf8);
    // In the second case the final CR LF is dropped, while the inner CR, LF and tab each become
    // one space: "a\r\nb\tc" gives "a  b c".
    t.day = 25;
    EXPECT_EQ(PosixPlatform::syslogMessage(t, 1, utf8ToGbk("a\r\nb\tc")),
              "<12>Dec 25 09:02:03 karvath[1]: a  b c");
}

TEST(PosixSystemLog, AWarningReachesTheDatagramSocket) {
    SyslogSocket daemon(SOCK_DGRAM);
    FixedClockPlatform os;
    os.setSyslogSocket(daemon.path());
    ASSERT_TRUE(os.writeSystemLog(kLine));
    EXPECT_EQ(daemon.receiveDatagram(),
              "<12>Dec  5 09:02:03 karvath[" + std::to_string(::getpid()) + "]: " + kUtf8);
}

TEST(PosixSystemLog, AStreamSocketGetsTheMessageEndedByAZeroByte) {
    SyslogSocket daemon(SOCK_STREAM);
    FixedClockPlatform os;
    os.setSyslogSocket(daemon.path());
    std::string received;
    // The join before the checks ensures `received` is fully written before it is read.
    std::thread reader([&] { received = daemon.receiveStream(); });
    const bool written = os.writeSystemLog(kLine);
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, "<12>Dec  5 09:02:03 karvath[" + std::to_string(::getpid()) +
                            "]: " + kUtf8 + std::string(1, '\0'));
}

TEST(PosixSystemLog, NoDaemonIsAFailureNotACrash) {
    FixedClockPlatform os;
    // Nothing is bound at this path, so the connect fails and the write reports false.
    os.setSyslogSocket((fs::temp_directory_path() / "karvath-no-such-socket").string());
    EXPECT_FALSE(os.writeSystemLog(kLine));
    os.setSyslogSocket(std::string(200, 'x'));  // longer than a socket path can be
    EXPECT_FALSE(os.writeSystemLog(kLine));
}

}  // namespace
