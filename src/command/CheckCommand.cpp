/*
 * Implements the karvath-check command. It parses the arguments into Options, then builds one
 * Target per server from exactly one source: --server, --servers or --settings. It measures those
 * servers, cleans logs over their clean-over size, records history, decides statuses and writes
 * plugin, JSON or Prometheus output. Any failure before measuring is a Refusal, which
 * runCheckCommand turns into exit code 3. Arguments and messages are UTF-8, while Target fields,
 * the settings file and this file's literals are GBK. After measuring, the steps run in a fixed
 * order: cleanup, cleanup log, history, sizes after cleanup, statuses, output.
 */
#include "command/CheckCommand.h"

#include <atomic>
#include <charconv>
#include <map>
#include <optional>
#include <random>

#include "check/Check.h"
#include "check/CleanOver.h"
#include "check/Cleanup.h"
#include "check/Measure.h"
#include "check/Record.h"
#include "check/ThreadPlatform.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/ShownText.h"
#include "faces/json/Json.h"
#include "faces/plugin/PluginOutput.h"
#include "faces/prometheus/Metrics.h"
#include "faces/window/CleanupLines.h"
#include "history/History.h"
#include "platform/CommandLine.h"
#include "platform/Gbk.h"
#include "platform/Platform.h"
#include "sql/GbkText.h"
#include "sql/OdbcSession.h"

#ifndef KARVATH_VERSION
// Used in the --version reply when the build defines no version.
#define KARVATH_VERSION "0"
#endif

namespace {

// The literals of this file are GBK; what the command prints is UTF-8.
std::string u(const std::string& gbk) { return gbkToUtf8(gbk); }

// Seconds per server when --timeout is not given; --timeout itself accepts 1 to 3600.
constexpr int kDefaultTimeout = 30;
constexpr int kDefaultJobs = 8;
// Upper bound checked by parseOptions for --jobs; 257 is refused.
constexpr int kMaxJobs = 256;

// Chosen by --format; besides picking the renderer, it decides where refusals go and how the exit
// code is set.
enum class Format { Plugin, Prometheus, Json };

// A failure before any server is checked: the message for people (UTF-8).
struct Refusal {
    // Already UTF-8 when built, because every literal part passes through u().
    std::string message;
};

struct ThresholdTexts {
    // Only the six keys of kThresholdKeys are stored, each as the raw text; parsing waits for
    // applyThresholds.
    std::map<std::string, std::string> values;  // by key without dashes: warning_size ...
};

// Unset optional fields mean the option was absent; buildTargets relies on server, serversFile and
// settingsDir being distinct from empty strings.
struct Options {
    std::optional<std::string> server, login, passwordFile, serversFile, settingsDir, stateDir,
        output, cleanOver;
    Format format = Format::Plugin;
    int timeout = kDefaultTimeout;
    int jobs = kDefaultJobs;
    ThresholdTexts thresholds;
    bool help = false;
    bool version = false;
};

// The same spellings serve as servers-file keys and, via optionName, as option names.
const char* const kThresholdKeys[] = {"warning_size", "critical_size", "warning_days",
                                      "critical_days", "warning_used", "critical_used"};

bool isThresholdKey(const std::string& key) {
    for (const char* k : kThresholdKeys)
        if (key == k) return true;
    return false;
}

// Turns a key into its option spelling for messages, e.g. "warning_size" becomes "--warning-size".
std::string optionName(const std::string& key) {
    std::string name = "--" + key;
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

// Accepts only a whole decimal int spanning the entire text. Empty text, "12x", " 5" and "+5" all
// give nullopt, as does a value out of int range, which from_chars reports as an error.
std::optional<int> wholeNumber(const std::string& text) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fills `o` left to right and stops at the first bad argument. Later repeats of an option
// overwrite earlier ones. A nullopt result means every argument was accepted.
std::optional<Refusal> parseOptions(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Only "--" options may carry "=value"; "--timeout=20" becomes arg "--timeout" with
        // inlineValue "20".
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Whatever followed it is never repeated: it may be a password.
        if (arg == "--password")
            return Refusal{u("不接受 --password：命令行参数本机的任何用户都能看到。"
                             "请用环境变量 KARVATH_PASSWORD，或 --password-file 文件"
                             "（文件第一行是密码，权限设为 0600）。")};
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--version") {
            o.version = true;
            continue;
        }
        // Takes the inline value if there is one, otherwise consumes the next argument whatever it
        // looks like. So "--login --jobs" sets the login to "--jobs".
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        std::optional<std::string>* target = nullptr;
        if (arg == "--server") target = &o.server;
        else if (arg == "--login") target = &o.login;
        else if (arg == "--password-file") target = &o.passwordFile;
        else if (arg == "--servers") target = &o.serversFile;
        else if (arg == "--settings") target = &o.settingsDir;
        else if (arg == "--state-dir") target = &o.stateDir;
        else if (arg == "--output") target = &o.output;
        else if (arg == "--clean-over") target = &o.cleanOver;
        // The dashes become underscores so "--warning-size" matches the key "warning_size".
        const std::string key = arg.size() > 2 ? arg.substr(2) : std::string();
        std::string underscored = key;
        for (char& c : underscored)
            if (c == '-') c = '_';
        if (target != nullptr) {
            const auto v = value();
            if (!v) return Refusal{u("选项 ") + arg + u(" 缺少值")};
            *target = *v;
        } else if (isThresholdKey(underscored)) {
            const auto v = value();
            if (!v) return Refusal{u("选项 ") + arg + u(" 缺少值")};
            o.thresholds.values[underscored] = *v;
        } else if (arg == "--format") {
            const auto v = value();
            // A missing value compares unequal to every name and so falls into the refusal.
            if (v == std::string("plugin")) o.format = Format::Plugin;
            else if (v == std::string("prometheus")) o.format = Format::Prometheus;
            else if (v == std::string("json")) o.format = Format::Json;
            else return Refusal{u("--format 只接受 plugin、prometheus 或 json")};
        } else if (arg == "--timeout" || arg == "--jobs") {
            const auto v = value();
            const std::optional<int> n = v ? wholeNumber(*v) : std::nullopt;
            // Timeouts are capped at 3600 seconds and jobs at kMaxJobs.
            const int most = arg == "--jobs" ? kMaxJobs : 3600;
            if (!n || *n < 1 || *n > most)
                return Refusal{u("选项 ") + arg + u(" 需要 1 到 ") + std::to_string(most) +
                               u(" 之间的整数")};
            // n is known to hold a value here; value_or only satisfies the type.
            const int chosen = n.value_or(1);
            if (arg == "--jobs") o.jobs = chosen;
            else o.timeout = chosen;
        } else {
            return Refusal{u("未知的选项 ") + arg + u("（--help 列出所有选项）")};
        }
    }
    return std::nullopt;
}

