#pragma once

#include <string>
#include <vector>

struct CleanupResult;

// The window's activity lines of a cleanup, written from what it found and
// did: each is the text that follows the time, two spaces and the database's
// name, with its own line end. `alert`: a line that needs a person (raised as
// an alert too when nobody looks at the window).
struct CleanupLine {
    std::string text;
    bool alert = false;
};
std::vector<CleanupLine> cleanupLines(const CleanupResult& cleanup);

// Why a cleanup stopped before its first statement; empty when it did not.
std::string cleanupStopReason(const CleanupResult& cleanup);
// Why its shrink did not run: the server's own message when it refused it.
std::string shrinkFailureText(const CleanupResult& cleanup);

// The amounts of the size and freed lines with their units, one per line, each
// ending "\r\n": below the first threshold a KB line, else an MB line, and at
// or above the second a further GB line. Local sizes are in KB (thresholds
// 1024 and 1048576), remote ones in catalogue MB (thresholds 1.024 and 1024).
std::vector<std::string> localSizeAmounts(float kilobytes);
std::vector<std::string> remoteSizeAmounts(float megabytes);
// Local: freed in KB. Remote: the catalogue measures before and after, in MB.
std::vector<std::string> localFreedAmounts(float freed);
std::vector<std::string> remoteFreedAmounts(float before, float after);
