#pragma once

#include <memory>
#include <string>
#include <vector>

class Platform;
class SessionMaker;

// karvath-check: reads its arguments, the servers and their passwords, runs
// the check and writes it in the asked format. Everything it would print is
// returned (UTF-8); the entry point writes it.
struct CommandOutput {
    int exitCode = 3;
    std::string out;  // standard output
    std::string err;  // standard error
    // A server's thread is still held by the driver: end the process at once
    // after writing, without returning from the caller of runCheckCommand.
    bool abandoned = false;
};

// `args` without the program's name, UTF-8. `executableDir` is the state
// folder when neither --state-dir nor $STATE_DIRECTORY names one.
CommandOutput runCheckCommand(const std::vector<std::string>& args, Platform& os,
                              SessionMaker& maker, const std::string& executableDir);

// The sessions of the real program: ODBC, each with a DSN file of its own.
std::unique_ptr<SessionMaker> odbcSessions(Platform& os);
