#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

// The platform on Linux and other POSIX systems.
//
// hostName() is the raw gethostname() result, however long; callers that need
// the 15-character rule apply it. computerName() stands in for the NetBIOS
// computer name: the host name as it is, or empty when it has more than 15
// characters. "Hidden" is owner-only permissions (0600). The temporary
// directory is the user's private one (see privateTempDirectory). Start at logon is an
// XDG autostart entry, $XDG_CONFIG_HOME/autostart/karvath.desktop (default
// ~/.config/autostart). Every method is virtual, so tests may replace names.
class PosixPlatform : public Platform {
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
    // To the syslog socket, as syslog(3) writes: ident "karvath", LOG_USER,
    // LOG_WARNING, the text in UTF-8.
    bool writeSystemLog(const std::string& text) override;

    // Where the system log's datagrams go: /dev/log unless a test points the
    // platform at a socket of its own.
    void setSyslogSocket(std::string path) { syslogSocket_ = std::move(path); }
    // One syslog datagram: "<12>Dec  5 09:02:03 karvath[pid]: text".
    static std::string syslogMessage(const DateTime& time, long pid, const std::string& gbkText);

    // The pieces behind the methods above, open to tests.
    static std::string firstIPv4Of(const std::string& name);  // empty when it does not resolve
    static FileLookup lookupOfErrno(int error);  // what a failed stat() with this errno means
    // The processes under procDirectory owned by this user with that name.
    static int countProcessesIn(const std::string& procDirectory, const std::string& name);
    // Where the single-instance locks live: $XDG_RUNTIME_DIR when it is set and
    // a directory of this user's own, else /run/user/<uid> when it is one,
    // else /tmp/karvath-<uid>, made 0700 and checked to be this user's own.
    // Empty when none is.
    static std::string instanceLockDirectory();
    // The lock file's name in that directory: "karvath-" and 16 hex digits
    // of a hash of the kind and the value (a folder as realpath gives it).
    static std::string instanceLockFile(InstanceLockKind kind, const std::string& value);
    static std::string autostartFile();
    // The mount point holding the path, from the text of /proc/self/mounts
    // (its octal escapes undone): the longest that is the path or a folder
    // above it. Empty when none is.
    static std::string mountPointIn(const std::string& mounts,
                                    const std::string& path);  // full path of the desktop entry
    static std::string desktopExecArgument(const std::string& path);  // quoted and escaped
    // $XDG_RUNTIME_DIR when it is set and a directory of this user's own;
    // otherwise "karvath-<uid>" under $TMPDIR (or /tmp), made 0700 and checked
    // to be a real directory of this user's own. Empty when neither is.
    static std::string privateTempDirectory();

    PosixPlatform() = default;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;
    ~PosixPlatform() override;

private:
    std::string syslogSocket_ = "/dev/log";
    std::vector<int> instanceLocks_;  // open lock files, each locked
};
