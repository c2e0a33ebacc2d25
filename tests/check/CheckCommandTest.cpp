// karvath-check run as the monitoring engines run it: a separate process,
// against stand-ins on loopback, its output read as they read it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <sstream>

#include "StandinFixture.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "platform/Gbk.h"
#include "platform/PosixPlatform.h"

// environ is declared here so runProgram can copy the test's own environment into each child, and
// the node_exporter spawn further down can pass it unchanged.
extern char** environ;

namespace {

using karvath::standin::Database;
using karvath::standin::Faults;
using karvath::standin::State;

// Bytes in one GiB (1,073,741,824). Every size in the states and histories below is built from it,
// so 3 * kGiB is the 3221225472 seen in the expected output.
constexpr double kGiB = 1024.0 * 1024 * 1024;

// What one child run left behind: its exit status, both output streams read back from files, and
// the wall-clock time it took.
struct Outcome {
    // Stays -1 when the spawn fails or the child does not exit normally, for example when a signal
    // kills it. No check exits with -1, so tests can tell these cases apart.
    int exitCode = -1;
    std::string out, err;
    // Seconds from just before posix_spawn until waitpid returns. This includes any time spent in
    // the whileRunning callback.
    double seconds = 0;
};

// Reads a whole file as raw bytes, with no newline translation. A file that cannot be opened
// yields an empty string rather than an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is unlinked first, so a fresh file is created each time. The mode is then applied with
// chmod, not through the open, so an existing file's permissions or the umask never decide the
// final mode.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
    ::unlink(path.c_str());
    // The ofstream is a temporary destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before chmod runs.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// Runs the program with these arguments; `env` adds to (or replaces in) the
// test's environment, an empty value removes the variable.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::string& input = "/dev/null", const std::string& workingDir = "",
               const std::function<void(pid_t)>& whileRunning = {}) {
    // Builds the child's environment. An inherited entry is dropped when its text starts with
    // "NAME=" for any NAME in env. The "=" in the test keeps a name that is a prefix of another
    // from matching.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (entry.rfind(name + "=", 0) == 0) replaced = true;
        // Inherited entries are kept only when env does not name them. A name given in env
        // therefore never appears twice, whether it is replaced or removed.
        if (!replaced) envText.push_back(entry);
    }
    // Only non-empty values are added back. An empty value in env therefore just removes the
    // inherited variable.
    for (const auto& [name, value] : env)
        if (!value.empty()) envText.push_back(name + "=" + value);
    // The char* pointers point into envText's strings. envText is not changed after this point, so
    // the pointers stay valid until posix_spawn has copied them.
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv[0] is the program path itself, followed by the caller's arguments in order.
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Both output streams go to fixed names in dir and are truncated on each spawn. Every run
    // overwrites the previous run's files, which is why they are read back right after the child
    // is reaped.
    const std::string outPath = dir + "/stdout.txt", errPath = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from a file, /dev/null by default. The promtool runs below rely on this
    // to feed the metrics file on stdin.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so this chdir happens after the three opens.
    // The input and output paths are therefore resolved against the test's own working directory,
    // not against workingDir.
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    Outcome run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // argv and envp are the vectors built above. posix_spawn does not search PATH, so program must
    // be a full path.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, the default Outcome comes back: exitCode -1, empty output and zero
    // seconds.
    if (rc != 0) return run;
    // The callback runs while the child is still alive and not yet reaped, so it can watch the
    // Standin server and signal the pid. waitpid below does not start until the callback returns.
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child that a signal ended is reported as -1. The mid-cleanup test sends SIGTERM and
    // expects exit code 1, so the program must catch the signal and exit on its own.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
}

// Runs the program under test, named by the KARVATH_CHECK_PROGRAM build definition, with stdin
// from /dev/null and the working directory left unchanged.
Outcome check(const std::vector<std::string>& args, const std::string& dir,
          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return runProgram(KARVATH_CHECK_PROGRAM, args, dir, env);
}

// Text up to the first newline. When there is no newline, find gives npos and substr returns the
// whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each test gets its own fresh temporary folder. It holds the password file, servers files, state
// folder and captured output, and TearDown removes it.
class CheckCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards. The
        // ASSERT stops the test if no folder could be made.
        char pattern[] = "/tmp/karvath-check-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The password file gets writeFile's default mode 0600. The refusal cases below show that
        // a 0644 password file is rejected, so this mode is what lets the other tests log in.
        writeFile(dir + "/sa.pw", std::string(Standin::kPassword) + "\n");
    }
    // Removes the whole temporary folder, including anything the program wrote there.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

// A server whose log is 3 GB, with 3 GB left on its disk, and a history in
// which it grew by about 0.7 GB a day: full within a week.
State busyState() {
    // The state starts from the system databases, and one user database is added to it.
    State state = State::withSystemDatabases();
    Database& sales = state.addDatabase("销售库");
    // Log size is given in 8 KiB pages: 3 * kGiB / 8192 = 393216 pages. The program reports this
    // as size 3221225472B.
    sales.logFile()->sizePages = static_cast<std::int64_t>(3 * kGiB / 8192);
    // The reuse-wait reason the program is expected to echo, with its hint, in both the text and
    // JSON output.
    sales.logReuseWait = "LOG_BACKUP";
    // Free space on the log's volume, in bytes. With about 0.7 GB a day of growth, this gives a
    // forecast of roughly four days.
    sales.volumeAvailableBytes = static_cast<std::int64_t>(3 * kGiB);
    return state;
}

// Writes three earlier check measurements for the busy server's log: 1.0, 1.8 and 2.4 GB at 72, 48
// and 24 hours ago. Sizes go in as KiB; for example, 1.0 * kGiB / 1024 = 1048576.
void writeGrowthHistory(const std::string& dir, const std::string& address) {
    PosixPlatform os;
    // Times come from PosixPlatform, the same clock source the program uses, so "hoursAgo" here is
    // measured the way the program measures it.
    const std::int64_t now = toSeconds(os.now());
    std::vector<HistoryLine> lines;
    // From 1.0 to 2.4 GB over 48 hours is 0.7 GB a day. That is the growth the forecast assertions
    // expect.
    const std::pair<int, double> sizes[] = {{72, 1.0}, {48, 1.8}, {24, 2.4}};
    for (const auto& [hoursAgo, gb] : sizes)
        lines.push_back({fromSeconds(now - hoursAgo * 3600), address, utf8ToGbk("销售库"),
                         "/var/opt/mssql/data/x_log.ldf", static_cast<std::int64_t>(gb * kGiB / 1024),
                         static_cast<std::int64_t>(4 * kGiB / 1024), kFromCheck});
    // The history file sits in the folder later passed as --state-dir. Elsewhere it is read back
    // through gbkToUtf8, so its text is GBK.
    writeFile(dir + "/" + "日志历史.csv", historyFileText(lines));
}

