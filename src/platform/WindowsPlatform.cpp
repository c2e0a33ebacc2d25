#include "platform/WindowsPlatform.h"

// winsock2.h before windows.h, windows.h before tlhelp32.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <atomic>

#include "platform/Gbk.h"
#include "platform/LocalPath.h"

namespace {

// Closes the handle when it goes out of scope.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    bool close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h);
    }

private:
    HANDLE h_;
};

std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string utf8(const wchar_t* text, std::size_t size) {
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), size));
}

std::string utf8(const std::wstring& text) { return utf8(text.data(), text.size()); }

// A file name the W functions take at any length. Past MAX_PATH (less room for
// a folder's 8.3 name) only the extended form \\?\C:\… or \\?\UNC\server\… is
// taken, and Windows takes that as it stands: it is made full, with
// backslashes only, first. A program that declares itself long-path aware
// needs none of this where the system allows long paths; many do not.
std::wstring extended(const std::wstring& name) {
    if (name.size() < MAX_PATH - 12 || name.rfind(L"\\\\?\\", 0) == 0 ||
        name.rfind(L"\\\\.\\", 0) == 0)
        return name;
    std::wstring full(name.size() + MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return name;
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring filePath(const std::string& path) { return WindowsPlatform::fileName(path); }

// Keeps the thread's last error across clean-up calls made after a failure,
// so that it still tells why the operation failed.
class KeepLastError {
public:
    KeepLastError() : code_(GetLastError()) {}
    ~KeepLastError() { SetLastError(code_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD code_;
};

// Gives the replacement the access rules of the file it replaces, as they
// are: a file made anew takes the folder's, which may let in whom the old one
// kept out. A volume without access rules (FAT) has none to keep.
bool keepAccessRules(const std::wstring& from, HANDLE to) {
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        !(flags & FILE_PERSISTENT_ACLS))
        return true;
    DWORD size = 0;
    GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0) return false;
    std::string descriptor(size, '\0');
    // The descriptor carries its list's protection and inheritance marks along.
    return GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size,
                            &size) &&
           SetKernelObjectSecurity(to, DACL_SECURITY_INFORMATION, descriptor.data());
}

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Attributes a replacement keeps from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ERROR_STOPPED_ON_SYMLINK, which MinGW's headers lack: a link was met where
// none may be followed.
constexpr DWORD kStoppedOnLink = 681;

// ws2_32, started once for the whole run.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The Run value as one literal, split at its last backslash into key and name.
constexpr wchar_t kRunValue[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Karvath.exe";

}  // namespace

DateTime WindowsPlatform::now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    DateTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond > 59 ? 59 : local.wSecond;
    time.dayOfWeek = local.wDayOfWeek + 1;  // Windows counts from Sunday = 0
    return time;
}

std::wstring WindowsPlatform::fileName(const std::string& path) { return extended(wide(path)); }

bool WindowsPlatform::exists(const std::string& path) {
    return GetFileAttributesW(filePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileSize WindowsPlatform::fileSize(const std::string& path) {
    // From the directory entry, without opening the file: a database's log is
    // held open without sharing by the server.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(filePath(path).c_str(), GetFileExInfoStandard, &data))
        return {lookupOfError(GetLastError()), -1};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {FileLookup::Missing, -1};
    return {FileLookup::Found,
            static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                      data.nFileSizeLow)};
}

FileLookup WindowsPlatform::lookupOfError(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:
            return FileLookup::Missing;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_LOGON_FAILURE:
            return FileLookup::Denied;
        default:
            return FileLookup::Failed;
    }
}

