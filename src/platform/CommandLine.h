#pragma once

#include <memory>
#include <optional>
#include <string>

class Platform;

// What a command-line program needs of the system beyond Platform. Texts are
// UTF-8; paths as Platform takes them.

// The value of an environment variable; empty when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

// The file's permission bits (POSIX mode & 07777); -1 when the file cannot be
// looked at, and on Windows, which has no such bits.
int filePermissionBits(const std::string& path);

// Replaces the file with the bytes through a temporary file in the same folder
// renamed over it, so a reader never sees half a file; the file is readable by
// everyone (mode 0644 on POSIX) for the collectors that run as other users.
// The temporary file is removed when anything fails.
bool publishFile(Platform& os, const std::string& path, const std::string& bytes);

// Writes UTF-8 text to standard output (1) or standard error (2): on Windows
// through the console's own wide function when the stream is a console (so
// Chinese reads right whatever its code page), as the UTF-8 bytes otherwise.
void writeStandard(int stream, const std::string& utf8);

// Requests to end the program, held for as long as this lives: SIGTERM,
// SIGINT and SIGHUP on POSIX; on Windows the console's Ctrl+C, Ctrl+Break,
// close, logoff and shutdown (the last three only for the few seconds the
// system waits). They are noted, not acted on, so that a cleanup under way
// puts its database's recovery model back before the program ends; once this
// is gone they act as before. One at a time.
class EndRequestsHeld {
public:
    EndRequestsHeld();
    ~EndRequestsHeld();
    EndRequestsHeld(const EndRequestsHeld&) = delete;
    EndRequestsHeld& operator=(const EndRequestsHeld&) = delete;

    // Whether a request to end has come since this was made.
    bool requested();

private:
    struct Held;
    std::unique_ptr<Held> held_;
};