// One run checks three servers at once. The summary shows the worst status, and each server's
// problems appear on lines of their own.
TEST_F(CheckCommand, HealthyBusyAndSilentServersInOneRun) {
    Standin healthy;
    Standin busy(busyState());
    Standin silent;
    // Each Standin must be listening before its address is written into the servers file.
    ASSERT_TRUE(healthy.started() && busy.started() && silent.started());
    // This server stops answering. The run then has to give up on it after --timeout and still
    // report the other two servers.
    Faults quiet;
    quiet.silent = true;
    silent.server().setFaults(quiet);
    // The history is keyed by the busy server's address as written, so the program links it to
    // that server's log.
    writeGrowthHistory(dir, busy.serverText());
    // The servers file mixes a comment line, a blank line, a section header followed by a ';'
    // comment, and a section with no blank line before it. The parser is expected to accept all of
    // these.
    writeFile(dir + "/servers.ini",
              "# three servers\n"
              "[健康]\naddress = " + healthy.serverText() + "\nlogin = sa\npassword_file = " + dir +
                  "/sa.pw\n\n"
                  "[繁忙]   ; over the threshold\naddress = " + busy.serverText() +
                  "\nlogin = sa\npassword_file = " + dir + "/sa.pw\n"
                  "[沉默]\naddress = " + silent.serverText() + "\nlogin = sa\npassword_file = " + dir +
                  "/sa.pw\n");
    // Four seconds is short enough to keep the test quick, and long enough for the two answering
    // servers to finish within the window.
    const int timeout = 4;
    const Outcome run = check({"--servers", dir + "/servers.ini", "--timeout", std::to_string(timeout),
                           "--state-dir", dir},
                          dir);
    // Exit code 2 is critical, the worst of the three statuses here: one OK and two CRITICAL.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    // rfind(..., 0) == 0 tests "starts with". The first line must carry the counts and then, after
    // '|', the performance data. It begins with the healthy master log: 8 MiB, warning 1 GiB,
    // critical 2 GiB, minimum 0.
    EXPECT_EQ(firstLine(run.out).rfind("KARVATH CRITICAL - 3 台服务器：OK 1, WARNING 0, CRITICAL 2, "
                                       "UNKNOWN 0 | '健康/master/size'=8388608B;1073741824;2147483648;0; ",
                                       0),
              0u)
        << run.out;
    // The busy log's size, 3221225472 bytes, against the same 1 GiB and 2 GiB thresholds.
    EXPECT_NE(run.out.find("'繁忙/销售库/size'=3221225472B;1073741824;2147483648;0;"), std::string::npos)
        << run.out;
    // The silent server is reported as a failed check that names its address. This is a line of
    // its own, not part of the summary.
    EXPECT_NE(run.out.find("\n沉默：检测失败：服务器在限定时间内没有应答（" + silent.serverText() + "）\n"),
              std::string::npos)
        << run.out;
    // The reuse-wait line carries the reason and its advice.
    EXPECT_NE(run.out.find("\n繁忙/销售库：日志重用等待：LOG_BACKUP（需要先做一次日志备份）\n"),
              std::string::npos)
        << run.out;
    // The number of days is read straight after the fixed prefix. atoi stops at the first
    // character that is not a digit.
    const std::size_t forecast = run.out.find("\n繁忙/销售库：日志增长过快，预计");
    ASSERT_NE(forecast, std::string::npos) << run.out;
    const int days = std::atoi(run.out.c_str() + forecast + std::string("\n繁忙/销售库：日志增长过快，预计").size());
    // The test accepts any whole number of days from 1 to 6. That matches about four days of
    // headroom, with room for rounding and for time spent during the run.
    EXPECT_GE(days, 1);
    EXPECT_LT(days, 7);
    // The forecast's performance data uses the same day count, with a warning range of 14: and a
    // critical range of 7:.
    EXPECT_NE(run.out.find("'繁忙/销售库/days'=" + std::to_string(days) + ";14:;7:;0;"), std::string::npos);
    // The size line shows 3 GB against the 2GB critical threshold.
    EXPECT_NE(run.out.find("\n繁忙/销售库：日志大小3 GB，超出阈值 2GB\n"), std::string::npos) << run.out;
    // A server with no problems adds no detail lines.
    EXPECT_EQ(run.out.find("健康/master："), std::string::npos) << "a healthy server has no lines";
    // The silent server costs the run its timeout and no more.
    EXPECT_LT(run.seconds, timeout + 2.5);
    EXPECT_GE(run.seconds, timeout - 1.0);
    // Every measured log is in the history as a 检测 line under the address as written.
    const std::string history = gbkToUtf8(readAll(dir + "/" + "日志历史.csv"));
    // The address appears quoted in the history, which shows that the program wrote its own
    // measurement for the healthy server too.
    EXPECT_NE(history.find(",\"" + healthy.serverText() + "\",master,"), std::string::npos) << history;
    EXPECT_NE(history.find(",检测"), std::string::npos);
}

// The server accepts the login but then stops answering. The check is left unfinished: UNKNOWN,
// not CRITICAL.
TEST_F(CheckCommand, AServerStuckAfterTheLoginCostsItsTimeoutAndIsUnknown) {
    Standin stuck;
    ASSERT_TRUE(stuck.started());
    Faults held;
    held.stuck = true;
    stuck.server().setFaults(held);
    const int timeout = 4;
    const Outcome run = check({"--server", stuck.serverText(), "--login", "sa", "--password-file",
                               dir + "/sa.pw", "--timeout", std::to_string(timeout), "--state-dir", dir},
                              dir);
    // Exit code 3 is UNKNOWN.
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    // The message names the query that was in flight when the server stopped answering.
    EXPECT_EQ(run.out.rfind("KARVATH UNKNOWN - " + stuck.serverText() +
                                "：检测未完成：服务器在检测中途停止了应答：SELECT name, recovery_model_desc",
                            0),
              0u)
        << run.out;
    // Being stuck after the login is bounded by the same timeout as being silent.
    EXPECT_LT(run.seconds, timeout + 2.5);
}

// Sixteen servers checked at once, each by a session of its own: each result
// is its own server's, under its own name.
TEST_F(CheckCommand, ParallelSessionsEachReachTheirOwnServer) {
    // Holding each Standin through unique_ptr keeps every server at a fixed address while the
    // vector grows.
    std::vector<std::unique_ptr<Standin>> servers;
    std::string ini;
    for (int i = 0; i < 16; ++i) {
        State state = State::withSystemDatabases();
        // Each server gets a database with a unique name, Only0 to Only15. A result that crossed
        // to another session would show up under the wrong section name.
        state.addDatabase("Only" + std::to_string(i));
        servers.push_back(std::make_unique<Standin>(std::move(state)));
        ASSERT_TRUE(servers.back()->started());
        ini += "[s" + std::to_string(i) + "]\naddress = " + servers.back()->serverText() +
               "\nlogin = sa\npassword_file = " + dir + "/sa.pw\n";
    }
    writeFile(dir + "/servers.ini", ini);
    // Three rounds give several chances to catch results that cross between concurrent sessions.
    for (int round = 0; round < 3; ++round) {
        const Outcome run = check({"--servers", dir + "/servers.ini", "--jobs", "16", "--state-dir", dir},
                                  dir);
        // Every server is healthy, so anything other than 0 means a session failed or mixed up its
        // results.
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        for (int i = 0; i < 16; ++i) {
            // Each section name s<i> must be paired with its own database, Only<i>.
            const std::string mine = "'s" + std::to_string(i) + "/Only" + std::to_string(i) + "/size'";
            EXPECT_NE(run.out.find(mine), std::string::npos) << mine << "\n" << run.out;
        }
        // Each server's one database of its own, and no other's.
        std::size_t count = 0;
        // Counts every "/Only" in the output. Each of the 16 servers should contribute exactly
        // two: its size and its used items, giving 2 * 16 = 32.
        for (std::size_t at = run.out.find("/Only"); at != std::string::npos; at = run.out.find("/Only", at + 1))
            ++count;
        EXPECT_EQ(count, 2u * 16) << run.out;  // its size and used items
    }
}

