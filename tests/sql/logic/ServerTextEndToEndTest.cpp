// A server whose catalogue says what it likes, through the real ODBC session,
// unixODBC and FreeTDS to the stand-in on loopback: names the program's
// character set cannot hold, names that would write lines of their own, sizes
// that cannot be sizes, paths that are no local disk's, and answers past the
// session's bounds (rows; the stand-in's texts are too short for a field's).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SqlEvents.h"
#include "StandinFixture.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Paths.h"
#include "history/History.h"
#include "schedule/Monitor.h"
#include "sql/OdbcSession.h"

namespace {

using karvath::standin::Database;
using karvath::standin::Recovery;
using karvath::standin::State;
using Row = std::array<std::string, 2>;
using Rows = std::vector<Row>;
using Texts = std::vector<std::string>;

// This file's narrow literals are GBK; the stand-in keeps its names in UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// "A<CR><LF>2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB", as the server
// keeps it and as the program reads it.
const char8_t* const kForgedUtf8 = u8"A\r\n2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB";
const std::string kForged = "A\r\n2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB";
const std::string kForgedShown = "A??2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB";

State serverState() {
    State s = State::withSystemDatabases();
    auto log = [](Database& db, const std::string& path, std::int64_t pages) {
        db.files[1].physicalPath = path;
        db.files[1].sizePages = pages;
    };
    log(s.addDatabase(utf8(u8"Straße")), "/var/opt/mssql/data/Strasse_log.ldf", 64);
    // RIGHT-TO-LEFT OVERRIDE: "Shop" then "exe.gpj" shown backwards.
    log(s.addDatabase(utf8(u8"Shop\u202Egpj.exe")), "/var/opt/mssql/data/Shopx_log.ldf", 64);
    log(s.addDatabase(utf8(kForgedUtf8)), "/var/opt/mssql/data/A\r\nB_log.ldf", 256);
    log(s.addDatabase("Share"), "\\\\attacker\\share\\Share_log.ldf", 128);
    log(s.addDatabase("Negative"), "/var/opt/mssql/data/Negative_log.ldf", -1000);
    log(s.addDatabase("Elsewhere"), "/var/opt/mssql/data/Elsewhere_log.ldf", 256);
    return s;
}

class ServerText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started()) << standin.server().lastError();
        view.setSink(&events);
        view.loadWindow(Window::Main, false);
    }
    // Connected as the user does, to a server at this machine's address.
    void connect() {
        platform.ipv4 = standin.serverText();
        view.type(编辑框_IP, standin.serverText());
        view.type(编辑框_用户名, Standin::kLogin);
        view.type(编辑框_密码, Standin::kPassword);
        view.click(按钮_连接);
        ASSERT_EQ(view.messageTexts().back(), "连接成功");
    }
    void choose(const std::string& gbkName) {
        const auto& items = view.state(组合框_库名).items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == gbkName) view.choose(组合框_库名, static_cast<int>(i));
        ASSERT_EQ(state.selectedDatabase, gbkName);
    }
    Rows userRows() {
        const Rows& all = view.state(超级列表框1).rows;
        return all.size() > 4 ? Rows(all.begin() + 4, all.end()) : Rows{};
    }
    std::string log() { return view.state(编辑框_log).text; }
    bool received(const std::string& part) {
        const Texts texts = standin.server().statementTexts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != t.npos; });
    }
    std::string file(const std::string& path) {
        std::string bytes;
        platform.readFile(path, bytes);
        return bytes;
    }

    TestPlatform platform;
    Standin standin{serverState()};
    VirtualClock clock;
    RecordingView view{clock};
    OdbcSession session{platform};
    AppState state;
    Karvath k{state, view, platform, session, platform.directory(), "karvath"};
    SqlEvents events{k};
};