// Applies threshold texts (as option values or servers file values).
std::optional<std::string> applyThresholds(const std::map<std::string, std::string>& values,
                                           Thresholds& t, bool asOptions) {
    // Map order is alphabetical, so with several bad texts the one reported is the first by key,
    // e.g. critical_days before warning_size. The first unparsable range ends the loop, leaving
    // `t` partly updated.
    for (const auto& [key, text] : values) {
        Range* range = nullptr;
        RangeUnit unit = RangeUnit::Plain;
        // Only the size keys take KB/MB/GB/TB suffixes; days and used percentages parse as plain
        // ranges.
        if (key == "warning_size") range = &t.warningSize, unit = RangeUnit::Size;
        else if (key == "critical_size") range = &t.criticalSize, unit = RangeUnit::Size;
        else if (key == "warning_days") range = &t.warningDays;
        else if (key == "critical_days") range = &t.criticalDays;
        else if (key == "warning_used") range = &t.warningUsed;
        else if (key == "critical_used") range = &t.criticalUsed;
        // Keys that are not thresholds, such as address in a servers section, are skipped rather
        // than refused.
        if (range == nullptr) continue;
        if (!parseRange(text, unit, *range))
            return (asOptions ? optionName(key) : key) + u(" 的值 “") + text +
                   u("” 不是范围（例如 10、10:、~:10、10:20、@10:20") +
                   (unit == RangeUnit::Size ? u("，大小可带 KB、MB、GB、TB") : std::string()) + u("）");
    }
    return std::nullopt;
}