// A login without VIEW SERVER STATE: DBCC SQLPERF is refused. The check did
// not complete: UNKNOWN, naming what was refused, with what it did measure.
TEST_F(CheckCommand, ARefusedQueryIsUnknownAndNamed) {
    // A Standin server with its default state, set up to refuse one statement.
    Standin server;
    ASSERT_TRUE(server.started());
    // Any statement matching the pattern gets a permission error with the given error number.
    karvath::standin::StatementFault refuse;
    refuse.action = karvath::standin::StatementFault::Action::PermissionError;
    refuse.pattern = "DBCC SQLPERF";
    refuse.errorNumber = 15247;
    server.server().addStatementFault(refuse);
    const Outcome run = check({"--server", server.serverText(), "--login", "sa", "--password-file",
                               dir + "/sa.pw", "--state-dir", dir},
                              dir);
    // A refused query leaves the check incomplete: UNKNOWN, exit code 3.
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    // The message suggests the missing permission and quotes the refused statement in full.
    EXPECT_EQ(run.out.rfind("KARVATH UNKNOWN - " + server.serverText() +
                                "：检测未完成：服务器拒绝了查询，登录名可能缺少权限（VIEW SERVER "
                                "STATE）：DBCC SQLPERF(LOGSPACE);",
                            0),
              0u)
        << run.out;
    // The size comes from a query other than the refused one, so it is still reported.
    EXPECT_NE(run.out.find("/master/size'=8388608B;"), std::string::npos) << run.out;
    // The used figure is expected to be missing when DBCC SQLPERF is refused.
    EXPECT_EQ(run.out.find("/master/used'"), std::string::npos) << run.out;
}

// The busy state in JSON. Every fact the text output shows should also appear as a JSON field.
TEST_F(CheckCommand, JsonCarriesTheSameFacts) {
    Standin busy(busyState());
    ASSERT_TRUE(busy.started());
    const Outcome run = check({"--server", busy.serverText(), "--login", "sa", "--password-file",
                           dir + "/sa.pw", "--format", "json", "--state-dir", dir},
                          dir);
    // JSON output uses the same exit codes as the text output.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    // Each part is searched for as a substring, so the test fixes the field names and values but
    // not their order or the spacing between them. The "lines" entry must start with the same
    // reuse-wait line the text output shows.
    for (const std::string part :
         {std::string("{\"status\":\"CRITICAL\",\"servers\":["), "\"name\":\"" + busy.serverText() + "\"",
          std::string("\"up\":true"), std::string("\"name\":\"销售库\""),
          std::string("\"size_bytes\":3221225472"), std::string("\"volume_free_bytes\":3221225472"),
          std::string("\"reuse_wait\":\"LOG_BACKUP\""), std::string("\"recovery_model\":\"FULL\""),
          std::string("\"lines\":[\"") + busy.serverText() + "/销售库：日志重用等待："})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

// True when every byte sequence in `text` is a whole UTF-8 character.
bool wholeUtf8(const std::string& text) {
    // Walks the text one character at a time. The lead byte decides how many bytes follow, and
    // every byte after it must be a continuation byte.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Lead byte to length: below 0x80 is 1 byte; 110xxxxx is 2; 1110xxxx is 3; 11110xxx is 4.
        // Any other byte (a stray continuation byte, or 0xF8 and above) gives 0. For example, 0xE4
        // >> 4 == 14, so 3 bytes.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A bad lead byte, or a character cut off by the end of the text, makes the whole text
        // fail.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t j = 1; j < n; ++j)
            if ((static_cast<unsigned char>(text[i + j]) >> 6) != 2) return false;
        // Moves to the next lead byte. An empty text passes.
        i += n;
    }
    return true;
}

// Every case below is expected to exit 3 without showing the password. The password is also
// exported in KARVATH_PASSWORD, so a leak of the environment into any message would be caught too.
TEST_F(CheckCommand, RefusesWhatWouldExposeOrMisreadThePassword) {
    // A distinct value that any output can be searched for.
    const std::string secret = "Sekret-4711";
    // Readable by group and others. The program must refuse it and name the mode.
    writeFile(dir + "/open.pw", secret + "\n", 0644);
    writeFile(dir + "/unknown-key.ini", "[a]\naddress = 127.0.0.1,1\nlogin = sa\npasword = x\n");
    writeFile(dir + "/no-address.ini", "# servers\n\n[甲]\nlogin = sa\n");
    // The same 0644 password file reached through a servers file. The expected advice names the
    // chmod to run.
    writeFile(dir + "/open-pw.ini", "[a]\naddress = 127.0.0.1,1\nlogin = sa\npassword_file = " + dir +
                                        "/open.pw\n");
    // Arguments for one run, and a piece of text that must appear somewhere in its stdout or
    // stderr.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The cases cover a password on the command line (with and without '='), password-file
    // permissions, unreadable or malformed servers files, bad range values, a missing login, an
    // unknown option, no server at all, and prometheus without --output.
    const Case cases[] = {
        {{"--server", "127.0.0.1,1", "--login", "sa", "--password", secret}, "不接受 --password"},
        {{"--server", "127.0.0.1,1", "--login", "sa", "--password=" + secret}, "KARVATH_PASSWORD"},
        {{"--server", "127.0.0.1,1", "--login", "sa", "--password-file", dir + "/open.pw"},
         "密码文件 " + dir + "/open.pw 的权限是 0644"},
        {{"--servers", dir + "/open-pw.ini"}, "chmod 0600 " + dir + "/open.pw"},
        {{"--servers", dir + "/missing.ini"}, "无法读取服务器文件 " + dir + "/missing.ini"},
        {{"--servers", dir + "/unknown-key.ini"},
         "服务器文件 " + dir + "/unknown-key.ini 第 4 行：未知的键 “pasword”"},
        {{"--servers", dir + "/no-address.ini"},
         "服务器文件 " + dir + "/no-address.ini 第 3 行：服务器 “甲” 没有 address"},
        {{"--server", "127.0.0.1,1", "--login", "sa", "--warning-size", "1XB"},
         "--warning-size 的值 “1XB” 不是范围（例如 10、10:、~:10、10:20、@10:20，大小可带 KB、MB、GB、TB）"},
        {{"--server", "127.0.0.1,1", "--login", "sa", "--critical-days", "x"},
         "--critical-days 的值 “x” 不是范围（例如 10、10:、~:10、10:20、@10:20）"},
        {{"--server", "127.0.0.1,1"}, "--login"},
        {{"--bogus"}, "未知的选项 --bogus"},
        {{}, "--server、--servers 或 --settings"},
        {{"--server", "127.0.0.1,1", "--login", "sa", "--format", "prometheus"}, "--output"},
    };
    for (const Case& c : cases) {
        const Outcome run = check(c.args, dir, {{"KARVATH_PASSWORD", secret}});
        // Every refusal is UNKNOWN.
        EXPECT_EQ(run.exitCode, 3) << c.says;
        // The plugin says it on its first line; the other formats on standard error.
        const std::string said = run.out + run.err;
        // Either the plugin's first line carries the UNKNOWN status, or stderr starts with the
        // program's name. Which one applies depends on the output format.
        EXPECT_TRUE(run.out.rfind("KARVATH UNKNOWN - ", 0) == 0 ||
                    run.err.rfind("karvath-check: ", 0) == 0)
            << said;
        // The two streams are joined, so a case passes wherever its message appears.
        EXPECT_NE(said.find(c.says), std::string::npos) << c.says << "\n" << said;
        // Engines show these bytes as they are: UTF-8 throughout, no GBK left in.
        EXPECT_TRUE(wholeUtf8(said)) << said;
        // The secret must be missing from both streams.
        EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
    }
}

