#pragma once

#include <string>
#include <vector>

// The stand-in program, a Linux process, started from a Windows test running
// under Wine: Wine runs a non-Windows executable as a plain Unix process. It
// listens on 127.0.0.1 on an ephemeral port, and stops when this goes out of
// scope, or by itself after five minutes should the test process die.
//
// Wine hands such a process none of the test's handles, so everything goes
// through files in a directory of its own under /tmp: the state file it
// serves, the port it prints, its event log, and the file that tells it to stop.
class StandinProgram {
public:
    // stateIni: the stand-in's state file (UTF-8). The program is the one
    // named by KARVATH_STANDIN.
    explicit StandinProgram(const std::string& stateIni = "");
    ~StandinProgram();
    StandinProgram(const StandinProgram&) = delete;
    StandinProgram& operator=(const StandinProgram&) = delete;

    int port() const { return port_; }
    const std::string& error() const { return error_; }  // why it did not start
    std::string serverText() const;                      // "127.0.0.1,<port>"

    // One LOGIN line of the event log, its fields unescaped (UTF-8).
    struct Login {
        std::string user, password, workstation, database;
        bool accepted = false;
    };
    std::vector<Login> logins() const;
    std::vector<std::string> statements() const;  // SQL lines, in order

private:
    std::vector<std::vector<std::string>> events(const std::string& kind) const;

    std::string unixDir_;      // /tmp/karvath-standin-…
    std::wstring windowsDir_;  // the same through Wine's Z: drive
    int port_ = 0;
    std::string error_;
};
