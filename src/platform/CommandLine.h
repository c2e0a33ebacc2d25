#pragma once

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
