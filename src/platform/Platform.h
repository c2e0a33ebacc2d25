#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/DateTime.h"

// What looking a file up found. "Missing" is no file at the path (nothing
// there, a folder on the way missing, or a folder in its place); "Denied" is a
// file the user may not look at; "Failed" any other error.
enum class FileLookup { Found, Missing, Denied, Failed };

// What asking for a single-instance lock found: this process holds it now, a
// process of the same user holds it already, or no lock could be made.
enum class InstanceLock { Held, HeldElsewhere, Unavailable };

// What a single-instance lock is named after: the executable's folder (every
// spelling of the same folder names one lock) or its exact file name.
enum class InstanceLockKind { Folder, Name };

// What asking for a file lock found: this open of the lock file holds it now,
// another holder kept it for the whole wait, or no lock could be made (the
// file cannot be created or opened, a link is in its place).
enum class FileLockState { Held, Busy, Failed };

// An exclusive lock on a lock file; let go when this is destroyed (or the
// process ends, by a crash too).
class FileLock {
public:
    virtual ~FileLock() = default;
};

struct HeldFileLock {
    FileLockState state = FileLockState::Failed;
    std::unique_ptr<FileLock> lock;  // set when Held
};

struct FileSize {
    FileLookup lookup = FileLookup::Missing;
    std::int64_t bytes = -1;  // -1 unless found
};

// The only door to the operating system. Paths are UTF-8 (on Linux the file
// system's own encoding; on Windows converted to UTF-16 for the W functions);
// file contents are raw bytes.
class Platform {
public:
    virtual ~Platform() = default;

    // Local wall-clock time, seconds truncated.
    virtual DateTime now() = 0;

    // Files.
    virtual bool exists(const std::string& path) = 0;               // file or directory
    virtual FileSize fileSize(const std::string& path) = 0;
    virtual bool readFile(const std::string& path, std::string& bytes) = 0;
    // Replaces the file's content so that a crash leaves either the old or the
    // new file, never a half-written one; keeps the old file's permissions, and
    // a file it creates is private to its owner from its first byte.
    virtual bool replaceFile(const std::string& path, const std::string& bytes) = 0;
    // Adds the bytes at the end of a file that is there, in one write; fails
    // when no regular file is at the path. A crash may leave part of them.
    virtual bool appendFile(const std::string& path, const std::string& bytes) = 0;
    // As appendFile and replaceFile, but never through a symbolic link (on
    // Windows any reparse point) at the path: with one there the call fails,
    // lastFileError says why, and neither the link nor what it points to is
    // changed. For the files beside the executable, where another program may
    // have put a link in a file's place.
    virtual bool appendFileNoFollow(const std::string& path, const std::string& bytes) = 0;
    virtual bool replaceFileNoFollow(const std::string& path, const std::string& bytes) = 0;
    // Reads a regular file from byte `from` to its end in pieces (about 1 MB
    // each, never holding more), handing each to `piece` in order; `piece`
    // returning false stops the reading early. False when the file cannot be
    // opened or read. A file read this way is not held open longer than the
    // reading takes, and others may write it meanwhile.
    virtual bool readFileFrom(const std::string& path, std::int64_t from,
                              const std::function<bool(std::string_view)>& piece) {
        std::string bytes;
        if (!readFile(path, bytes)) return false;
        if (from < 0) from = 0;
        if (static_cast<std::uint64_t>(from) < bytes.size())
            piece(std::string_view(bytes).substr(static_cast<std::size_t>(from)));
        return true;
    }
    // Whether a regular file at the path, the path itself and not what a link
    // points to, is marked read-only: without write permission for this user
    // (with no write bit at all for root, who may write anyway), or with the
    // read-only attribute on Windows. False when no such file is there.
    virtual bool isReadOnly(const std::string& path) = 0;
    // One write with exclusive access, creating or truncating the file.
    virtual bool writeFileExclusive(const std::string& path, const std::string& bytes) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    // Creates the file anew with this content, readable and writable by its
    // owner only, never through a link (symlink, reparse point) at its place:
    // whatever is at the path is removed first, and if something is still
    // there the call fails. For short-lived files in the temporary directory.
    virtual bool createPrivateFile(const std::string& path, const std::string& bytes) = 0;
    // Hides the file: on Windows the hidden attribute alone; on POSIX, where
    // there is none, owner-only permissions stand in for it.
    virtual bool restrictToOwner(const std::string& path) = 0;
    // Why the last file call of this thread that failed did, in the system's
    // own words as GBK text; empty when it gave no reason. Ask right after the
    // failed call.
    virtual std::string lastFileError() { return {}; }
    // Free bytes of the volume holding the path (a file or a folder), asked at
    // the volume's root when the path's own folder may not be opened (a data
    // folder only the database server's account reads); -1 when unknown.
    virtual std::int64_t volumeFreeBytes(const std::string& path) = 0;
    // A text path (GBK, as the server reports it) in the file system's encoding.
    virtual std::string nativePath(const std::string& gbkPath) = 0;
    // Whether a path in the file system's encoding (as nativePath gives it) is
    // an absolute path on a disk of this machine (platform/LocalPath.h); only
    // such a path of a server's catalogue is looked up or asked for its
    // volume. Decided from the text, and on Windows from the drive's kind: a
    // drive mapped to a share is no local disk.
    virtual bool isLocalDiskPath(const std::string& path) = 0;

