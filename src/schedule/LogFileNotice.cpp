#include "schedule/LogFileNotice.h"

#include "core/AppState.h"
#include "core/FileNotice.h"

std::string logFileNotice(const std::string& reason) { return fileNotice("log.txt", reason); }

std::string withoutLogFileNotices(const std::string& boxText) {
    return withoutFileNotices(boxText);
}

void noteLogFileUnwritable(Karvath& k, const std::string& reason) {
    // Once for a run of failed checks; after a write that worked, a new
    // failure is said again.
    noteFileUnwritable(k, k.state.logFileUnwritable, "log.txt", reason);
}