// The password on the first line of the file, which only its owner may read.
std::optional<Refusal> readPasswordFile(Platform& os, const std::string& path,
                                        std::string& password) {
    // A negative result skips the permission test, so the file is read whenever the bits cannot be
    // had.
    const int bits = filePermissionBits(path);
    // Any group or other bit refuses the file; the mode is printed in octal, e.g. 0640.
    if (bits >= 0 && (bits & 077) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", bits);
        return Refusal{u("密码文件 ") + path + u(" 的权限是 ") + mode +
                       u("，同组或其他用户可以读取，因此不使用它。请执行 chmod 0600 ") + path};
    }
    std::string bytes;
    if (!os.readFile(path, bytes)) return Refusal{u("无法读取密码文件 ") + path};
    // Everything up to the first CR or LF is the password, kept with its spaces. With no line end
    // the whole file is used, and an empty file gives an empty password.
    const std::size_t end = bytes.find_first_of("\r\n");
    password = bytes.substr(0, end);
    return std::nullopt;
}

// A password file named in a servers file, as a path to open: a relative
// name is taken from the servers file's own folder, not from the working
// directory (a scheduled task's is seldom the admin's). On Windows "\" and
// "/" both separate, and a path is absolute from a leading separator ("\x",
// "\\server\share", "/x") or a drive letter ("C:\x", "C:x" too: it does not
// depend on the folder it is named in).
std::string besideServersFile(const std::string& serversFile, const std::string& passwordFile,
                              bool windowsPaths) {
    // An empty name is returned unchanged, which also keeps passwordFile[0] from being read.
    if (passwordFile.empty()) return passwordFile;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool absolute =
        windowsPaths ? passwordFile[0] == '\\' || passwordFile[0] == '/' ||
                           (passwordFile.size() >= 2 && isLetter(passwordFile[0]) && passwordFile[1] == ':')
                     : passwordFile[0] == '/';
    if (absolute) return passwordFile;
    // The folder keeps its separator ("C:" for "C:servers.ini"); a servers
    // file named without one is in the working directory, as the name is.
    const std::size_t cut = serversFile.find_last_of(windowsPaths ? "\\/:" : "/");
    if (cut == std::string::npos) return passwordFile;
    return serversFile.substr(0, cut + 1) + passwordFile;
}

// Windows paths when the running program's own path is one: a POSIX path
// starts at "/".
bool windowsPaths(Platform& os) {
    // An empty path counts as POSIX.
    const std::string self = os.executablePath();
    return !self.empty() && self.front() != '/';
}