    // Processes: how many running processes of this user (on Windows, in this
    // logon session too) have this executable file name; 0 when the process
    // list cannot be read.
    virtual int countProcesses(const std::string& executableName) = 0;

    // Takes the single-instance lock of that kind and value and holds it until
    // the process ends or releaseInstanceLocks. Taking it is one atomic step of
    // the system's, so of any number of processes asking at once exactly one
    // gets Held. Its scope is the current user: on Windows a named mutex of the
    // logon session's Local\ namespace carrying the user's SID, on Linux a lock
    // file (flock) in the user's runtime folder. Another user's holder never counts.
    virtual InstanceLock holdInstanceLock(InstanceLockKind kind, const std::string& value) = 0;
    // Lets go of every lock holdInstanceLock took.
    virtual void releaseInstanceLocks() = 0;
    // Takes the system's exclusive lock on the file at the path (flock on
    // Linux, LockFileEx on Windows), creating it empty when it is missing
    // (owner-only on POSIX, hidden on Windows), never through a link (on
    // Windows any reparse point) at its place. The lock is advisory among the programs that ask
    // for it: its file is never read or written, only named. Every call opens
    // the file anew, so a second lock of the same file, from another process
    // or another thread of this one, waits for the first. Waits at most
    // `waitMs` for a holder to let go, then answers Busy; Failed when no lock
    // can be made. lastFileError says why either way.
    virtual HeldFileLock lockFile(const std::string& path, int waitMs) = 0;

    // Names and places.
    virtual std::string hostName() = 0;  // the machine's standard host name, empty on failure
    virtual std::string
    firstIPv4() = 0;  // first IPv4 address the host name resolves to, dotted; empty on failure
    virtual std::string computerName() = 0;  // at most 15 characters, empty on failure
    // The user's own temporary directory, private to the user (no other user
    // can create or replace files in it), with its trailing separator; empty
    // on failure.
    virtual std::string tempDirectory() = 0;
    virtual std::string executablePath() = 0;  // full path of the running executable

    // Sets a variable of this process's environment unless it is set already
    // (the ODBC driver reads its defaults there).
    virtual void setEnvironmentDefault(const std::string& name, const std::string& value) = 0;

    // A warning in the system's log, where monitoring tools look: syslog on
    // Linux, the Application event log on Windows. The text is GBK, one line.
    // False when the log did not take it.
    virtual bool writeSystemLog(const std::string& text) = 0;

    // Start at logon for the current user.
    virtual bool registerAtLogon(const std::string& executablePath) = 0;
    virtual void unregisterAtLogon() = 0;
};
