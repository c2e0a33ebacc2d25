// The window's unattended cleanup and karvath-check --clean-over are one
// cleanup: against two stand-ins serving the same database, each sends the
// same questions and statements about it, and writes the same lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "FaultFixture.h"
#include "faces/window/WindowCleanup.h"
#include "platform/Gbk.h"

extern char** environ;

namespace faults {
namespace {

using karvath::standin::Recovery;
using karvath::standin::State;

// The questions and statements of a cleanup about a database, in the order
// sent; nothing of the listings or the check's own measurements.
Texts cleanupTexts(const std::vector<std::string>& all) {
    static const char* const kPrefixes[] = {
        "SELECT *, (SELECT count(mirroring_guid)",
        "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases",
        "SELECT recovery_model_desc FROM sys.databases WHERE name",
        "ALTER DATABASE",
        "USE ",
        "DBCC SHRINKFILE",
        "SELECT log_reuse_wait_desc FROM sys.databases WHERE name",
        "SELECT count(*) FROM msdb.dbo.backupset",
    };
    Texts out;
    for (const std::string& t : all)
        for (const char* p : kPrefixes)
            if (t.rfind(p, 0) == 0) {
                out.push_back(t);
                break;
            }
    return out;
}

// Activity lines without their times.
std::string untimed(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::size_t cut = text.find("  ", at);
        const std::size_t from = cut < end ? cut + 2 : at;
        out += text.substr(from, end - from);
        at = end;
    }
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs karvath-check to its end; its exit status.
int runCheck(std::vector<std::string> args, const std::string& dir) {
    args.insert(args.begin(), KARVATH_CHECK_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir + "/check-out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SameCleanup : public FaultTest {};

TEST_F(SameCleanup, TheWindowAndTheCommandSendOneDatabaseTheSameCleanup) {
    // Shop in bulk-logged recovery, its log 1 GB, with log backups in msdb.
    const auto shop = [](const std::string& dataDir) {
        State s = systemState(dataDir);
        addRealLog(s, "Shop", "Shop_log.ldf", 131072, 16, Recovery::BulkLogged).logBackups = 3;
        return s;
    };
    serve(shop(os.directory()));
    start();
    connect(false);
    choose("Shop");
    const std::size_t mark = server().statementTexts().size();
    runCleanup(k, CleanupRun::Unattended);
    const std::vector<std::string> all = server().statementTexts();
    const Texts window = cleanupTexts(Texts(all.begin() + static_cast<long>(mark), all.end()));
    EXPECT_EQ(server().recovery("Shop"), Recovery::BulkLogged);

    const std::string second = os.directory() + "/second";
    ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
    Standin other(shop(second));
    ASSERT_TRUE(other.started());
    const std::string password = second + "/sa.pw";
    {
        std::ofstream(password, std::ios::binary) << Standin::kPassword << "\n";
    }
    ::chmod(password.c_str(), 0600);
    const int status = runCheck({"--server", other.serverText(), "--login", "sa", "--password-file",
                                 password, "--state-dir", second, "--clean-over", "512MB",
                                 "--warning-size", "100GB", "--critical-size", "200GB"},
                                second);
    EXPECT_EQ(status, 0) << readAll(second + "/check-out.txt");
    const Texts command = cleanupTexts(other.server().statementTexts());
    EXPECT_EQ(other.server().recovery("Shop"), Recovery::BulkLogged);

    EXPECT_EQ(command, window);
    EXPECT_NE(std::find(window.begin(), window.end(), "ALTER DATABASE Shop SET RECOVERY BULK_LOGGED"),
              window.end());
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 16);
    EXPECT_EQ(other.server().fileSizePages("Shop", "Shop_log"), 16);
    // The same lines: the window's activity log and the command's log.txt.
    const std::string lines = untimed(activityLog());
    EXPECT_NE(lines.find("Shop清理完毕，共释放了"), std::string::npos) << lines;
    EXPECT_EQ(untimed(readAll(second + "/log.txt")), lines);
}

}  // namespace
}  // namespace faults
