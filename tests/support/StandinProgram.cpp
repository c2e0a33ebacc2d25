#include <windows.h>
// windows.h first.
#include <random>

#include "StandinProgram.h"
#include "platform/Gbk.h"

namespace {

constexpr char kAccount[] = "sa";

std::wstring wide(const std::string& utf8Text) {
    // wchar_t is 16 bits on Windows, so each UTF-16 unit copies across unchanged.
    const std::u16string t = utf8ToUtf16(utf8Text);
    return std::wstring(t.begin(), t.end());
}

// A Unix path as Wine's Z: drive shows it.
std::wstring onDriveZ(const std::string& unixPath) {
    // For example, "/tmp/karvath-standin-42" becomes "Z:\tmp\karvath-standin-42".
    std::wstring path = L"Z:" + wide(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

bool writeWhole(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, so writing "" yields an empty file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure.
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::string readWhole(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file reads as empty, which the port poll treats as not written yet.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(file);
    return bytes;
}

std::string environment(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    // 0 means the variable is unset or empty; 4096 or more means it did not fit. Both give "".
    if (n == 0 || n >= 4096) return {};
    return utf16ToUtf8(std::u16string(value, value + n));
}

// The event log's escapes undone: \t \r \n \\ and \xHH.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            // Skips the two hex digits; the loop's ++i moves past the last one.
            i += 2;
        } else
            out += c;
    }
    return out;
}

// The launcher: starts the stand-in with its output in the port file, then
// waits for the stop file (or the directory's removal, or five minutes) and
// stops it.
constexpr char kLauncher[] =
    "d=$1; shift; \"$0\" --port 0 --host 127.0.0.1 --state \"$d/state.ini\" --log "
    "\"$d/events.log\" "
    "--data-dir \"$d/data\" \"$@\" >\"$d/port\" 2>\"$d/stderr\" & p=$!; n=0; "
    "while [ ! -e \"$d/stop\" ] && [ -d \"$d\" ] && [ $n -lt 3000 ] && kill -0 $p 2>/dev/null; "
    "do sleep 0.1; n=$((n+1)); done; kill $p 2>/dev/null; wait $p; rm -rf \"$d\"";

// One argument of a Windows command line, quoted by the usual rules.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // n backslashes before a quote become 2n+1, so the quote stays literal.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

StandinProgram::StandinProgram(const std::string& stateIni) {
    const std::string program = environment(L"KARVATH_STANDIN");
    if (program.empty()) {
        error_ = "KARVATH_STANDIN does not name the stand-in program";
        return;
    }
    std::random_device seed;
    // CreateDirectoryW fails when the name already exists, so a collision just tries another
    // random name, up to 100 times.
    for (int attempt = 0; attempt < 100 && unixDir_.empty(); ++attempt) {
        const std::string dir = "/tmp/karvath-standin-" + std::to_string(seed());
        if (CreateDirectoryW(onDriveZ(dir).c_str(), nullptr)) unixDir_ = dir;
    }
    if (unixDir_.empty()) {
        error_ = "no directory under /tmp";
        return;
    }
    windowsDir_ = onDriveZ(unixDir_);
    std::string state = stateIni;
    // Without a [login] section, the default login for the sa account is put first.
    if (state.find("[login]") == std::string::npos) {
        state = std::string("[login]\nuser = ") + kAccount + "\npassword = Karvath#2026\n" + state;
    }
    if (!writeWhole(windowsDir_ + L"\\state.ini", state)) {
        error_ = "cannot write the state file";
        return;
    }

    // Under sh -c the script's $0 is the program and $1 the directory, which matches the
    // launcher's "$0" and d=$1.
    std::wstring command = L"/bin/sh -c " + quoted(wide(kLauncher)) + L" " + quoted(wide(program)) +
                           L" " + quoted(wide(unixDir_));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Z:\bin\sh is the Unix /bin/sh, which Wine runs as a plain Unix process.
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        error_ = "cannot start /bin/sh: error " + std::to_string(GetLastError());
        return;
    }
    // The handles are not kept: the process is controlled only through the stop file.
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);

    // A line such as "PORT 41234\n" gives 41234. It counts only once its newline is there, so a
    // half-written line is never parsed.
    for (int i = 0; i < 200 && port_ == 0; ++i) {  // up to 20 s on a busy machine
        const std::string out = readWhole(windowsDir_ + L"\\port");
        const std::size_t at = out.find("PORT ");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port_ = std::atoi(out.c_str() + at + 5);
        } else {
            Sleep(100);
        }
    }
    if (port_ == 0) error_ = "no port: " + readWhole(windowsDir_ + L"\\stderr");
}

StandinProgram::~StandinProgram() {
    if (windowsDir_.empty()) return;
    // The stop file ends the launcher's wait loop. The loop below waits at most 100 × 50 ms = 5 s
    // for the directory to vanish.
    writeWhole(windowsDir_ + L"\\stop", "");
    // The launcher removes the directory once the stand-in has stopped.
    for (int i = 0; i < 100 && GetFileAttributesW(windowsDir_.c_str()) != INVALID_FILE_ATTRIBUTES;
         ++i) {
        Sleep(50);
    }
}

std::string StandinProgram::serverText() const { return "127.0.0.1," + std::to_string(port_); }

std::vector<std::vector<std::string>> StandinProgram::events(const std::string& kind) const {
    std::vector<std::vector<std::string>> found;
    // The whole log is read on each call, so each call sees everything logged so far.
    const std::string log = readWhole(windowsDir_ + L"\\events.log");
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        // A last line without a newline is still parsed.
        if (end == std::string::npos) end = log.size();
        std::vector<std::string> fields;
        std::size_t from = start;
        // Using <= means a line ending in a tab still yields a final empty field, and a blank line
        // yields one empty field.
        while (from <= end) {
            std::size_t tab = log.find('\t', from);
            if (tab == std::string::npos || tab > end) tab = end;
            fields.push_back(unescape(log.substr(from, tab - from)));
            from = tab + 1;
        }
        // The first field is the event's kind.
        if (!fields.empty() && fields[0] == kind) found.push_back(fields);
        start = end + 1;
    }
    return found;
}

std::vector<StandinProgram::Login> StandinProgram::logins() const {
    std::vector<Login> found;
    for (const auto& f : events("LOGIN")) {
        // LOGIN conn user password workstation database app server ok|failed
        if (f.size() < 9) continue;
        // Fields 2 to 5 are user, password, workstation and database, and field 8 is the result.
        found.push_back({f[2], f[3], f[4], f[5], f[8] == "ok"});
    }
    return found;
}

std::vector<std::string> StandinProgram::statements() const {
    std::vector<std::string> found;
    for (const auto& f : events("SQL")) {
        // The statement is the third field; shorter lines are skipped.
        if (f.size() >= 3) found.push_back(f[2]);
    }
    return found;
}