// Strips only spaces and tabs; a line of blanks gives the empty string.
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A comment starts with "#" or ";" at the line's start or after a blank.
std::string withoutComment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // "a=b#c" keeps its "#", while "a = b #c" is cut to "a = b ".
        if ((line[i] == '#' || line[i] == ';') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

struct ServerSection {
    // Compared after trimming when refusing a repeated section name.
    std::string name;  // UTF-8
    // The line of the section's header, which later messages about that server cite.
    int line = 0;
    std::map<std::string, std::string> values;
};

// Parses an INI-like file into `sections` in file order. It refuses at the first malformed line,
// unknown key, key outside a section or repeated section name. A key repeated inside one section
// keeps its last value. Afterwards it requires at least one section, each with a non-empty address
// and login.
std::optional<Refusal> readServersFile(Platform& os, const std::string& path,
                                       std::vector<ServerSection>& sections) {
    const auto at = [&path](int line, const std::string& what) {
        return Refusal{u("服务器文件 ") + path + u(" 第 ") + std::to_string(line) + u(" 行：") + what};
    };
    std::string bytes;
    if (!os.readFile(path, bytes)) return Refusal{u("无法读取服务器文件 ") + path};
    // A UTF-8 byte order mark would otherwise stick to the first line's text.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    int number = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        // Every physical line counts, blank or comment, so the numbers in messages match an
        // editor's. A final line end adds no extra line, because pos then equals the size.
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(withoutComment(line));
        if (line.empty()) continue;
        if (line.front() == '[') {
            // "[]" is two characters, so it is refused here as malformed rather than as an empty
            // name.
            if (line.back() != ']' || line.size() < 3) return at(number, u("小节名要写成 [名称]"));
            const std::string name = trim(line.substr(1, line.size() - 2));
            if (name.empty()) return at(number, u("小节名是空的"));
            for (const ServerSection& s : sections)
                if (s.name == name)
                    return at(number, u("服务器 “") + name + u("” 已在第 ") + std::to_string(s.line) +
                                          u(" 行出现过"));
            sections.push_back({name, number, {}});
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return at(number, u("应为 键 = 值"));
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (sections.empty()) return at(number, u("键 “") + key + u("” 不在任何 [服务器] 小节里"));
        if (key != "address" && key != "login" && key != "password_file" && key != "clean_over" &&
            !isThresholdKey(key))
            return at(number, u("未知的键 “") + key + u("”"));
        // Values may be empty here; only address and login are checked for that, below.
        sections.back().values[key] = value;
    }
    if (sections.empty()) return Refusal{u("服务器文件 ") + path + u(" 中没有任何 [服务器] 小节")};
    for (const ServerSection& s : sections) {
        if (s.values.count("address") == 0 || s.values.at("address").empty())
            return at(s.line, u("服务器 “") + s.name + u("” 没有 address"));
        if (s.values.count("login") == 0 || s.values.at("login").empty())
            return at(s.line, u("服务器 “") + s.name + u("” 没有 login"));
    }
    return std::nullopt;
}

// An empty but set KARVATH_PASSWORD is accepted as an empty password; only an unset one is
// refused.
std::optional<Refusal> passwordFromEnvironment(std::string& password) {
    const std::optional<std::string> value = environmentValue("KARVATH_PASSWORD");
    if (!value)
        return Refusal{u("没有密码：请设置环境变量 KARVATH_PASSWORD，或用 --password-file 文件")};
    password = *value;
    return std::nullopt;
}

// The size over which a log is cleaned; the message for people when the text is none.
std::optional<std::string> applyCleanOver(const std::string& text, const std::string& name,
                                          Target& t) {
    // On failure `t` is left as it was.
    double bytes = 0;
    if (!parseSize(text, bytes))
        return name + u(" 的值 “") + text + u("” 不是大小（例如 1GB、1.5GB、512MB）");
    t.cleanOverBytes = bytes;
    return std::nullopt;
}

// Exactly one of --server, --servers and --settings must be given. The command-line thresholds and
// clean-over size apply to every target, and a servers file may override both per server.
// Passwords come from a password file or KARVATH_PASSWORD, except with --settings, where the
// settings file supplies them.
std::optional<Refusal> buildTargets(Platform& os, const Options& o, std::vector<Target>& targets) {
    // E.g. --server with --servers counts 2 and is refused, as is giving neither.
    const int ways = (o.server ? 1 : 0) + (o.serversFile ? 1 : 0) + (o.settingsDir ? 1 : 0);
    if (ways != 1)
        return Refusal{u("请用 --server、--servers 或 --settings 之一指明要检测的服务器")};
    // Built once and copied into each target before its own overrides, so one server's overrides
    // never reach another.
    Thresholds common = defaultThresholds();
    if (const auto bad = applyThresholds(o.thresholds.values, common, true))
        return Refusal{u("选项 ") + *bad};
    Target cleaning;  // the clean-over size of the command line, for every server
    if (o.cleanOver)
        if (const auto bad = applyCleanOver(*o.cleanOver, "--clean-over", cleaning))
            return Refusal{u("选项 ") + *bad};
    if (o.server) {
        if (!o.login) return Refusal{u("--server 需要 --login 登录名")};
        Target t;
        // Arguments arrive as UTF-8, while Target fields are GBK.
        t.address = utf8ToGbk(*o.server);
        t.name = t.address;
        t.login = utf8ToGbk(*o.login);
        std::string password;
        if (o.passwordFile) {
            if (auto r = readPasswordFile(os, *o.passwordFile, password)) return r;
        } else if (auto r = passwordFromEnvironment(password)) {
            return r;
        }
        t.password = utf8ToGbk(password);
        t.thresholds = common;
        t.cleanOverBytes = cleaning.cleanOverBytes;
        targets.push_back(std::move(t));
        return std::nullopt;
    }
    if (o.settingsDir) {
        // The window's own settings, GBK, read as the window reads them.
        const std::string path = settingsPath(*o.settingsDir);
        if (!os.exists(path)) return Refusal{u("找不到设置文件 ") + path};
        Target t;
        // The settings file is already GBK, so these fields are not converted; an empty login or
        // password is accepted here.
        t.address = trimSpaces(readSetting(os, path, "配置", "ip"));
        t.login = trimSpaces(readSetting(os, path, "配置", "用户名"));
        t.password = trimSpaces(readSetting(os, path, "配置", "密码"));
        if (t.address.empty()) return Refusal{u("设置文件 ") + path + u(" 中没有服务器地址（[配置] ip）")};
        t.name = t.address;
        t.thresholds = common;
        t.cleanOverBytes = cleaning.cleanOverBytes;
        targets.push_back(std::move(t));
        return std::nullopt;
    }
    std::vector<ServerSection> sections;
    if (auto r = readServersFile(os, *o.serversFile, sections)) return r;
    // Decided once, from the running program's path, for every password_file of the file.
    const bool windows = windowsPaths(os);
    for (const ServerSection& s : sections) {
        Target t;
        t.name = utf8ToGbk(s.name);
        t.address = utf8ToGbk(s.values.at("address"));
        t.login = utf8ToGbk(s.values.at("login"));
        std::string password;
        if (const auto file = s.values.find("password_file"); file != s.values.end()) {
            // A relative password_file is found beside the servers file, not in the working
            // directory.
            const std::string path = besideServersFile(*o.serversFile, file->second, windows);
            if (auto r = readPasswordFile(os, path, password)) return r;
        } else if (auto r = passwordFromEnvironment(password)) {
            return r;
        }
        t.password = utf8ToGbk(password);
        t.thresholds = common;
        std::map<std::string, std::string> own;
        for (const auto& [key, value] : s.values)
            if (isThresholdKey(key)) own[key] = value;
        if (const auto bad = applyThresholds(own, t.thresholds, false))
            return Refusal{u("服务器文件 ") + *o.serversFile + u(" 第 ") + std::to_string(s.line) +
                           u(" 行的服务器：") + *bad};
        // The command-line size comes first, so a section's clean_over replaces it only for that
        // server.
        t.cleanOverBytes = cleaning.cleanOverBytes;
        if (const auto own = s.values.find("clean_over"); own != s.values.end())
            if (const auto bad = applyCleanOver(own->second, "clean_over", t))
                return Refusal{u("服务器文件 ") + *o.serversFile + u(" 第 ") +
                               std::to_string(s.line) + u(" 行的服务器：") + *bad};
        targets.push_back(std::move(t));
    }
    return std::nullopt;
}

std::string helpText() {
    return u(
        "用法：karvath-check [选项]\n"
        "检测 SQL Server 的事务日志：大小、已用比例、磁盘剩余、何时写满磁盘、日志为何不能收缩。\n"
        "作为监控插件（Icinga 2、Nagios、Naemon、Checkmk）运行，或为 Prometheus 写指标文件。\n"
        "\n"
        "要检测的服务器（三选一）：\n"
        "  --server 地址          一台服务器：主机、主机\\实例 或 主机,端口\n"
        "                         例：--server 10.0.0.5,1433\n"
        "  --login 登录名         与 --server 一起用\n"
        "                         例：--login monitor\n"
        "  --password-file 文件   密码文件，第一行是密码，权限须为 0600；不给时读环境变量 KARVATH_PASSWORD\n"
        "                         例：--password-file /etc/karvath/prod-a.pw\n"
        "  --servers 文件         多台服务器，UTF-8 的 INI 文件，每台一个小节：\n"
        "                         [生产库A]\n"
        "                         address = 10.0.0.5,1433\n"
        "                         login = monitor\n"
        "                         password_file = /etc/karvath/prod-a.pw\n"
        "                         warning_size = 1GB\n"
        "                         例：--servers /etc/karvath/servers.ini\n"
        "  --settings 文件夹      用 Karvath 窗口的 配置文件.ini 中的服务器、登录名和密码\n"
        "                         例：--settings /opt/karvath\n"
        "  （不接受 --password：命令行参数本机的任何用户都能看到）\n"
        "\n"
        "阈值（范围：10、10:、~:10、10:20、@10:20；大小可带 KB、MB、GB、TB，可用小数）：\n"
        "  --warning-size 范围    日志大小的警告阈值，默认 1GB    例：--warning-size 1.5GB\n"
        "  --critical-size 范围   日志大小的严重阈值，默认 2GB    例：--critical-size 4GB\n"
        "  --warning-days 范围    距磁盘写满天数的警告阈值，默认 14:    例：--warning-days 30:\n"
        "  --critical-days 范围   距磁盘写满天数的严重阈值，默认 7:     例：--critical-days 3:\n"
        "  --warning-used 范围    日志已用百分比的警告阈值，默认不设    例：--warning-used 80\n"
        "  --critical-used 范围   日志已用百分比的严重阈值，默认不设    例：--critical-used 95\n"
        "\n"
        "运行：\n"
        "  --timeout 秒           每台服务器最多用时（登录和查询合计），默认 30    例：--timeout 20\n"
        "  --jobs 数              同时检测的服务器数，默认 8    例：--jobs 16\n"
        "  --state-dir 文件夹     日志历史.csv 所在的文件夹；默认 $STATE_DIRECTORY，再默认程序所在文件夹\n"
        "                         例：--state-dir /var/lib/karvath\n"
        "  --format 格式          plugin（默认）、prometheus 或 json    例：--format json\n"
        "  --output 文件          --format prometheus 时写入的指标文件    例：--output /var/lib/prometheus/node-exporter/karvath.prom\n"
        "\n"
        "清理（默认不清理）：\n"
        "  --clean-over 大小      日志超过这个大小的数据库，像 Karvath 窗口挂机时那样清理一次：\n"
        "                         先检查能否切换到简单恢复模式（联机、非只读、非快照、无镜像、\n"
        "                         不属于可用性组、不是日志传送的主数据库，无法确认时不清理），\n"
        "                         再切换到简单恢复模式、收缩日志文件、恢复原来的恢复模式；\n"
        "                         每条语句之间等待半秒。清理的记录追加到状态文件夹的 log.txt。\n"
        "                         拒绝清理或收缩失败为 WARNING，未能恢复恢复模式为 CRITICAL。\n"
        "                         服务器文件中每台服务器可用 clean_over 另设。\n"
        "                         例：--clean-over 1GB\n"
        "  --help                 显示本说明    例：karvath-check --help\n"
        "  --version              显示版本    例：karvath-check --version\n"
        "\n"
        "退出码：0 正常，1 警告，2 严重，3 未知（--format prometheus 时：写成文件为 0，否则 3）。\n");
}

// Makes the ODBC sessions that measureServers and cleanOver use. Each session gets its own
// ThreadPlatform whose file-name prefix joins this run's random tag and a per-session number, e.g.
// "karvath-check-<tag>-3-".
class OdbcSessions : public SessionMaker {
public:
    explicit OdbcSessions(Platform& os) : os_(os) {
        // Two checks may run at once (an engine schedules them as it likes):
        // the names of one run's DSN files are its own.
        std::random_device random;
        // Two random values joined as decimal text form the tag for this maker's lifetime.
        run_ = std::to_string(random()) + std::to_string(random());
    }
    std::unique_ptr<SqlSession> make() override {
        // The DSN file of each session has a name of its own.
        const unsigned n = counter_++;
        auto platform = std::make_shared<ThreadPlatform>(
            os_, "karvath-check-" + run_ + "-" + std::to_string(n) + "-");
        return std::make_unique<Session>(platform);
    }
    void setTimeouts(SqlSession& session, int loginSeconds, int querySeconds) override {
        // The session must have come from this maker's make(); any other SqlSession here is
        // undefined behaviour.
        auto& s = static_cast<Session&>(session);
        s.setLoginTimeout(loginSeconds);
        s.setQueryTimeout(querySeconds);
    }

private:
    struct Session : OdbcSession {
        // The base gets a reference to the platform; the member owns it, so it is not freed when
        // make() returns.
        explicit Session(std::shared_ptr<ThreadPlatform> p) : OdbcSession(*p), platform(std::move(p)) {}
        std::shared_ptr<ThreadPlatform> platform;
    };
    Platform& os_;
    std::string run_;
    std::atomic<unsigned> counter_{0};
};

// The cleanups' lines, each as the window writes it to its activity log (the
// time read now, two spaces, the database, the text with its line end), GBK,
// added to log.txt in the state folder. True when there was nothing to add or
// it was added.
bool appendCleanupLog(Platform& os, const std::string& stateDir,
                      const std::vector<ServerResult>& servers) {
    // Collects every cleanup line of every database first, so nothing is written when no cleanup
    // ran. Each line is stamped with the time at which it is formatted.
    std::string bytes;
    for (const ServerResult& s : servers)
        for (const DatabaseResult& d : s.databases)
            if (d.cleanup)
                for (const CleanupLine& line : cleanupLines(*d.cleanup))
                    bytes += timeText(currentTime(os)) + "  " + shownText(d.name) + line.text;
    if (bytes.empty()) return true;
    // A link in its place is not followed; a file not there yet is made.
    const std::string path = activityLogPath(stateDir);
    if (os.appendFileNoFollow(path, bytes)) return true;
    // When the append failed and the file exists, the failure stands. Only a missing file is
    // created, through the no-follow replacement.
    return !os.exists(path) && os.replaceFileNoFollow(path, bytes);
}

}  // namespace