bool WindowsPlatform::readFile(const std::string& path, std::string& bytes) {
    FileHandle file(CreateFileW(filePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return false;
        if (n == 0) break;
        content.append(buffer, n);
    }
    bytes.swap(content);
    return true;
}

bool WindowsPlatform::replaceFile(const std::string& path, const std::string& bytes) {
    return replaceFileSteps(path, bytes, true);
}

bool WindowsPlatform::replaceFileSteps(const std::string& path, const std::string& bytes,
                                       bool rename, std::string* tempPath) {
    const std::wstring target = filePath(path);
    const DWORD old = GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    // The new file starts with the old one's attributes (hidden above all), so
    // the rename hands them on; a hidden file can only be created as hidden.
    const DWORD attributes = old == INVALID_FILE_ATTRIBUTES || !(old & kKeptAttributes)
                                 ? FILE_ATTRIBUTE_NORMAL
                                 : old & kKeptAttributes;

    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        // Longer than the target: it may need the extended form where the target does not.
        temp = extended(wide(path) + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter++) + L".tmp");
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                          CREATE_NEW, attributes, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    FileHandle file(raw);
    if (!file.valid()) return false;
    if (tempPath) *tempPath = utf8(temp);
    bool ok = writeAll(file.get(), bytes) &&
              (old == INVALID_FILE_ATTRIBUTES || keepAccessRules(target, file.get())) &&
              FlushFileBuffers(file.get());
    ok = file.close() && ok;
    if (ok && !rename) return true;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        const KeepLastError why;
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool WindowsPlatform::appendFile(const std::string& path, const std::string& bytes) {
    // Readers (Excel, the chart) may hold the file open for reading meanwhile.
    FileHandle file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    const bool ok = writeAll(file.get(), bytes);
    return file.close() && ok;
}

bool WindowsPlatform::appendFileNoFollow(const std::string& path, const std::string& bytes) {
    // The link itself is opened, never its target, and then refused.
    FileHandle file(CreateFileW(filePath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        SetLastError(kStoppedOnLink);
        return false;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    const bool ok = writeAll(file.get(), bytes);
    return file.close() && ok;
}

bool WindowsPlatform::replaceFileNoFollow(const std::string& path, const std::string& bytes) {
    // GetFileAttributesW looks at the link, not at its target.
    const DWORD old = GetFileAttributesW(filePath(path).c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(kStoppedOnLink);
        return false;
    }
    return replaceFileSteps(path, bytes, true);
}

bool WindowsPlatform::readFileFrom(const std::string& path, std::int64_t from,
                                   const std::function<bool(std::string_view)>& piece) {
    FileHandle file(CreateFileW(filePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
    if (!file.valid()) return false;
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    if (from > 0) {
        LARGE_INTEGER at{};
        at.QuadPart = from;
        if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return false;
    }
    std::string buffer(1 << 20, '\0');
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
            return false;
        if (n == 0) return true;
        if (!piece(std::string_view(buffer.data(), n))) return true;
    }
}

bool WindowsPlatform::isReadOnly(const std::string& path) {
    // GetFileAttributesW looks at a link itself, not at its target.
    const DWORD attributes = GetFileAttributesW(filePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
}

bool WindowsPlatform::writeFileExclusive(const std::string& path, const std::string& bytes) {
    // Opened without sharing; an existing file is truncated rather than
    // recreated, which keeps its attributes and works on a hidden file, where
    // CREATE_ALWAYS is refused. Another program holding the file briefly is
    // waited for, up to about two seconds.
    const std::wstring name = filePath(path);
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 40; ++attempt) {
        raw = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(50);
    }
    FileHandle file(raw);
    if (!file.valid()) return false;
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    bool ok = SetEndOfFile(file.get()) && writeAll(file.get(), bytes);
    return file.close() && ok;
}

bool WindowsPlatform::removeFile(const std::string& path) {
    return DeleteFileW(filePath(path).c_str()) != 0;
}

bool WindowsPlatform::createPrivateFile(const std::string& path, const std::string& bytes) {
    // The user's own temporary folder is private already. The file is written
    // beside its place under a new name, never opened through a reparse point,
    // and renamed over whatever is at the path: a rename replaces a link
    // itself, never what it points to. (Deleting first does not do for Wine,
    // whose DeleteFileW on a link of the host's file system removes the
    // link's target and leaves the link.)
    const std::wstring name = filePath(path);
    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = name + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter++) + L".new";
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    FileHandle file(raw);
    if (!file.valid()) return false;
    bool ok = writeAll(file.get(), bytes);
    ok = file.close() && ok;
    ok = ok && MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool WindowsPlatform::restrictToOwner(const std::string& path) {
    // Exactly "hidden": read-only, system and archive go at the same time.
    const std::wstring name = filePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    return SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::string WindowsPlatform::lastFileError() {
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) return {};
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // One line, as the system words it, with the code that names it exactly.
    for (wchar_t& c : message) {
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    }
    while (!message.empty() && message.back() == L' ') message.pop_back();
    message += (message.empty() ? L"" : L" ") + (L"(" + std::to_wstring(code) + L")");
    SetLastError(code);
    return utf16ToGbk(
        std::u16string_view(reinterpret_cast<const char16_t*>(message.data()), message.size()));
}

std::int64_t WindowsPlatform::volumeFreeBytes(const std::string& path) {
    // GetDiskFreeSpaceExW asks about a folder: the file's own, with its
    // trailing backslash, or the path itself when it is one.
    std::wstring folder = wide(path);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::size_t cut = folder.find_last_of(L"\\/");
        if (cut != std::wstring::npos) folder.resize(cut);
    }
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    // The volume's free space as the server's own account sees it, not this
    // user's quota.
    ULARGE_INTEGER available{}, total{}, free{};
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &free))
        return static_cast<std::int64_t>(free.QuadPart);
    // A folder closed to this user (the server's data folder): its volume's
    // root, which GetVolumePathNameW finds from the path's text, is open.
    if (GetLastError() != ERROR_ACCESS_DENIED) return -1;
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide(path).c_str(), root, MAX_PATH)) return -1;
    if (!GetDiskFreeSpaceExW(root, &available, &total, &free)) return -1;
    return static_cast<std::int64_t>(free.QuadPart);
}

