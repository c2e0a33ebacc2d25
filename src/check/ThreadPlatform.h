#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

// The platform of one checking thread: everything goes to the process's own
// platform, except that its temporary directory names a prefix of its own
// inside the user's private temporary directory. The ODBC session writes its
// DSN file at a fixed name there, so sessions that connect at the same time in
// one process would otherwise overwrite each other's file.
class ThreadPlatform : public Platform {
public:
    ThreadPlatform(Platform& base, std::string prefix) : base_(base), prefix_(std::move(prefix)) {}

    DateTime now() override { return base_.now(); }
    bool exists(const std::string& path) override { return base_.exists(path); }
    FileSize fileSize(const std::string& path) override { return base_.fileSize(path); }
    bool readFile(const std::string& path, std::string& bytes) override {
        return base_.readFile(path, bytes);
    }
    bool replaceFile(const std::string& path, const std::string& bytes) override {
        return base_.replaceFile(path, bytes);
    }
    bool appendFile(const std::string& path, const std::string& bytes) override {
        return base_.appendFile(path, bytes);
    }
    bool appendFileNoFollow(const std::string& path, const std::string& bytes) override {
        return base_.appendFileNoFollow(path, bytes);
    }
    bool replaceFileNoFollow(const std::string& path, const std::string& bytes) override {
        return base_.replaceFileNoFollow(path, bytes);
    }
    bool readFileFrom(const std::string& path, std::int64_t from,
                      const std::function<bool(std::string_view)>& piece) override {
        return base_.readFileFrom(path, from, piece);
    }
    bool isReadOnly(const std::string& path) override { return base_.isReadOnly(path); }
    bool writeFileExclusive(const std::string& path, const std::string& bytes) override {
        return base_.writeFileExclusive(path, bytes);
    }
    bool removeFile(const std::string& path) override { return base_.removeFile(path); }
    bool createPrivateFile(const std::string& path, const std::string& bytes) override {
        return base_.createPrivateFile(path, bytes);
    }
    bool restrictToOwner(const std::string& path) override { return base_.restrictToOwner(path); }
    std::string lastFileError() override { return base_.lastFileError(); }
    std::int64_t volumeFreeBytes(const std::string& path) override {
        return base_.volumeFreeBytes(path);
    }
    std::string nativePath(const std::string& gbkPath) override { return base_.nativePath(gbkPath); }
    bool isLocalDiskPath(const std::string& path) override { return base_.isLocalDiskPath(path); }
    int countProcesses(const std::string& executableName) override {
        return base_.countProcesses(executableName);
    }
    InstanceLock holdInstanceLock(InstanceLockKind kind, const std::string& value) override {
        return base_.holdInstanceLock(kind, value);
    }
    void releaseInstanceLocks() override { base_.releaseInstanceLocks(); }
    HeldFileLock lockFile(const std::string& path, int waitMs) override {
        return base_.lockFile(path, waitMs);
    }
    std::string hostName() override { return base_.hostName(); }
    std::string firstIPv4() override { return base_.firstIPv4(); }
    std::string computerName() override { return base_.computerName(); }
    // Empty when the user's own is not known: nothing is then written anywhere else.
    std::string tempDirectory() override;
    std::string executablePath() override { return base_.executablePath(); }
    void setEnvironmentDefault(const std::string& name, const std::string& value) override {
        base_.setEnvironmentDefault(name, value);
    }
    bool writeSystemLog(const std::string& text) override { return base_.writeSystemLog(text); }
    bool registerAtLogon(const std::string& executablePath) override {
        return base_.registerAtLogon(executablePath);
    }
    void unregisterAtLogon() override { base_.unregisterAtLogon(); }

private:
    Platform& base_;
    std::string prefix_;
};