// The program's entry point passes this maker to runCheckCommand.
std::unique_ptr<SessionMaker> odbcSessions(Platform& os) { return std::make_unique<OdbcSessions>(os); }

// Returns everything to print rather than printing. A Refusal caught before measuring gives exit
// code 3 with no servers checked.
CommandOutput runCheckCommand(const std::vector<std::string>& args, Platform& os,
                              SessionMaker& maker, const std::string& executableDir) {
    CommandOutput result;
    Options o;
    // Captures `o` by reference, so the format parsed so far decides the channel. A refusal before
    // any --format uses the plugin default and goes to standard output.
    const auto refuse = [&o](const Refusal& r) {
        CommandOutput out;
        out.exitCode = 3;
        if (o.format == Format::Plugin)
            out.out = pluginUsageError(r.message);
        else
            out.err = "karvath-check: " + r.message + "\n";
        return out;
    };
    // A bad argument is refused even when --help is also given; --help wins over --version.
    if (auto r = parseOptions(args, o)) return refuse(*r);
    if (o.help) return {0, helpText(), {}};
    if (o.version) return {0, std::string("karvath-check ") + KARVATH_VERSION + "\n", {}};
    // --output and Prometheus go together: each without the other is refused.
    if (o.format == Format::Prometheus && !o.output)
        return refuse({u("--format prometheus 需要 --output 文件")});
    if (o.format != Format::Prometheus && o.output)
        return refuse({u("--output 只用于 --format prometheus")});
    std::vector<Target> targets;
    if (auto r = buildTargets(os, o, targets)) return refuse(*r);

    CheckResult check;
    Measured measured = measureServers(maker, targets, o.jobs, o.timeout);
    check.servers = std::move(measured.servers);
    // Passed on so the entry point can end the process at once.
    result.abandoned = measured.abandoned;

    // Precedence: --state-dir, then a non-empty STATE_DIRECTORY, then the program's folder.
    std::string stateDir = executableDir;
    if (o.stateDir) {
        stateDir = *o.stateDir;
    } else if (const auto fromSystemd = environmentValue("STATE_DIRECTORY");
               fromSystemd && !fromSystemd->empty()) {
        // systemd lists several folders with ":" between them; the first is ours.
        stateDir = fromSystemd->substr(0, fromSystemd->find(':'));
    }
    // The logs over their server's clean-over size, cleaned one server after
    // another, and their lines added to the activity log file as the window's.
    {
        // A request to end (a service stopped, Ctrl+C) lets the cleanup under
        // way put its recovery model back, and starts no other.
        EndRequestsHeld endRequests;
        // Runs with the end requests held; the hold ends when the block closes, after cleanOver
        // returns.
        cleanOver(maker, targets, check.servers, o.timeout, os,
                  [&endRequests] { return endRequests.requested(); });
    }
    // A failure here is reported on standard error but does not change the exit code.
    if (!appendCleanupLog(os, stateDir, check.servers))
        result.err += u("karvath-check：无法写入状态文件夹 ") + stateDir + u(" 中的 log.txt：") +
                      u(os.lastFileError()) + "\n";
    // History is recorded from the results before takeSizesAfterCleanup is applied to them.
    check.historyWritten = recordAndForecast(os, stateDir, check.servers);
    takeSizesAfterCleanup(check.servers);
    if (!check.historyWritten)
        result.err += u("karvath-check：无法读写状态文件夹 ") + stateDir +
                      u(" 中的 日志历史.csv，本次检测不记录历史，也没有增长预测\n");
    // Statuses are decided last, after history and forecast, using each target's thresholds.
    decideStatuses(check, targets);

    switch (o.format) {
        case Format::Plugin:
            result.out = pluginOutput(check, targets);
            // check.status maps directly onto the exit codes 0 to 3 listed in the help.
            result.exitCode = static_cast<int>(check.status);
            break;
        case Format::Json:
            result.out = jsonDocument(check);
            result.exitCode = static_cast<int>(check.status);
            break;
        case Format::Prometheus:
            // The Prometheus exit code reflects only whether the metrics file was written, not the
            // servers' statuses.
            if (publishFile(os, *o.output, prometheusText(check))) {
                result.exitCode = 0;
            } else {
                result.err += u("karvath-check：无法写入指标文件 ") + *o.output + "\n";
                result.exitCode = 3;
            }
            break;
    }
    return result;
}