std::string WindowsPlatform::nativePath(const std::string& gbkPath) { return gbkToUtf8(gbkPath); }

bool WindowsPlatform::isLocalDiskPath(const std::string& path) {
    if (!isLocalWindowsPath(path)) return false;
    // The drive's kind is known here without asking any other machine; a
    // letter mapped to a share is remote, one that names nothing is no disk.
    const std::size_t drive = path.size() > 4 && path[2] == '?' ? 4 : 0;
    const wchar_t root[] = {static_cast<wchar_t>(path[drive]), L':', L'\\', L'\0'};
    switch (GetDriveTypeW(root)) {
        case DRIVE_FIXED:
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM:
        case DRIVE_RAMDISK:
            return true;
        default:
            return false;
    }
}

namespace {

// The SID of the user a process runs as, in its text form; empty when it
// cannot be had (another user's process, which this user may not look into).
std::wstring userOf(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    FileHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// Whether the process runs as this user in this logon session.
bool isOwnSession(DWORD pid, DWORD session, const std::wstring& user) {
    DWORD theirs = 0;
    if (!ProcessIdToSessionId(pid, &theirs) || theirs != session) return false;
    FileHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.valid() && !user.empty() && userOf(process.get()) == user;
}

}  // namespace

int WindowsPlatform::countProcesses(const std::string& executableName) {
    FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return 0;
    // Other users' programs, and this user's in other logon sessions, are theirs.
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring user = userOf(GetCurrentProcess());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        const std::wstring file(entry.szExeFile);
        // The bare file name, whatever the list reports.
        const std::size_t cut = file.find_last_of(L"\\/");
        const std::wstring bare = cut == std::wstring::npos ? file : file.substr(cut + 1);
        // A process still starting may have no name yet: it names no program.
        if (!bare.empty() && utf8(bare) == executableName &&
            isOwnSession(entry.th32ProcessID, session, user))
            ++count;
    }
    return count;
}

std::wstring WindowsPlatform::instanceLockName(InstanceLockKind kind, const std::string& value) {
    const std::wstring user = userOf(GetCurrentProcess());
    if (user.empty()) return {};
    std::wstring text = wide(value);
    if (kind == InstanceLockKind::Folder) {
        // One folder, however it is spelt: full, long (not 8.3) and in capitals.
        std::wstring full(text.size() + MAX_PATH, L'\0');
        DWORD n = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                   nullptr);
        if (n > 0 && n < full.size()) text.assign(full.data(), n);
        std::wstring longName(text.size() + MAX_PATH, L'\0');
        n = GetLongPathNameW(text.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
        if (n > 0 && n < longName.size()) text.assign(longName.data(), n);
        while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
        if (!text.empty()) {
            std::wstring upper(text.size(), L'\0');
            if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                              static_cast<int>(text.size()), upper.data(),
                              static_cast<int>(upper.size()), nullptr, nullptr, 0) ==
                static_cast<int>(text.size()))
                text = upper;
        }
    }
    const std::string key =
        (kind == InstanceLockKind::Folder ? "folder:" : "name:") + utf8(text);
    unsigned long long hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"Local\\Karvath-" + user + L"-";
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xf];
    return name;
}

