#pragma once

// Runs part of a test as an ordinary user: the tests run as root, for whom
// every file is readable, while Karvath on a server runs as a user who may
// not look into the database's data folder.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct UnprivilegedUser {
    uid_t uid;
    gid_t gid;
};

// The system's "nobody"; nullopt when this process is not root (it could not
// become another user) or there is no such user.
inline std::optional<UnprivilegedUser> unprivilegedUser() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) return std::nullopt;
    return UnprivilegedUser{pw->pw_uid, pw->pw_gid};
}

// In a child: writes its answer whole to the parent's pipe and ends at once,
// running nothing else of the test (exit code 4 when the write fails).
[[noreturn]] inline void answerAndExit(int fd, const std::string& out) {
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(4);
        done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

// In the parent: everything the child wrote to the pipe, once it has ended
// normally; nullopt otherwise.
inline std::optional<std::string> answerOf(pid_t child, const int (&channel)[2]) {
    ::close(channel[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Runs `body` in a forked child process that has given up root for `user` for good,
// and returns what the body returned. The child ends right after the body,
// without running anything else of the test. nullopt when the child could not
// drop its rights or did not end normally. Only for a test process that runs
// no other thread: see runTestAs.
inline std::optional<std::string> runAs(const UnprivilegedUser& user,
                                        const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 &&
                             ::setuid(user.uid) == 0 && ::setuid(0) != 0;
        if (!dropped) ::_exit(3);
        answerAndExit(channel[1], body());
    }
    return answerOf(child, channel);
}

// Runs this test program anew as `user`, from a copy of it at `program` (a
// place that user may execute), with only the test `testName` and with
// `environment` added to this process's own (a "NAME" alone removes NAME).
// The new process finds KARVATH_CHILD_OUTPUT set to a descriptor to write its
// answer to; this returns that answer, or nullopt when the child could not
// drop its rights, start or end normally.
//
// A fresh program, not a bare fork: a test process runs other threads (the
// stand-in's), and a forked copy of it may find their locks (the allocator's)
// held for ever. Between the fork and the exec the child makes system calls
// only.
inline std::optional<std::string> runTestAs(
    const UnprivilegedUser& user, const std::string& program, const std::string& testName,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    {
        std::error_code error;
        std::filesystem::copy_file("/proc/self/exe", program,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error || ::chmod(program.c_str(), 0755) != 0) return std::nullopt;
    }
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;

    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "KARVATH_CHILD_OUTPUT";
        for (const auto& [n, v] : environment) replaced = replaced || n == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [n, v] : environment)
        if (!v.empty()) env.push_back(n + "=" + v);
    env.push_back("KARVATH_CHILD_OUTPUT=" + std::to_string(channel[1]));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + testName;
    std::string path = program;
    char* argv[] = {path.data(), filter.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 &&
                             ::setuid(user.uid) == 0 && ::setuid(0) != 0;
        if (!dropped) ::_exit(3);
        ::execve(argv[0], argv, envp.data());
        ::_exit(5);
    }
    return answerOf(child, channel);
}

// In the program runTestAs started: writes the answer for the parent and ends
// the process at once. False when this is not such a program.
inline bool answerParent(const std::function<std::string()>& body) {
    const char* descriptor = std::getenv("KARVATH_CHILD_OUTPUT");
    if (!descriptor) return false;
    const int fd = std::atoi(descriptor);
    answerAndExit(fd, body());
}
