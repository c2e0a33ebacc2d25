#pragma once

#include <map>
#include <optional>
#include <memory>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "VirtualClock.h"
#include "platform/LocalPath.h"
#include "platform/Platform.h"

// An in-memory platform for logic tests: files live in a map, the clock is
// virtual, and names, processes and failures are set by the test.
class FakePlatform : public Platform {
public:
    explicit FakePlatform(VirtualClock& clock) : clock_(clock) {}

    std::map<std::string, std::string> files;          // path -> content
    std::map<std::string, std::int64_t> sizes;         // path -> size, for files without content
    std::set<std::string> directories;
    std::set<std::string> failingWrites;               // paths whose writes fail
    std::string fileError;                             // lastFileError's answer
    std::map<std::string, int> processes;              // executable name -> running count
    bool processListReadable = true;
    std::string host = "testhost";
    std::string ipv4 = "192.0.2.10";
    std::string computer = "TESTHOST";
    std::string temp = "/tmp/";
    std::string exe = "/opt/karvath/karvath";
    std::optional<std::string> autostart;              // registered executable path
    bool autostartFails = false;
    std::set<std::string> ownerOnly;                   // paths restricted to their owner

    DateTime now() override { return clock_.now(); }
    bool exists(const std::string& path) override {
        return files.count(path) || sizes.count(path) || directories.count(path);
    }
    std::map<std::string, FileLookup> lookupFailures;  // path -> why its size cannot be had
    std::vector<std::string> sizesAsked;  // every path whose size was asked
    FileSize fileSize(const std::string& path) override {
        sizesAsked.push_back(path);
        if (auto it = lookupFailures.find(path); it != lookupFailures.end()) return {it->second, -1};
        if (auto it = sizes.find(path); it != sizes.end()) return {FileLookup::Found, it->second};
        if (auto it = files.find(path); it != files.end())
            return {FileLookup::Found, static_cast<std::int64_t>(it->second.size())};
        return {FileLookup::Missing, -1};
    }
    std::map<std::string, int> reads;  // path -> how often readFile asked for it
    bool readFile(const std::string& path, std::string& bytes) override {
        ++reads[path];
        auto it = files.find(path);
        if (it == files.end()) return false;
        bytes = it->second;
        return true;
    }
    // Every readFileFrom: the path and the byte it read from.
    std::vector<std::pair<std::string, std::int64_t>> readsFrom;
    bool readFileFrom(const std::string& path, std::int64_t from,
                      const std::function<bool(std::string_view)>& piece) override {
        readsFrom.emplace_back(path, from);
        return Platform::readFileFrom(path, from, piece);
    }
    bool replaceFile(const std::string& path, const std::string& bytes) override {
        if (fileLocksHeld.empty()) writtenUnlocked.push_back(path);
        if (failingWrites.count(path) || directories.count(path)) return false;
        files[path] = bytes;
        return true;
    }
    bool appendFile(const std::string& path, const std::string& bytes) override {
        if (fileLocksHeld.empty()) writtenUnlocked.push_back(path);
        auto it = files.find(path);
        if (it == files.end() || failingWrites.count(path)) return false;
        it->second += bytes;
        return true;
    }
    // Paths that are symbolic links: the no-follow writes refuse them and
    // leave their content (standing in for the link's target) as it is.
    std::set<std::string> links;
    bool appendFileNoFollow(const std::string& path, const std::string& bytes) override {
        if (links.count(path)) return false;
        return appendFile(path, bytes);
    }
    bool replaceFileNoFollow(const std::string& path, const std::string& bytes) override {
        if (links.count(path)) return false;
        return replaceFile(path, bytes);
    }
    // Free bytes by folder: the longest entry the path starts with; -1 for none.
    std::map<std::string, std::int64_t> volumeFree;
    int volumeQueries = 0;
    std::vector<std::string> volumesAsked;  // every path whose volume was asked
    std::int64_t volumeFreeBytes(const std::string& path) override {
        ++volumeQueries;
        volumesAsked.push_back(path);
        std::int64_t found = -1;
        std::size_t length = 0;
        for (const auto& [folder, bytes] : volumeFree)
            if (path.compare(0, folder.size(), folder) == 0 && folder.size() >= length) {
                found = bytes;
                length = folder.size();
            }
        return found;
    }
    std::set<std::string> readOnly;  // files marked read-only
    bool isReadOnly(const std::string& path) override {
        return readOnly.count(path) && files.count(path);
    }
    bool writeFileExclusive(const std::string& path, const std::string& bytes) override {
        return replaceFile(path, bytes);
    }
    std::set<std::string> privateFiles;  // made by createPrivateFile
    bool createPrivateFile(const std::string& path, const std::string& bytes) override {
        removeFile(path);
        if (!replaceFile(path, bytes)) return false;
        privateFiles.insert(path);
        return true;
    }
    bool removeFile(const std::string& path) override {
        sizes.erase(path);
        return files.erase(path) > 0;
    }
    bool restrictToOwner(const std::string& path) override {
        if (!files.count(path)) return false;
        ownerOnly.insert(path);
        return true;
    }
    std::string lastFileError() override { return fileError; }
    std::string nativePath(const std::string& gbkPath) override { return gbkPath; }
    // A local disk path by either system's rule (the tests' paths are Windows'
    // D:\Data\... as often as /var/...); every path asked is recorded.
    std::vector<std::string> localPathsAsked;
    bool isLocalDiskPath(const std::string& path) override {
        localPathsAsked.push_back(path);
        return isLocalWindowsPath(path) || isLocalPosixPath(path);
    }
    int countProcesses(const std::string& name) override {
        if (!processListReadable) return 0;
        auto it = processes.find(name);
        return it == processes.end() ? 0 : it->second;
    }
    // Single-instance locks, by "folder:" or "name:" and the value: those another
    // copy holds, and those this one took.
    std::set<std::string> locksHeldElsewhere;
    std::set<std::string> locksHeld;
    bool locksUnavailable = false;
    static std::string lockKey(InstanceLockKind kind, const std::string& value) {
        return (kind == InstanceLockKind::Folder ? "folder:" : "name:") + value;
    }
    InstanceLock holdInstanceLock(InstanceLockKind kind, const std::string& value) override {
        if (locksUnavailable) return InstanceLock::Unavailable;
        const std::string key = lockKey(kind, value);
        if (locksHeldElsewhere.count(key) || locksHeld.count(key))
            return InstanceLock::HeldElsewhere;
        locksHeld.insert(key);
        return InstanceLock::Held;
    }
    void releaseInstanceLocks() override { locksHeld.clear(); }
    // File locks, by the lock file's path: those held now (a second lock of
    // one held finds it busy, as a second open of a real one does), those
    // another program keeps, whether none can be made at all, and every wait
    // asked for. A lock file is only a name here: no file is made for it.
    std::multiset<std::string> fileLocksHeld;
    std::set<std::string> fileLocksElsewhere;
    bool fileLocksFail = false;
    std::vector<int> fileLockWaits;
    HeldFileLock lockFile(const std::string& path, int waitMs) override {
        fileLockWaits.push_back(waitMs);
        if (fileLocksFail) return {};
        if (fileLocksElsewhere.count(path) || fileLocksHeld.count(path))
            return {FileLockState::Busy, nullptr};
        fileLocksHeld.insert(path);
        return {FileLockState::Held, std::make_unique<FakeFileLock>(*this, path)};
    }
    // Paths appended to or replaced while this platform held no file lock.
    std::vector<std::string> writtenUnlocked;
    std::string hostName() override { return host; }
    std::string firstIPv4() override { return ipv4; }
    std::string computerName() override { return computer; }
    std::string tempDirectory() override { return temp; }
    std::string executablePath() override { return exe; }
    std::map<std::string, std::string> environment;
    void setEnvironmentDefault(const std::string& name, const std::string& value) override {
        environment.emplace(name, value);
    }
    bool registerAtLogon(const std::string& path) override {
        if (autostartFails) return false;
        autostart = path;
        return true;
    }
    void unregisterAtLogon() override { autostart.reset(); }
    std::vector<std::string> systemLog;  // every warning written, in order
    bool writeSystemLog(const std::string& text) override {
        systemLog.push_back(text);
        return true;
    }

private:
    class FakeFileLock : public FileLock {
    public:
        FakeFileLock(FakePlatform& os, std::string path) : os_(os), path_(std::move(path)) {}
        ~FakeFileLock() override { os_.fileLocksHeld.erase(os_.fileLocksHeld.find(path_)); }

    private:
        FakePlatform& os_;
        std::string path_;
    };

    VirtualClock& clock_;
};
