#pragma once

// Runs part of a test as an ordinary user: the tests run as root, for whom
// every file is readable, while Karvath on a server runs as a user who may
// not look into the database's data folder.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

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

// Runs `body` in a child process that has given up root for `user` for good,
// and returns what the body returned. The child ends right after the body,
// without running anything else of the test. nullopt when the child could not
// drop its rights or did not end normally.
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
        const std::string out = body();
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(channel[1], out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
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
