// Warnings for the system log: a datagram to the syslog socket, written as
// syslog(3) writes it, so that journald, rsyslog and syslog-ng all take it.
// Not syslog(3) itself: a test must be able to point it at a socket of its own.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Gbk.h"
#include "platform/PosixPlatform.h"

namespace {

constexpr int kUserWarning = 1 * 8 + 4;  // LOG_USER | LOG_WARNING

// One line: line ends and other control characters become blanks, trailing
// ones go.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class Socket {
public:
    explicit Socket(int type) : fd_(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string PosixPlatform::syslogMessage(const DateTime& time, long pid,
                                         const std::string& gbkText) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    char head[64];
    std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d karvath[%ld]: ", kUserWarning,
                  kMonths[month - 1], time.day, time.hour, time.minute, time.second, pid);
    return head + gbkToUtf8(oneLine(gbkText));
}

bool PosixPlatform::writeSystemLog(const std::string& text) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (syslogSocket_.empty() || syslogSocket_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, syslogSocket_.data(), syslogSocket_.size());
    const auto* to = reinterpret_cast<const sockaddr*>(&address);
    const std::string message = syslogMessage(now(), static_cast<long>(::getpid()), text);

    Socket datagram(SOCK_DGRAM);
    if (datagram.fd() < 0) return false;
    if (::sendto(datagram.fd(), message.data(), message.size(), MSG_NOSIGNAL, to, sizeof address) ==
        static_cast<ssize_t>(message.size()))
        return true;
    if (errno != EPROTOTYPE) return false;
    // A stream socket (some syslog daemons): one message ended by a zero byte.
    Socket stream(SOCK_STREAM);
    if (stream.fd() < 0 || ::connect(stream.fd(), to, sizeof address) != 0) return false;
    const std::string framed = message + '\0';
    return ::send(stream.fd(), framed.data(), framed.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(framed.size());
}
