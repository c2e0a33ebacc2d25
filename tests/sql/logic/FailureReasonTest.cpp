// A connection or a list of the logs that fails says why in the activity log,
// once, in words a DBA acts on.

#include <optional>
#include <string>
#include <vector>

#include "SqlLogicFixture.h"

namespace {

// A server whose login, or whose answer to queries beginning with a text,
// fails in a given way.
class RefusingSession : public ScriptedSession {
public:
    // When set, every login fails this way and never reaches the base fake.
    std::optional<SqlFailure> loginFails;
    std::string failingQuery;  // a prefix; empty: none
    // The failure given to any query that matches failingQuery.
    SqlFailure queryFailure = SqlFailure::Refused;

    bool openConnection(const std::string& server, const std::string& login,
                        const std::string& password, const std::string& database) override {
        // Without a set failure the login goes to the base fake, and the failure this class
        // recorded is cleared, so lastFailure falls back to the base.
        if (!loginFails) return mine(std::nullopt, FakeSession::openConnection(server, login, password, database));
        // A refused login is still recorded in logins.
        logins.push_back({server, login, password, database});
        failure_ = *loginFails;
        return false;
    }
    ResultSet runQuery(const std::string& sql) override {
        // Only queries beginning with failingQuery fail; all others go to the base fake and clear
        // the recorded failure.
        if (failingQuery.empty() || sql.rfind(failingQuery, 0) != 0)
            return mine(std::nullopt, FakeSession::runQuery(sql));
        // The failing query is still recorded as sent.
        sent.push_back(sql);
        failure_ = queryFailure;
        return 0;
    }
    // Reports the failure of the last call this class handled itself, otherwise the base fake's.
    SqlFailure lastFailure() const override {
        return failure_ ? *failure_ : FakeSession::lastFailure();
    }

private:
    template <typename T>
    T mine(std::optional<SqlFailure> f, T result) {
        failure_ = f;
        return result;
    }
    std::optional<SqlFailure> failure_;
};

// True when text ends with end; false whenever end is longer than text.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FailureReasonTest : public SqlLogicTest {
protected:
    // Members are built in declaration order, so server exists before k2 takes it; k2 works over
    // the fixture's state, view and os but with this refusing session.
    FailureReasonTest() : k2{state, view, os, server, "/opt/karvath", "karvath"}, events2{k2} {
        // The view's events go to events2, so clicks drive k2.
        view.setSink(&events2);
        // Two databases, so a listing that works gives two rows.
        server.setDatabases({{"shop", "D:\\Data\\shop_log.ldf", 6200},
                             {"other", "D:\\Data\\other_log.ldf", 62}});
    }
    std::string activity() { return view.state(编辑框_log).text; }
    // Counts the CR LF line ends in the activity log.
    int lines() {
        int n = 0;
        for (std::size_t at = activity().find("\r\n"); at != std::string::npos;
             at = activity().find("\r\n", at + 2))
            ++n;
        return n;
    }
    // Fills the address and login boxes and clicks connect, as a user would.
    void connect() {
        view.state(编辑框_IP).text = "10.0.0.5";
        view.state(编辑框_用户名).text = "sa";
        view.state(编辑框_密码).text = "pw";
        view.click(按钮_连接);
    }

    RefusingSession server;
    Karvath k2;
    SqlEvents events2;
};

TEST_F(FailureReasonTest, AFailedConnectKeepsItsBoxAndSaysWhyOnce) {
    struct Case {
        SqlFailure failure;
        std::string line;
    };
    const std::vector<Case> cases = {
        {SqlFailure::Refused, "连接失败：服务器拒绝了登录，请检查用户名和密码\r\n"},
        {SqlFailure::Timeout, "连接失败：服务器在 15 秒内没有响应\r\n"},
        {SqlFailure::Lost,
         "连接失败：无法连接到服务器，请检查地址、端口、服务器是否在运行以及网络\r\n"},
    };
    for (const Case& c : cases) {
        view.state(编辑框_log).text.clear();
        // Each case clears the log and sets this login failure before connecting.
        server.loginFails = c.failure;
        connect();
        EXPECT_EQ(view.messageTexts().back(), "连接失败");
        EXPECT_EQ(view.state(按钮_连接).text, "连接");
        EXPECT_TRUE(endsWith(activity(), "  " + c.line)) << activity();
        // The line starts with the fake clock's timestamp.
        EXPECT_EQ(activity().rfind("2021年3月15日", 0), 0u) << activity();
        // Exactly one line, so the reason is never written twice.
        EXPECT_EQ(lines(), 1) << activity();
    }
}

TEST_F(FailureReasonTest, AConnectThatSucceedsWritesNoLine) {
    connect();
    EXPECT_EQ(view.messageTexts().back(), "连接成功");
    EXPECT_EQ(activity(), "");
}

TEST_F(FailureReasonTest, AListingThatFailsSaysWhyOnceInsteadOfAnEmptyList) {
    struct Case {
        std::string what;
        std::optional<SqlFailure> loginFails;
        std::string failingQuery;
        SqlFailure queryFailure;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"login refused", SqlFailure::Refused, "", SqlFailure::None,
         "无法列出日志：服务器拒绝了登录，请检查用户名和密码\r\n"},
        {"login not answered", SqlFailure::Timeout, "", SqlFailure::None,
         "无法列出日志：服务器在 15 秒内没有响应\r\n"},
        {"count refused", std::nullopt, "SELECT count(NAME)", SqlFailure::Refused,
         "无法列出日志：服务器拒绝了查询，该登录没有读取数据库目录的权限\r\n"},
        {"count not answered", std::nullopt, "SELECT count(NAME)", SqlFailure::Timeout,
         "无法列出日志：服务器在 15 秒内没有响应\r\n"},
        {"names lost", std::nullopt, "SELECT NAME FROM", SqlFailure::Lost,
         "无法列出日志：与服务器的连接已断开\r\n"},
        {"file queries not answered", std::nullopt, "select database_id", SqlFailure::Timeout,
         "日志列表不完整，部分数据库的日志大小未能读取：服务器在 15 秒内没有响应\r\n"},
        {"connection lost at the file queries", std::nullopt, "select database_id",
         SqlFailure::Lost, "日志列表不完整，部分数据库的日志大小未能读取：与服务器的连接已断开\r\n"},
    };
    for (const Case& c : cases) {
        view.state(编辑框_log).text.clear();
        server.loginFails.reset();
        server.failingQuery.clear();
        // Connects and opens the session while nothing fails yet; the failures are set only
        // afterwards, so they hit the refresh alone.
        connectedTo("10.0.0.5");
        server.openConnection("10.0.0.5", "sa", "pw", "master");
        server.loginFails = c.loginFails;
        server.failingQuery = c.failingQuery;
        server.queryFailure = c.queryFailure;
        // The refresh logs in again with the stored login, so a login failure hits there before
        // any count, names or file query.
        refreshLogStatus(k2);
        EXPECT_TRUE(endsWith(activity(), "  " + c.line)) << c.what << ": " << activity();
        EXPECT_EQ(lines(), 1) << c.what << ": " << activity();
    }
}

TEST_F(FailureReasonTest, AListingThatSucceedsWritesNoLine) {
    connectedTo("10.0.0.5");
    server.openConnection("10.0.0.5", "sa", "pw", "master");
    refreshLogStatus(k2);
    // A working listing has one row per database and writes nothing.
    EXPECT_EQ(view.state(超级列表框1).rows.size(), 2u);
    EXPECT_EQ(activity(), "");
}

}  // namespace