InstanceLock WindowsPlatform::holdInstanceLock(InstanceLockKind kind, const std::string& value) {
    const std::wstring name = instanceLockName(kind, value);
    if (name.empty()) return InstanceLock::Unavailable;
    // Created or opened in one step: only the process that made it is told
    // it is new. The handle is kept for the rest of the run.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        // A copy of this user's running with other rights (elevated) made it.
        return GetLastError() == ERROR_ACCESS_DENIED ? InstanceLock::HeldElsewhere
                                                     : InstanceLock::Unavailable;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceLock::HeldElsewhere;
    }
    instanceLocks_.push_back(mutex);
    return InstanceLock::Held;
}

void WindowsPlatform::releaseInstanceLocks() {
    for (void* mutex : instanceLocks_) CloseHandle(mutex);
    instanceLocks_.clear();
}

WindowsPlatform::~WindowsPlatform() { releaseInstanceLocks(); }

namespace {

// A held LockFileEx: closing the handle ends it.
class LockFileHeld : public FileLock {
public:
    explicit LockFileHeld(HANDLE file) : file_(file) {}
    ~LockFileHeld() override {
        OVERLAPPED at{};
        UnlockFileEx(file_.get(), 0, 1, 0, &at);
    }

private:
    FileHandle file_;
};

}  // namespace

HeldFileLock WindowsPlatform::lockFile(const std::string& path, int waitMs) {
    // Shared for everything: the lock is taken on a byte of the file, never by
    // keeping others out of it. The link itself is opened, never its target,
    // and refused. A file made here is hidden: it is only a name to lock.
    const HANDLE raw = CreateFileW(filePath(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FileHandle file(raw);
    if (!file.valid()) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return {};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        SetLastError(kStoppedOnLink);
        return {};
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return {};
    }
    // Tried at once, then every few milliseconds until the wait is over, so
    // that the wait has a bound without an overlapped wait to cancel.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(waitMs > 0 ? waitMs : 0);
    for (;;) {
        OVERLAPPED at{};  // byte 0
        if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at))
            break;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return {};
        const ULONGLONG now = GetTickCount64();
        if (now >= until) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return {FileLockState::Busy, nullptr};
        }
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(until - now, 5)));
    }
    // The lock owns the handle from here on.
    return {FileLockState::Held, std::make_unique<LockFileHeld>(file.release())};
}

std::string WindowsPlatform::hostName() {
    if (!startWinsock()) return {};
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string WindowsPlatform::firstIPv4() {
    const std::string host = hostName();
    return host.empty() ? std::string() : firstIPv4Of(host);
}

std::string WindowsPlatform::firstIPv4Of(const std::string& name) {
    if (name.empty() || !startWinsock()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    std::string text;
    for (const addrinfo* a = found; a && text.empty(); a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr);
        text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
               "." + std::to_string(b[3]);
    }
    freeaddrinfo(found);
    return text;
}

std::string WindowsPlatform::computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size > 15) return {};
    // It goes into the connection string, a GBK text like every other.
    return utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(name), size));
}

std::string WindowsPlatform::tempDirectory() {
    std::wstring dir(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD n = GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
        if (n == 0) return {};
        if (n < dir.size()) {
            dir.resize(n);
            break;
        }
        dir.resize(n + 1);
    }
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    return utf8(dir);
}

std::string WindowsPlatform::executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return utf8(path);
        }
        if (path.size() >= 32768 * 2) return {};
        path.resize(path.size() * 2);
    }
}

void WindowsPlatform::setEnvironmentDefault(const std::string& name, const std::string& value) {
    const std::wstring key = wide(name);
    if (GetEnvironmentVariableW(key.c_str(), nullptr, 0) > 0) return;
    SetEnvironmentVariableW(key.c_str(), wide(value).c_str());
}

std::wstring WindowsPlatform::runKey() {
    const std::wstring all(kRunValue);
    return all.substr(0, all.rfind(L'\\'));
}

std::wstring WindowsPlatform::runValueName() {
    const std::wstring all(kRunValue);
    return all.substr(all.rfind(L'\\') + 1);
}

std::wstring WindowsPlatform::runCommand(const std::string& executablePath) {
    const std::wstring path = wide(executablePath);
    return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

bool WindowsPlatform::registerAtLogon(const std::string& executablePath) {
    if (executablePath.empty()) return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, runKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring data = runCommand(executablePath);
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with its zero
    const LONG rc = RegSetValueExW(key, runValueName().c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void WindowsPlatform::unregisterAtLogon() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey().c_str(), 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    RegDeleteValueW(key, runValueName().c_str());
    RegCloseKey(key);
}