// The password comes only from KARVATH_PASSWORD, with no password file given.
TEST_F(CheckCommand, PasswordFromTheEnvironmentNeverShows) {
    Standin server;
    ASSERT_TRUE(server.started());
    const Outcome run = check({"--server", server.serverText(), "--login", "sa", "--state-dir", dir},
                          dir, {{"KARVATH_PASSWORD", Standin::kPassword}});
    // The default state is healthy.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // A single --server gives a one-line summary that counts its databases instead of servers.
    EXPECT_EQ(firstLine(run.out).rfind("KARVATH OK - " + server.serverText() + "：4 个数据库的日志正常", 0), 0u)
        << run.out;
    // Even when the login works, the password never appears in the output.
    EXPECT_EQ(run.out.find(Standin::kPassword), std::string::npos);
    // A wrong password: the server answered and refused the login, a check
    // that could not complete (UNKNOWN), not a server out of reach (CRITICAL),
    // though FreeTDS ends both with SQLSTATE 08001.
    const Outcome refused = check({"--server", server.serverText(), "--login", "sa", "--state-dir", dir},
                              dir, {{"KARVATH_PASSWORD", "wrong"}});
    // The server refused the login, so the check is UNKNOWN (3), not a failure to connect.
    EXPECT_EQ(refused.exitCode, 3) << refused.out;
    // The summary carries the UNKNOWN status as well.
    EXPECT_EQ(firstLine(refused.out).rfind("KARVATH UNKNOWN - ", 0), 0u) << refused.out;
    // The detail line names the server twice: as the subject, and in brackets after the reason.
    EXPECT_NE(refused.out.find("\n" + server.serverText() + "：检测失败：服务器拒绝了登录（" +
                               server.serverText() + "）"),
              std::string::npos)
        << refused.out;
    // The wrong password is not echoed either.
    EXPECT_EQ(refused.out.find("wrong"), std::string::npos) << refused.out;
    // Nobody listening at the address: a server not reached.
    const std::string closed = Standin::closedPortServerText();
    // The timeout of 5 bounds the connection attempt.
    const Outcome down = check({"--server", closed, "--login", "sa", "--timeout", "5", "--state-dir", dir},
                               dir, {{"KARVATH_PASSWORD", Standin::kPassword}});
    // Nothing is listening at the address, so the server is unreachable: CRITICAL, exit code 2.
    EXPECT_EQ(down.exitCode, 2) << down.out;
    EXPECT_NE(down.out.find("\n" + closed + "：检测失败：无法连接数据库（" + closed + "）"),
              std::string::npos)
        << down.out;
}

// A scheduled task starts in a folder of its own: a password file that a
// servers file names relatively is the one beside the servers file, whatever
// the working directory holds; an absolute one stays as it is.
TEST_F(CheckCommand, APasswordFileNamedRelativelyIsTheOneBesideTheServersFile) {
    // Two servers-file entries point at the same Standin server: one names its password file
    // relatively, the other absolutely.
    Standin server;
    ASSERT_TRUE(server.started());
    for (const char* sub : {"/etc", "/etc/keys", "/task", "/task/keys"})
        ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0) << sub;
    // The right password, beside the servers file in etc/keys.
    writeFile(dir + "/etc/keys/sa.pw", std::string(Standin::kPassword) + "\n");
    // A wrong password at the same relative path under task. If the name were resolved against the
    // working directory, the first case would fail to log in.
    writeFile(dir + "/task/keys/sa.pw", "wrong\n");  // the working directory's, not ours
    // The absolute name must be used as written, whatever the working directory is.
    writeFile(dir + "/abs.pw", std::string(Standin::kPassword) + "\n");
    // [相对] uses keys/sa.pw, relative to etc/; [绝对] uses dir/abs.pw.
    writeFile(dir + "/etc/servers.ini",
              "[相对]\naddress = " + server.serverText() + "\nlogin = sa\npassword_file = keys/sa.pw\n"
              "[绝对]\naddress = " + server.serverText() + "\nlogin = sa\npassword_file = " + dir +
                  "/abs.pw\n");
    // from is the child's working directory; serversFile is the --servers argument, which may
    // itself be relative to from.
    struct Case {
        std::string from, serversFile;
    };
    // First case: working directory task, servers file absolute. Second: working directory dir,
    // "etc/servers.ini". Third: working directory etc, "servers.ini". Each should end at
    // etc/keys/sa.pw.
    const std::vector<Case> cases = {
        {dir + "/task", dir + "/etc/servers.ini"},
        {dir, "etc/servers.ini"},
        {dir + "/etc", "servers.ini"},
    };
    for (const Case& c : cases) {
        // runProgram is called directly so that the working directory can be set; the environment
        // is left unchanged.
        const Outcome run = runProgram(KARVATH_CHECK_PROGRAM,
                                       {"--servers", c.serversFile, "--state-dir", dir}, dir, {},
                                       "/dev/null", c.from);
        // Both sections must log in; one wrong password would make the run UNKNOWN.
        EXPECT_EQ(run.exitCode, 0) << c.from << " " << c.serversFile << "\n" << run.out << run.err;
        // Both servers are counted as OK.
        EXPECT_EQ(firstLine(run.out).rfind(
                      "KARVATH OK - 2 台服务器：OK 2, WARNING 0, CRITICAL 0, UNKNOWN 0 | ", 0),
                  0u)
            << c.from << " " << c.serversFile << "\n" << run.out;
    }
    // A relative name that is not there is named as it was looked for.
    writeFile(dir + "/etc/servers.ini", "[相对]\naddress = " + server.serverText() +
                                            "\nlogin = sa\npassword_file = missing.pw\n");
    // The working directory is task again, so the message must show the path beside the servers
    // file, not one under task.
    const Outcome missing = runProgram(KARVATH_CHECK_PROGRAM,
                                       {"--servers", dir + "/etc/servers.ini", "--state-dir", dir},
                                       dir, {}, "/dev/null", dir + "/task");
    // An unreadable password file makes the run UNKNOWN.
    EXPECT_EQ(missing.exitCode, 3) << missing.out;
    // The path in the message is the resolved one, dir/etc/missing.pw.
    EXPECT_NE(missing.out.find("无法读取密码文件 " + dir + "/etc/missing.pw"), std::string::npos)
        << missing.out;
}

// The state folder does not exist. Its history and log cannot be kept, but the server is healthy,
// so the status must stay OK.
TEST_F(CheckCommand, AStateFolderThatCannotBeWrittenChangesNoStatus) {
    Standin server;
    ASSERT_TRUE(server.started());
    // Several levels are missing, so the folder cannot be created with a single mkdir.
    const std::string missing = dir + "/no/such/folder";
    const Outcome run = check({"--server", server.serverText(), "--login", "sa", "--password-file",
                           dir + "/sa.pw", "--state-dir", missing},
                          dir);
    // The status depends only on the server, never on the state folder.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The problem is reported on stderr only, which keeps the plugin output unchanged.
    EXPECT_NE(run.err.find("无法读写状态文件夹 " + missing), std::string::npos) << run.err;
}

// The server is taken from the window's settings file instead of from command-line options.
TEST_F(CheckCommand, TheSettingsOfTheWindowNameTheServer) {
    Standin server;
    ASSERT_TRUE(server.started());
    // The window's settings file is GBK.
    writeFile(dir + "/" + "配置文件.ini",
              utf8ToGbk("[配置]\r\nip=" + server.serverText() + "\r\n用户名=sa\r\n密码=" +
                        Standin::kPassword + "\r\n"));
    // --settings names the folder that holds the settings file, not the file itself. JSON output
    // makes the server's address easy to match.
    const Outcome run = check({"--settings", dir, "--state-dir", dir, "--format", "json"}, dir);
    // A healthy server read from the GBK settings file, with CRLF line endings, gives exit code 0.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The address from the settings file appears as the server's address, and the server is OK and
    // up.
    EXPECT_NE(run.out.find("\"address\":\"" + server.serverText() + "\",\"status\":\"OK\",\"up\":true"),
              std::string::npos)
        << run.out;
}

