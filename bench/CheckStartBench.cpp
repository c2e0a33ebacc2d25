// karvath-check's start against a bare ODBC program: the time from starting
// the process to the first byte that reaches a listener on 127.0.0.1 (the
// driver's PRELOGIN). The listener never answers; the program is ended once
// the byte is there. Medians of N runs each, the two programs taking turns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from spawning the program to the first byte it sends; -1 on failure.
double firstByte(int listener, const std::vector<std::string>& command) {
    std::vector<std::string> text = command;
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    double ms = -1;
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) {
        char byte = 0;
        if (::recv(connection, &byte, 1, 0) == 1)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ::close(connection);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    const std::string server = "127.0.0.1," + std::to_string(ntohs(address.sin_port));
    ::setenv("KARVATH_PASSWORD", "Karvath#2026", 1);
    ::setenv("TDSVER", "7.4", 0);
    char state[] = "/tmp/karvath-start-XXXXXX";
    if (::mkdtemp(state) == nullptr) return 1;
    std::vector<double> check, bare;
    for (int i = 0; i < runs; ++i) {
        check.push_back(firstByte(listener, {KARVATH_CHECK_PROGRAM, "--server", server, "--login",
                                             "sa", "--state-dir", state, "--timeout", "5"}));
        bare.push_back(firstByte(listener, {KARVATH_BARE_CONNECT_PROGRAM, server}));
    }
    std::system((std::string("rm -rf ") + state).c_str());
    const double c = median(check), b = median(bare);
    std::printf("start to first byte, median of %d: karvath-check %.2f ms, bare ODBC program %.2f ms, "
                "ratio %.2f\n",
                runs, c, b, b > 0 ? c / b : 0);
    return 0;
}
