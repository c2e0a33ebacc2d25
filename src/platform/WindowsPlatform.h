#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

// The platform on Windows, with the W functions only. Paths at this interface
// are UTF-8 like on Linux and become UTF-16 here, so file names with Chinese
// characters work whatever the system's code page.
//
// computerName() is GetComputerNameW's NetBIOS name in GBK, empty when it has
// more than 15 characters. "Restricted to its owner" is the hidden attribute,
// set alone. Start at logon is the string value "Karvath.exe" of the current
// user's Run key. Every method is virtual, so tests may replace names.
class WindowsPlatform : public Platform {
public:
    DateTime now() override;

    bool exists(const std::string& path) override;
    FileSize fileSize(const std::string& path) override;
    bool readFile(const std::string& path, std::string& bytes) override;
    bool replaceFile(const std::string& path, const std::string& bytes) override;
    bool appendFile(const std::string& path, const std::string& bytes) override;
    bool appendFileNoFollow(const std::string& path, const std::string& bytes) override;
    bool replaceFileNoFollow(const std::string& path, const std::string& bytes) override;
    bool readFileFrom(const std::string& path, std::int64_t from,
                      const std::function<bool(std::string_view)>& piece) override;
    bool isReadOnly(const std::string& path) override;
    bool writeFileExclusive(const std::string& path, const std::string& bytes) override;
    bool removeFile(const std::string& path) override;
    bool createPrivateFile(const std::string& path, const std::string& bytes) override;
    bool restrictToOwner(const std::string& path) override;
    std::string lastFileError() override;
    std::int64_t volumeFreeBytes(const std::string& path) override;
    std::string nativePath(const std::string& gbkPath) override;
    bool isLocalDiskPath(const std::string& path) override;

    int countProcesses(const std::string& executableName) override;
    InstanceLock holdInstanceLock(InstanceLockKind kind, const std::string& value) override;
    void releaseInstanceLocks() override;
    HeldFileLock lockFile(const std::string& path, int waitMs) override;

    std::string hostName() override;
    std::string firstIPv4() override;
    std::string computerName() override;
    std::string tempDirectory() override;
    std::string executablePath() override;

    void setEnvironmentDefault(const std::string& name, const std::string& value) override;
    bool registerAtLogon(const std::string& executablePath) override;
    void unregisterAtLogon() override;
    // A warning event of the source "Karvath" in the Application event log,
    // message 1 of the program's own message table ("%1": the text itself).
    // Registers the source first, once per run, when allowed.
    bool writeSystemLog(const std::string& text) override;

    // The pieces behind the methods above, open to tests.
    static std::string firstIPv4Of(const std::string& name);  // empty when it does not resolve
    // What a failed lookup with this GetLastError() code means.
    static FileLookup lookupOfError(unsigned long error);
    // The Run key below HKEY_CURRENT_USER and the value's name.
    static std::wstring runKey();
    static std::wstring runValueName();
    // The Run value's data: the path, in double quotes when it holds a blank
    // (unquoted, Windows would try C:\Program.exe for C:\Program Files\k.exe).
    static std::wstring runCommand(const std::string& executablePath);
    // The name the W functions are given for a path: past MAX_PATH its
    // extended form (\\?\), made full and with backslashes only.
    static std::wstring fileName(const std::string& path);
    // Writes the new content beside the file; stops before the rename when
    // `rename` is false (a crash at that point), leaving the temporary file.
    // The event source's key below HKEY_LOCAL_MACHINE.
    static std::wstring eventSourceKey();
    // The message of every event: "%1", in karvath.exe's message table.
    static constexpr unsigned long kAlertEventId = 1;
    // Points the event source at this executable's message table. Needs
    // administrator rights; false without them (the events are written anyway,
    // shown without their text's message file).
    static bool registerEventSource();
    bool replaceFileSteps(const std::string& path, const std::string& bytes, bool rename,
                          std::string* tempPath = nullptr);

    // The single-instance mutex's name: "Local\Karvath-", the user's SID,
    // "-" and 16 hex digits of a hash of the kind and the value (a folder as
    // its full, long name in capitals, since Windows' file names ignore case).
    // Empty when the user's SID cannot be had.
    static std::wstring instanceLockName(InstanceLockKind kind, const std::string& value);

    WindowsPlatform() = default;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;
    ~WindowsPlatform() override;

private:
    bool eventSourceTried_ = false;
    std::vector<void*> instanceLocks_;  // mutex handles
};
