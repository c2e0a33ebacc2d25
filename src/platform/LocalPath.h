#pragma once

#include <string_view>

// Which paths of a server's catalogue name a file on this machine's own disks.
// Only those are opened, looked up or asked for their volume: a network path
// (\\host\share\x.ldf) would make Windows log on to that host with the user's
// credentials, and a device path opens a device. Both decisions are plain text
// work, so each platform's rule can be tested on the other.

// Windows: a drive letter, a colon and a backslash (or slash), as "D:\Data\x.ldf",
// also behind the "\\?\" prefix; never a UNC path (\\host\share, \\?\UNC\...),
// a device path (\\.\..., \\?\ without a drive, \??\...), a path relative to a
// drive or to the current drive's root, a second colon (a stream), a control
// character, or a part named like a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$, with any extension). The path is UTF-8.
bool isLocalWindowsPath(std::string_view path);

// POSIX: an absolute path, without NUL bytes.
bool isLocalPosixPath(std::string_view path);