// Every listed option must appear in --help, indented by two spaces and followed by a space,
// together with an example line.
TEST_F(CheckCommand, HelpAndVersion) {
    const Outcome help = check({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--server", "--login", "--password-file", "--servers", "--settings", "--warning-size",
          "--critical-size", "--warning-days", "--critical-days", "--warning-used", "--critical-used",
          "--timeout", "--jobs", "--state-dir", "--format", "--output", "--clean-over", "--version"}) {
        // The two leading spaces and the trailing space keep one option's name from matching
        // inside another, such as --server inside --servers.
        const std::size_t at = help.out.find(std::string("  ") + option + " ");
        ASSERT_NE(at, std::string::npos) << option;
        // Each option has its example.
        EXPECT_NE(help.out.find(std::string("例：") + (std::string(option) == "--version" ? "karvath-check --version" : option)),
                  std::string::npos)
            << option;
    }
    // Both --help and --version exit 0.
    const Outcome version = check({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    // Only the major version is fixed, as the start of the output.
    EXPECT_EQ(version.out.rfind("karvath-check 1.", 0), 0u) << version.out;
}

// A loopback port nothing listens on just now.
int freePort() {
    // Port 0 in bind lets the kernel pick an unused loopback port, and getsockname reads it back.
    // Closing the socket frees the port for node_exporter to take.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 when bind or getsockname fails. The caller asserts that it is not 0.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The value of the first sample of `metric` whose line holds every one of
// `labels` (label="value" as the exporter writes them); NaN when none does.
double sampleValue(const std::string& text, const std::string& metric,
                   const std::vector<std::string>& labels) {
    // Scans the text line by line and returns the first matching line's value.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The line must start with the metric name followed by '{' or a space, so a longer metric
        // name that starts with this one does not match.
        if (line.rfind(metric + "{", 0) != 0 && line.rfind(metric + " ", 0) != 0) continue;
        bool all = true;
        // Labels are matched as substrings of the whole line. An empty list therefore matches the
        // first sample of the metric.
        for (const std::string& l : labels) all = all && line.find(l) != std::string::npos;
        // The value is taken after the last space. This assumes the sample line carries no
        // timestamp.
        if (all) return std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
    }
    // NaN never equals anything, so a missing sample fails EXPECT_EQ, and isnan is how a test
    // checks for absence.
    return std::nan("");
}

// Shop: a FULL-recovery database whose log of 1.5 GB shrinks to 64 pages in
// simple recovery, with log backups recorded; Small: a log of 8 MB, under any
// clean-over size the tests give.
State cleanState() {
    // Two user databases. Only Shop is over 1 GB, so a 1GB clean-over size cleans only Shop.
    State state = State::withSystemDatabases();
    Database& shop = state.addDatabase("Shop");
    // 1.5 * kGiB / 8192 = 196608 pages. The no-cleanup tests check for this number unchanged.
    shop.logFile()->sizePages = static_cast<std::int64_t>(1.5 * kGiB / 8192);
    // The size the shrink brings the log to: 64 pages * 8192 = 524288 bytes, the size_after_bytes
    // in JSON.
    shop.logFile()->minPages = 64;
    shop.logFile()->activePages = 3000;
    // With log backups on record, switching away from full recovery breaks the backup chain. The
    // cleanup test expects the warning about the chain.
    shop.logBackups = 2;
    Database& small = state.addDatabase("Small");
    // 1024 pages * 8192 = 8 MiB, below every clean-over size the tests use.
    small.logFile()->sizePages = 1024;
    return state;
}

// The size thresholds far away, so that only the cleanup moves the status.
std::vector<std::string> cleanArgs(Standin& server, const std::string& dir,
                                   std::vector<std::string> more) {
    // The size thresholds are moved to 100GB and 200GB, so the 1.5 GB log does not trigger a size
    // warning of its own.
    std::vector<std::string> args = {"--server", server.serverText(), "--login", "sa",
                                     "--password-file", dir + "/sa.pw", "--state-dir", dir,
                                     "--warning-size", "100GB", "--critical-size", "200GB"};
    // The extra options come last.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What a cleanup sends: its statements, nothing of the listing or the check.
std::vector<std::string> cleanupStatementsSent(Standin& server) {
    // Keeps only statements that start with the three cleanup prefixes, in the order the server
    // received them.
    std::vector<std::string> out;
    for (const std::string& t : server.server().statementTexts())
        if (t.rfind("ALTER DATABASE", 0) == 0 || t.rfind("USE ", 0) == 0 ||
            t.rfind("DBCC SHRINKFILE", 0) == 0)
            out.push_back(t);
    // An empty result means that no cleanup statement reached the server.
    return out;
}

// Expects the exact four statements for Shop, the end state on the server, the output lines and
// log.txt.
TEST_F(CheckCommand, CleanOverCleansEachLogOverTheSizeAsTheWindowWould) {
    Standin server(cleanState());
    ASSERT_TRUE(server.started());
    // Shop is over 1GB; Small is not. The cleanup succeeds, so the status is OK (0).
    const Outcome run = check(cleanArgs(server, dir, {"--clean-over", "1GB"}), dir);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The sequence is: switch to simple recovery, switch to the database, shrink the log file,
    // then switch back to full recovery. The trailing space in the first statement is part of the
    // expected text.
    EXPECT_EQ(cleanupStatementsSent(server),
              (std::vector<std::string>{"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                                        "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                                        "ALTER DATABASE Shop SET RECOVERY FULL"}));
    // Full recovery is back on after the cleanup.
    EXPECT_EQ(server.server().recovery("Shop"), karvath::standin::Recovery::Full);
    // The shrink took Shop's log down to its 64-page minimum.
    EXPECT_EQ(server.server().fileSizePages("Shop", "Shop_log"), 64);
    // Small, under the clean-over size, keeps its 1024 pages.
    EXPECT_EQ(server.server().fileSizePages("Small", "Small_log"), 1024);
    // The window's lines, after the server and database: what was freed, in
    // catalogue MB and GB, and the broken chain of log backups.
    const std::string head = "\n" + server.serverText() + "/Shop：";
    // The freed amount in MB, with two decimals, in the format the window uses.
    EXPECT_NE(run.out.find(head + "清理完毕，共释放了1585.03MB\n"), std::string::npos)
        << run.out;
    // The same freed amount in GB, with twelve decimals.
    EXPECT_NE(run.out.find(head + "清理完毕，共释放了1.585032226563GB\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n" + server.serverText() + "/Shop的日志备份链已中断，请尽快做一次完整备份"),
              std::string::npos)
        << run.out;
    // No line is written about the database that was not cleaned.
    EXPECT_EQ(run.out.find("/Small："), std::string::npos) << run.out;
    // The same lines in log.txt of the state folder, GBK, each as the window
    // writes it: the time, two spaces, the database.
    const std::string log = gbkToUtf8(readAll(dir + "/log.txt"));
    // log.txt has no server prefix, lines end in CRLF, and the database name follows two spaces
    // after the time.
    EXPECT_NE(log.find("秒  Shop清理完毕，共释放了1585.03MB\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Shop清理完毕，共释放了1.585032226563GB\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Shop的日志备份链已中断，请尽快做一次完整备份\r\n"), std::string::npos) << log;
    // Small is not mentioned in log.txt either.
    EXPECT_EQ(log.find("Small"), std::string::npos) << log;
}

// Two separate servers, so the prometheus run and the JSON run each do their own cleanup from the
// same starting state.
TEST_F(CheckCommand, CleanOverShowsInTheMetricsAndTheJson) {
    Standin metricsServer(cleanState());
    Standin jsonServer(cleanState());
    ASSERT_TRUE(metricsServer.started() && jsonServer.started());
    // In prometheus format, the metrics go to this file.
    const std::string prom = dir + "/karvath.prom";
    // Taken before the run, as a lower bound for the cleanup timestamp.
    const auto before = std::chrono::system_clock::now();
    const Outcome run = check(
        cleanArgs(metricsServer, dir, {"--clean-over", "1GB", "--format", "prometheus", "--output", prom}),
        dir);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string text = readAll(prom);
    const std::string server = "server=\"" + metricsServer.serverText() + "\"";
    // 1.5 GB of pages down to 64 of them.
    EXPECT_EQ(sampleValue(text, "karvath_log_cleanup_freed_bytes", {server, "database=\"Shop\""}),
              1.5 * kGiB - 64 * 8192.0)
        << text;
    // The cleanup timestamp, as a sample value in seconds since the Unix epoch.
    const double at = sampleValue(text, "karvath_log_cleanup_timestamp_seconds",
                                  {server, "database=\"Shop\""});
    // The start time in seconds since the epoch, with its fraction.
    const double started =
        std::chrono::duration<double>(before.time_since_epoch()).count();
    // The floor allows the timestamp to be whole seconds.
    EXPECT_GE(at, std::floor(started)) << text;
    // The cleanup must be timestamped within a minute of the run starting.
    EXPECT_LT(at, started + 60) << text;
    // There is no freed-bytes sample for Small, because it was not cleaned.
    EXPECT_TRUE(std::isnan(sampleValue(text, "karvath_log_cleanup_freed_bytes", {"database=\"Small\""})))
        << text;
    // Both cleanup families have HELP and TYPE lines, and both are gauges.
    for (const char* family : {"karvath_log_cleanup_timestamp_seconds", "karvath_log_cleanup_freed_bytes"}) {
        EXPECT_NE(text.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
        EXPECT_NE(text.find(std::string("# TYPE ") + family + " gauge\n"), std::string::npos) << family;
    }
    // promtool reads the metrics file on stdin, through runProgram's input argument.
    const Outcome lint = runProgram("/usr/bin/promtool", {"check", "metrics"}, dir, {}, prom);
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    // Any output from promtool, even a warning, fails the test.
    EXPECT_EQ(lint.out + lint.err, "") << text;

    // Runs the JSON cleanup against the second server.
    const Outcome json =
        check(cleanArgs(jsonServer, dir, {"--clean-over", "1GB", "--format", "json"}), dir);
    // The JSON cleanup must succeed like the prometheus one, with exit code 0.
    EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
    // The cleanup object has the fields shown in this order. The sizes are 1610612736 bytes before
    // and 524288 after, so 1610088448 were freed. Small's cleanup is null.
    for (const std::string part :
         {std::string("\"cleanup\":{\"done\":true,\"refusal\":null,\"timestamp_seconds\":"),
          std::string("\"recovery_model\":\"FULL\",\"recovery_restored\":true,\"manual_statement\":null,"
                      "\"size_before_bytes\":1610612736,\"size_after_bytes\":524288,"
                      "\"freed_bytes\":1610088448,\"shrink_failure\":null,"
                      "\"statements\":[{\"sql\":\"ALTER DATABASE Shop SET RECOVERY SIMPLE \",\"sent\":true,"
                      "\"ran\":true,\"message\":null},"),
          std::string("\"name\":\"Small\""), std::string("\"cleanup\":null")})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

// A log cleaned in this run is judged by its size after the cleanup; the
// cleanup's two measurements go to the history as the window's do, and the
// last cleanup of each log, the window's included, stays in the metrics at
// the next runs.
TEST_F(CheckCommand, ACleanedLogIsJudgedAsItIsNowAndItsLastCleanupIsRemembered) {
    // Expects the size judged after cleanup, three history lines, and a later run still reporting
    // both Shop's cleanup and the window's cleanup of Small.
    Standin server(cleanState());
    ASSERT_TRUE(server.started());
    // The login options shared by both runs.
    const std::vector<std::string> login = {"--server", server.serverText(), "--login", "sa",
                                            "--password-file", dir + "/sa.pw", "--state-dir", dir};
    // The first run adds --clean-over 1GB and keeps the default size thresholds.
    std::vector<std::string> cleaning = login;
    for (const char* more : {"--clean-over", "1GB"}) cleaning.push_back(more);
    // Measured at 1.5 GB, over the default 1GB warning; 64 pages after.
    const Outcome cleaned = check(cleaning, dir);
    // The status is OK because Shop is judged at 64 pages, although it was measured above the
    // default 1GB warning.
    EXPECT_EQ(cleaned.exitCode, 0) << cleaned.out << cleaned.err;
    EXPECT_EQ(firstLine(cleaned.out).rfind("KARVATH OK", 0), 0u) << cleaned.out;
    // 524288B is the size after the cleanup.
    EXPECT_NE(cleaned.out.find("'" + server.serverText() + "/Shop/size'=524288B;"), std::string::npos)
        << cleaned.out;

    // The history is filtered by this address and this database.
    const std::string address = server.serverText();
    const std::string shop = "Shop";
    // parseHistory takes optional address and database filters, given here as pointers.
    const ParsedHistory history = parseHistory(readAll(dir + "/日志历史.csv"), &address, &shop);
    std::vector<std::pair<std::string, std::int64_t>> kinds;
    // The source of each line, decoded from GBK, with its log size in KiB.
    for (const HistoryLine& line : history.lines) kinds.push_back({gbkToUtf8(line.source), line.logKb});
    // Three lines in order: the check at 1572864 KiB (1.5 GiB), the cleanup's before-measurement
    // at the same size, and the after-measurement at 512 KiB (64 pages).
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"检测", 1572864}, {"清理前", 1572864}, {"清理后", 512}}));

    // The window cleaned Small an hour ago: its two lines, in local time.
    PosixPlatform os;
    // The window's lines use local time, taken from PosixPlatform the same way as
    // writeGrowthHistory.
    const std::int64_t hourAgo = toSeconds(os.now()) - 3600;
    // The same moment as real epoch seconds from system_clock. The metric is expected to be this
    // value, so the local time must be converted back.
    const std::int64_t utcHourAgo =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch()).count() - 3600;
    // Two lines are appended to the history in the window's form: 8192 KiB before, and 2048 KiB
    // five seconds later, after. The source is written as plain "Small"; the other fields are left
    // empty.
    std::ofstream(dir + "/日志历史.csv", std::ios::binary | std::ios::app)
        << historyLineText({fromSeconds(hourAgo - 5), address, "Small", "/x/Small_log.ldf", 8192, {},
                            kBeforeCleanup})
        << historyLineText({fromSeconds(hourAgo), address, "Small", "/x/Small_log.ldf", 2048, {},
                            kAfterCleanup});

    // A later run that cleans nothing still tells both last cleanups.
    const std::string prom = dir + "/karvath.prom";
    // The later run has no --clean-over, so nothing is cleaned.
    std::vector<std::string> metrics = login;
    for (const std::string more : {std::string("--format"), std::string("prometheus"),
                                   std::string("--output"), prom})
        metrics.push_back(more);
    // Taken before the later run, as the reference for Shop's earlier cleanup.
    const auto started = std::chrono::system_clock::now();
    const Outcome later = check(metrics, dir);
    ASSERT_EQ(later.exitCode, 0) << later.out << later.err;
    const std::string text = readAll(prom);
    const std::string serverLabel = "server=\"" + server.serverText() + "\"";
    // Shop's cleanup was the first run's, a moment before this run.
    const double shopAt = sampleValue(text, "karvath_log_cleanup_timestamp_seconds",
                                      {serverLabel, "database=\"Shop\""});
    const double now = std::chrono::duration<double>(started.time_since_epoch()).count();
    // The window is 120 seconds back to 1 second ahead, which leaves room for the first run's
    // duration.
    EXPECT_GT(shopAt, now - 120) << text;
    EXPECT_LE(shopAt, now + 1) << text;
    // Freed bytes are computed from the history in KiB: (1572864 - 512) * 1024.
    EXPECT_EQ(sampleValue(text, "karvath_log_cleanup_freed_bytes", {serverLabel, "database=\"Shop\""}),
              (1572864 - 512) * 1024.0)
        << text;
    // Small's timestamp is the window's after-line. It must match within 2 seconds once converted
    // from local time.
    EXPECT_NEAR(sampleValue(text, "karvath_log_cleanup_timestamp_seconds",
                            {serverLabel, "database=\"Small\""}),
                static_cast<double>(utcHourAgo), 2.0)
        << text;
    // (8192 - 2048) * 1024 = 6291456 bytes freed, taken from the window's two lines.
    EXPECT_EQ(sampleValue(text, "karvath_log_cleanup_freed_bytes", {serverLabel, "database=\"Small\""}),
              (8192 - 2048) * 1024.0)
        << text;
    // Nothing was cleaned this time.
    EXPECT_EQ(server.server().fileSizePages("Small", "Small_log"), 1024);
}

