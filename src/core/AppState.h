#pragma once

#include <string>
#include <vector>

// The program's one record, alive for the whole run and empty at start.
// Every text is GBK bytes.
struct AppState {
    std::string connectResult;     // "连接成功" or "连接失败", written by the connect workflow only
    std::string serverAddress;     // trimmed login of the last connect attempt that passed validation
    std::string userName;
    std::string password;
    std::string logFilePath;       // working storage of the log-status listings and measurements
    std::string logFileName;
    std::string selectedDatabase;  // the database chosen in 组合框_库名
    // The activity box says that log.txt cannot be written, for the failure
    // going on now; cleared by the next write that works.
    bool logFileUnwritable = false;
    // Likewise for the settings file.
    bool settingsUnwritable = false;
    // How much of the activity box's text (its notices left out) log.txt
    // holds already: the next save appends only what follows.
    std::size_t logFileWritten = 0;
    // The database of each row of 超级列表框1, as the last listing filled it.
    std::vector<std::string> listedDatabases;
    // Databases whose names, as the server sent them, the program's character
    // set cannot hold, as the last listing and chooser filling found them.
    std::vector<std::string> unwritableDatabases;
    // The activity box says that an answer of the server was cut at the
    // session's bounds; cleared by the next reading that came whole.
    bool cutAnswersNoted = false;

    void release() { *this = AppState{}; }
};
