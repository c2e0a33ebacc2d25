// A server on this machine whose data folder Karvath's user may not enter:
// the listing, the measurement, the cleanup and the unattended check go
// through the real ODBC session to the stand-in (run as root, the folder's
// owner), while the program itself runs as an unprivileged user.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "SqlEvents.h"
#include "StandinFixture.h"
#include "Unprivileged.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "schedule/Monitor.h"
#include "sql/OdbcSession.h"

namespace {

using karvath::standin::Recovery;
using karvath::standin::State;

std::string lineOf(float value) {
    std::ostringstream out;
    out.precision(12);
    out << value;
    return out.str();
}

// What Karvath's user sees, in the unprivileged program: the messages, the
// list's rows, three measurements and the activity log of a check.
std::string unprivilegedPart(const std::string& server) {
    std::string out;
    TestPlatform os;
    os.temp = os.directory() + "/";
    os.ipv4 = server;  // the server is this machine
    VirtualClock clock;
    RecordingView view{clock};
    OdbcSession session{os};
    AppState state;
    Karvath k{state, view, os, session, os.directory(), "karvath"};
    SqlEvents events{k};
    view.setSink(&events);
    view.loadWindow(Window::Main, false);
    view.type(编辑框_IP, server);
    view.type(编辑框_用户名, Standin::kLogin);
    view.type(编辑框_密码, Standin::kPassword);
    view.click(按钮_连接);
    for (const std::string& m : view.messageTexts()) out += "message " + m + "\n";
    for (const auto& row : view.state(超级列表框1).rows)
        out += "row " + row[0] + " " + row[1] + "\n";
    for (const char* db : {"Shop", "Small", "Gone"})
        out += std::string("measure ") + db + " " + lineOf(measureLocalLogSize(k, db)) + "\n";
    const auto& items = view.state(组合框_库名).items;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == "Shop") view.choose(组合框_库名, static_cast<int>(i));
    out += "chosen " + state.selectedDatabase + "\n";
    monitorCheck(k);
    out += "log " + view.state(编辑框_log).text;
    return out;
}

TEST(UnreadableLogEndToEnd, IsMeasuredFromTheCatalogueAndCleanedAtAGigabyte) {
    if (answerParent([] { return unprivilegedPart(std::getenv("KARVATH_CHILD_SERVER")); })) return;
    const std::optional<UnprivilegedUser> user = unprivilegedUser();
    if (!user) GTEST_SKIP() << "needs root to act as another user";

    // root's own folder, open to look through; in it the server's data folder,
    // closed to everyone else, and a temporary folder for the user.
    TestPlatform root;
    const std::string dir = root.directory();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string data = dir + "/data";
    const std::string open = dir + "/open";
    const std::string temp = dir + "/temp";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    ASSERT_EQ(chown(temp.c_str(), user->uid, user->gid), 0);

    State s = State::withSystemDatabases();
    s.dataDir = data;
    auto& shop = s.addDatabase("Shop", Recovery::Full);
    shop.files[1].realFile = "Shop_log.ldf";
    shop.files[1].sizePages = 131072;  // 1 GB
    shop.files[1].minPages = 16;
    shop.files[1].activePages = 16;
    auto& small = s.addDatabase("Small", Recovery::Full);
    small.files[1].realFile = "Small_log.ldf";
    small.files[1].sizePages = 127;
    auto& gone = s.addDatabase("Gone");  // its log is not on this machine at all
    gone.files[1].physicalPath = open + "/Gone_log.ldf";
    gone.files[1].sizePages = 131072;
    Standin standin{std::move(s)};
    ASSERT_TRUE(standin.started()) << standin.server().lastError();
    const std::string server = standin.serverText();

    const std::optional<std::string> seen =
        runTestAs(*user, open + "/karvath-tests",
                  "UnreadableLogEndToEnd.IsMeasuredFromTheCatalogueAndCleanedAtAGigabyte",
                  {{"KARVATH_CHILD_SERVER", server},
                   {"TMPDIR", temp},
                   {"HOME", temp},
                   {"XDG_RUNTIME_DIR", ""}});
    ASSERT_TRUE(seen.has_value()) << "the unprivileged part did not finish";
    const std::string& out = *seen;

    EXPECT_NE(out.find("message 连接成功\n"), std::string::npos) << out;
    EXPECT_NE(out.find("row shop_log 1.048576 GB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("row small_log 1016 KB\n"), std::string::npos) << out;
    // Not on this machine at all: the catalogue's size too, never "0 KB".
    EXPECT_NE(out.find("row gone_log 1.048576 GB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("chosen Shop\n"), std::string::npos) << out;
    EXPECT_NE(out.find("measure Shop 1048576\n"), std::string::npos) << out;
    EXPECT_NE(out.find("measure Small 1016\n"), std::string::npos) << out;
    EXPECT_NE(out.find("measure Gone 1048576\n"), std::string::npos) << out;
    // The check finds a gigabyte and cleans it; the shrink's gain is measured
    // from the catalogue too.
    EXPECT_NE(out.find("Shop检测到日志大小1048.576MB\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Shop检测到日志大小1.048576GB\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Shop清理完毕，共释放了1048.448MB\r\n"), std::string::npos) << out;
    EXPECT_EQ(standin.server().fileSizePages("Shop", "Shop_log"), 16);
}

}  // namespace