// Asked to end in the middle of a cleanup (the service stopped, Ctrl+C), the
// command lets that cleanup put its recovery model back and begins no other;
// it still says what it did and did not do.
TEST_F(CheckCommand, AnEndRequestedMidCleanupPutsTheModelBackAndBeginsNoOtherCleanup) {
    // A second database of the same size, so two cleanups are due and the signal can arrive
    // between them.
    State state = cleanState();
    Database& more = state.addDatabase("More");
    more.logFile()->sizePages = static_cast<std::int64_t>(1.5 * kGiB / 8192);
    more.logFile()->minPages = 64;
    // The state is moved into the Standin server; state is not used again.
    Standin server(std::move(state));
    ASSERT_TRUE(server.started());
    // A fault with a delay and no action set.
    karvath::standin::StatementFault hold;  // a delay
    hold.pattern = "DBCC SHRINKFILE";
    // The first shrink takes 3 seconds, which leaves time to see it and send SIGTERM while it is
    // running.
    hold.delayMs = 3000;
    server.server().addStatementFault(hold);
    // Set by the callback when SIGTERM has been sent. The test asserts on it, so a run that
    // finished before the shrink was seen fails.
    bool signalled = false;
    // No working directory, and the callback watches the Standin server while the child runs.
    const Outcome run = runProgram(
        KARVATH_CHECK_PROGRAM, cleanArgs(server, dir, {"--clean-over", "1GB"}), dir, {}, "/dev/null",
        "", [&](pid_t pid) {
            // The first shrink reaches the server: the cleanup is half done.
            for (int i = 0; i < 600 && !signalled; ++i) {
                // Polls up to 600 times, 50 ms apart, so about 30 seconds, until a shrink appears
                // among the statements the server has received.
                for (const std::string& sql : server.server().statementTexts())
                    if (sql.rfind("DBCC SHRINKFILE", 0) == 0) signalled = true;
                if (!signalled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // SIGTERM is sent only once a shrink was seen. Otherwise the callback returns and the
            // run ends on its own.
            if (signalled) ::kill(pid, SIGTERM);
        });
    // Asserts that the signal was really sent.
    ASSERT_TRUE(signalled) << run.out << run.err;
    // Exit code 1 is a warning: one cleanup was not made.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;  // a cleanup not made warns
    // One cleanup, whole: its model back to FULL; the other database untouched.
    const std::vector<std::string> sent = cleanupStatementsSent(server);
    // Exactly one shrink was sent; the second cleanup never started.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.rfind("DBCC SHRINKFILE", 0) == 0; }),
              1)
        << run.out;
    // Both databases end in full recovery: the interrupted one was restored, and the other was
    // never switched.
    EXPECT_EQ(server.server().recovery("Shop"), karvath::standin::Recovery::Full);
    EXPECT_EQ(server.server().recovery("More"), karvath::standin::Recovery::Full);
    // The order of the two cleanups is not fixed; the one whose log is at 64 pages is the one that
    // ran.
    const bool shopFirst = server.server().fileSizePages("Shop", "Shop_log") == 64;
    const std::string cleaned = shopFirst ? "Shop" : "More", left = shopFirst ? "More" : "Shop";
    EXPECT_EQ(server.server().fileSizePages(cleaned, cleaned + "_log"), 64);
    // The other log keeps its 196608 pages.
    EXPECT_EQ(server.server().fileSizePages(left, left + "_log"),
              static_cast<std::int64_t>(1.5 * kGiB / 8192));
    EXPECT_NE(run.out.find("/" + cleaned + "：清理完毕，共释放了"), std::string::npos) << run.out;
    // The database that was not cleaned gets its own line saying the program was asked to end
    // before its cleanup began.
    EXPECT_NE(run.out.find("/" + left + "：未清理：程序被要求结束，没有开始这次清理\n"), std::string::npos)
        << run.out;
}

TEST_F(CheckCommand, ACleanupTheGuardRefusesIsAWarningAndSendsNothing) {
    // Shop is given a mirroring GUID. The cleanup guard should then refuse Shop, so no statement
    // is sent.
    State state = cleanState();
    for (Database& d : state.databases)
        if (d.name == "Shop") d.mirroringGuid = "2F1D6C3B-0000-4000-8000-000000000001";
    // The state is moved into the Standin server.
    Standin server(std::move(state));
    ASSERT_TRUE(server.started());
    // clean_over from the servers file, for this server alone.
    writeFile(dir + "/servers.ini", "[镜像]\naddress = " + server.serverText() +
                                        "\nlogin = sa\npassword_file = " + dir +
                                        "/sa.pw\nclean_over = 1.2GB\nwarning_size = 100GB\n"
                                        "critical_size = 200GB\n");
    // The clean-over size and thresholds come from the servers file, not from the command line.
    const Outcome run = check({"--servers", dir + "/servers.ini", "--state-dir", dir}, dir);
    // A refused cleanup is a warning, exit code 1.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(firstLine(run.out).rfind("KARVATH WARNING", 0), 0u) << run.out;
    // The refusal gives mirroring as its reason.
    EXPECT_NE(run.out.find("\n镜像/Shop：未清理：数据库已配置数据库镜像\n"), std::string::npos) << run.out;
    // Nothing from the cleanup reached the server.
    EXPECT_EQ(cleanupStatementsSent(server), std::vector<std::string>{});
    // The size is unchanged at 1.5 GiB in pages.
    EXPECT_EQ(server.server().fileSizePages("Shop", "Shop_log"), 196608);
    // The refusal also goes to log.txt, in the window's form.
    EXPECT_NE(gbkToUtf8(readAll(dir + "/log.txt")).find("  Shop未清理：数据库已配置数据库镜像\r\n"),
              std::string::npos);
}

TEST_F(CheckCommand, ARecoveryModelNotRestoredIsCriticalAndNamesTheStatement) {
    // The switch back to full recovery fails, leaving the database in simple recovery.
    Standin server(cleanState());
    ASSERT_TRUE(server.started());
    using A = karvath::standin::StatementFault::Action;
    // The server refuses every switch back to full recovery.
    server.server().addStatementFault({A::PermissionError, "SET RECOVERY FULL", false, 0, 5011, "", 0});
    // The cleanup itself is started as usual.
    const Outcome run = check(cleanArgs(server, dir, {"--clean-over", "1GB"}), dir);
    // Leaving simple recovery in place is CRITICAL.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(firstLine(run.out).rfind("KARVATH CRITICAL", 0), 0u) << run.out;
    // The message gives the statement to run by hand, with the database name in brackets.
    EXPECT_NE(run.out.find("\n" + server.serverText() +
                           "/Shop：未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL\n"),
              std::string::npos)
        << run.out;
    // The Standin server still shows simple recovery.
    EXPECT_EQ(server.server().recovery("Shop"), karvath::standin::Recovery::Simple);
    // The switch back was tried again, a bounded number of times.
    const std::vector<std::string> sent = cleanupStatementsSent(server);
    // Counts the attempts to switch back; the test accepts 2 to 4.
    const auto backs = std::count(sent.begin(), sent.end(), "ALTER DATABASE Shop SET RECOVERY FULL");
    EXPECT_GE(backs, 2);
    EXPECT_LE(backs, 4);
    // The same message goes to log.txt.
    EXPECT_NE(gbkToUtf8(readAll(dir + "/log.txt"))
                  .find("  Shop未能恢复为完整恢复模式，请手动执行 ALTER DATABASE [Shop] SET RECOVERY FULL\r\n"),
              std::string::npos);
}

TEST_F(CheckCommand, ALogUnderTheCleanOverSizeIsLeftAlone) {
    // A clean-over size of 2GB is above Shop's 1.5 GB, so nothing is cleaned.
    Standin server(cleanState());
    ASSERT_TRUE(server.started());
    const Outcome run = check(cleanArgs(server, dir, {"--clean-over", "2GB"}), dir);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // No cleanup statement was sent.
    EXPECT_EQ(cleanupStatementsSent(server), std::vector<std::string>{});
    EXPECT_EQ(server.server().fileSizePages("Shop", "Shop_log"), 196608);
    // No line mentions cleaning.
    EXPECT_EQ(run.out.find("清理"), std::string::npos) << run.out;
    // log.txt is not created when nothing was cleaned or refused.
    EXPECT_FALSE(std::ifstream(dir + "/log.txt").good());
    // A size that is none is refused, naming it.
    const Outcome bad = check(cleanArgs(server, dir, {"--clean-over", "lots"}), dir);
    // A clean-over value that is not a size is UNKNOWN.
    EXPECT_EQ(bad.exitCode, 3) << bad.out;
    // The message quotes the bad value.
    EXPECT_NE(bad.out.find("--clean-over 的值 “lots” 不是大小"), std::string::npos) << bad.out;
}

TEST_F(CheckCommand, TheTextfileSatisfiesPromtoolAndNodeExporter) {
    // Checks that the textfile is written atomically with the right mode, passes promtool, and is
    // read by node_exporter with the values and escaping expected.
    Standin healthy;
    Standin busy(busyState());
    ASSERT_TRUE(healthy.started() && busy.started());
    // The growth history gives the busy log a forecast, so the disk-full metric has a value.
    writeGrowthHistory(dir, busy.serverText());
    // The busy section's name contains a space and double quotes, which must be escaped in label
    // values.
    writeFile(dir + "/servers.ini", "[健康]\naddress = " + healthy.serverText() +
                                        "\nlogin = sa\npassword_file = " + dir + "/sa.pw\n"
                                        "[繁忙 \"B\"]\naddress = " + busy.serverText() +
                                        "\nlogin = sa\npassword_file = " + dir + "/sa.pw\n");
    // A dedicated folder, so the test can show that only the final file remains there.
    const std::string textfiles = dir + "/textfile";
    ASSERT_EQ(::mkdir(textfiles.c_str(), 0755), 0);
    // The metrics file goes inside that folder.
    const std::string prom = textfiles + "/karvath.prom";
    // Prometheus output is written to --output only.
    const Outcome run = check({"--servers", dir + "/servers.ini", "--format", "prometheus", "--output",
                               prom, "--state-dir", dir},
                              dir);
    // The servers' states are in the metrics: the file written is success.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Nothing goes to stdout in this format.
    EXPECT_EQ(run.out, "");
    // Nothing but the file is left in the folder, readable by the exporter's user.
    const Outcome listing = runProgram("/bin/ls", {"-A", textfiles}, dir);
    // No temporary or leftover file is left beside the metrics file.
    EXPECT_EQ(listing.out, "karvath.prom\n");
    struct stat st {};
    ASSERT_EQ(::stat(prom.c_str(), &st), 0);
    // 0644, so another user can read it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // promtool reads the file on stdin.
    const Outcome lint = runProgram("/usr/bin/promtool", {"check", "metrics"}, dir, {}, prom);
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "") << readAll(prom);

    // node_exporter reads the folder at every scrape.
    const int port = freePort();
    // 0 means no free port was found.
    ASSERT_NE(port, 0);
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    // Only the textfile collector is enabled, and it reads the folder.
    std::vector<std::string> argText = {"/usr/bin/prometheus-node-exporter",
                                        "--web.listen-address=" + listen,
                                        "--collector.disable-defaults", "--collector.textfile",
                                        "--collector.textfile.directory=" + textfiles};
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir + "/node_exporter.log";
    // node_exporter's stdout goes to its log; the file is truncated first.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // stderr is opened separately, in append mode, on the same log file.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t exporter = 0;
    // argv[0] is the full path, with the test's own environment.
    ASSERT_EQ(posix_spawn(&exporter, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    Outcome scrape;
    // Polls with curl for up to 30 seconds, every 200 ms, until the metrics include
    // node_textfile_scrape_error, which shows the collector has read the folder.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        scrape = runProgram("/usr/bin/curl", {"-sf", "http://" + listen + "/metrics"}, dir);
        // curl -f fails on HTTP errors, so exit code 0 means the endpoint answered.
        if (scrape.exitCode == 0 && scrape.out.find("node_textfile_scrape_error") != std::string::npos)
            break;
        ::usleep(200 * 1000);
    }
    ::kill(exporter, SIGTERM);
    ::waitpid(exporter, nullptr, 0);
    // After node_exporter is stopped, the last scrape must have worked; its log is shown when it
    // did not.
    ASSERT_EQ(scrape.exitCode, 0) << readAll(log);
    // 0 means node_exporter parsed the folder without errors.
    EXPECT_EQ(sampleValue(scrape.out, "node_textfile_scrape_error", {}), 0) << scrape.out;
    // The label as node_exporter writes it, with the quotes escaped.
    const std::string busyName = "server=\"繁忙 \\\"B\\\"\"";
    // Both servers are up.
    EXPECT_EQ(sampleValue(scrape.out, "karvath_up", {"server=\"健康\""}), 1) << scrape.out;
    EXPECT_EQ(sampleValue(scrape.out, "karvath_up", {busyName}), 1) << scrape.out;
    // Sizes are in bytes: 3 GiB for both the log and the free space.
    EXPECT_EQ(sampleValue(scrape.out, "karvath_log_size_bytes", {busyName, "database=\"销售库\""}),
              3 * kGiB)
        << scrape.out;
    EXPECT_EQ(sampleValue(scrape.out, "karvath_log_volume_free_bytes", {busyName, "database=\"销售库\""}),
              3 * kGiB);
    // The reuse-wait reason is a label, with value 1.
    EXPECT_EQ(sampleValue(scrape.out, "karvath_log_reuse_wait",
                          {busyName, "database=\"销售库\"", "reason=\"LOG_BACKUP\""}),
              1);
    // Seconds until the disk is full. With about 4 days of headroom, it must be between 0 and 7
    // days.
    const double full =
        sampleValue(scrape.out, "karvath_log_disk_full_in_seconds", {busyName, "database=\"销售库\""});
    EXPECT_GT(full, 0);
    EXPECT_LT(full, 7 * 86400.0);
    // The used ratio for the healthy server's master log.
    EXPECT_EQ(sampleValue(scrape.out, "karvath_log_used_ratio", {"server=\"健康\"", "database=\"master\""}),
              0.0625);
}

TEST_F(CheckCommand, ATextfileThatCannotBeWrittenIsUnknown) {
    // The output folder does not exist.
    Standin server;
    ASSERT_TRUE(server.started());
    // The metrics file cannot be created.
    const std::string prom = dir + "/no/such/folder/karvath.prom";
    const Outcome run = check({"--server", server.serverText(), "--login", "sa", "--password-file",
                               dir + "/sa.pw", "--state-dir", dir, "--format", "prometheus",
                               "--output", prom},
                              dir);
    // A metrics file that cannot be written is UNKNOWN, exit code 3.
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    // The error on stderr names the path.
    EXPECT_NE(run.err.find("无法写入指标文件 " + prom), std::string::npos) << run.err;
}

// ldd lists the program's shared libraries.
TEST_F(CheckCommand, LinksNeitherQtNorX) {
    // ldd's exit code must be 0.
    const Outcome ldd = runProgram("/usr/bin/ldd", {KARVATH_CHECK_PROGRAM}, dir);
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
    // The ODBC library must be linked.
    EXPECT_NE(ldd.out.find("libodbc.so"), std::string::npos) << ldd.out;
    // No Qt, X, XCB, GL or Wayland libraries.
    for (const char* library : {"libQt", "libX", "libxcb", "libGL", "libwayland"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << "\n" << ldd.out;
}

}  // namespace