TEST_F(ServerText, IsListedMeasuredAndShownWithoutMakingAnythingUp) {
    connect();
    EXPECT_EQ(userRows(), (Rows{{"", ""},                         // Straße: never asked
                                {"", ""},                         // the override: never asked
                                {"a??b_log", "2.048 MB"},         // not on this disk: 256 pages
                                {"share_log", "1.024 MB"},        // a share is never looked at
                                {"negative_log", ""},             // -1000 pages is no size
                                {"elsewhere_log", "2.048 MB"}}))  // not on this disk
        << log();
    // Both read with "?" for the character GBK lacks, and never sent back so.
    const Texts& items = view.state(组合框_库名).items;
    EXPECT_NE(std::find(items.begin(), items.end(), "Stra?e"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "Shop?gpj.exe"), items.end());
    EXPECT_FALSE(received("Stra?e"));
    EXPECT_FALSE(received("Shop?gpj"));
    EXPECT_FALSE(received("N'Shop'"));
    // The exact name, line end and all, is what the file query asked about.
    EXPECT_TRUE(received(utf8(u8"db_id(N'A\r\n2026年")));

    const std::string history = file(historyPath(platform.directory()));
    EXPECT_NE(history.find(kForgedShown), std::string::npos) << history;
    EXPECT_EQ(history.find("A\r\n"), std::string::npos) << history;
    EXPECT_EQ(history.find("Negative"), std::string::npos) << history;
    EXPECT_NE(history.find("Elsewhere"), std::string::npos) << history;
    EXPECT_EQ(history.find("-8000"), std::string::npos) << history;
}

TEST_F(ServerText, ANameTheCharacterSetCannotHoldIsNeitherCheckedNorCleaned) {
    connect();
    for (const std::string name : {"Stra?e", "Shop?gpj.exe"}) {
        SCOPED_TRACE(name);
        choose(name);
        standin.server().clearRecords();
        view.click(按钮_一键清理);
        monitorCheck(k);
        EXPECT_TRUE(standin.server().statementTexts().empty())
            << standin.server().statementTexts().front();
        EXPECT_NE(log().find("  " + name +
                             "未清理：数据库名含有程序的字符集（GBK）无法写出的字符\r\n"),
                  std::string::npos)
            << log();
        EXPECT_NE(log().find("  " + name +
                             "检测失败：数据库名含有程序的字符集（GBK）无法写出的字符\r\n"),
                  std::string::npos)
            << log();
    }
}

TEST_F(ServerText, ANameWithALineEndWritesNoLineOfItsOwn) {
    connect();
    choose(kForged);
    monitorCheck(k);
    view.click(按钮_一键清理);
    EXPECT_TRUE(received(utf8(u8"ALTER DATABASE [A\r\n2026年")));
    const std::string box = log();
    const std::string txt = file(activityLogPath(platform.directory()));
    ASSERT_FALSE(txt.empty());
    for (const std::string& text : {box, txt}) {
        // No line starts with the name's forged time and report.
        const std::string forged = "2026年12月13日5时30分  Shop清理完毕";
        EXPECT_FALSE(text.starts_with(forged)) << text;
        EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
        EXPECT_NE(text.find("  " + kForgedShown + "检测到日志大小2.048MB\r\n"), std::string::npos)
            << text;
    }
}

TEST_F(ServerText, ACheckOfASizeThatIsNoSizeSaysSoAndRecordsNothing) {
    connect();
    choose("Negative");
    monitorCheck(k);
    EXPECT_NE(log().find("  Negative检测失败：服务器给出的日志大小无效\r\n"), std::string::npos)
        << log();
    EXPECT_EQ(log().find("检测到日志大小"), std::string::npos) << log();
    choose("Elsewhere");
    monitorCheck(k);
    // 256 pages of a file kept elsewhere, never -1/1024 KB.
    EXPECT_NE(log().find("  Elsewhere检测到日志大小2.048MB\r\n"), std::string::npos) << log();
}

TEST(ServerAnswerBounds, RowsPastTheBoundAreCut) {
    State s = State::withSystemDatabases();
    for (int i = 0; i < 100010; ++i) s.addDatabase("D" + std::to_string(i), Recovery::Full, 5 + i);
    Standin standin{std::move(s)};
    ASSERT_TRUE(standin.started());
    TestPlatform platform;
    OdbcSession session{platform};
    ASSERT_TRUE(session.openConnection(standin.serverText(), Standin::kLogin, Standin::kPassword,
                                       "master"));
    const ResultSet names = session.runQuery("SELECT NAME FROM MASTER.DBO.SYSDATABASES");
    ASSERT_NE(names, 0);
    int rows = 0;
    for (; !session.readField(names, 1).asText().empty(); session.moveNext(names)) ++rows;
    EXPECT_EQ(rows, 100000);
    EXPECT_EQ(session.answersCut(), 1);
    // The session goes on answering after the rows it left.
    EXPECT_EQ(session.readField(session.runQuery("SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES"), 1)
                  .asCount(),
              100014);
    EXPECT_EQ(session.answersCut(), 1);
}

}  // namespace
