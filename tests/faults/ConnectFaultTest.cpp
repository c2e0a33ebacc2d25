// Connecting to a server that cannot be reached or will not let the user in:
// the attempt ends within the login timeout with "连接失败", and the window is
// ready for the next attempt, which succeeds once the server is back.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "FaultFixture.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using karvath::standin::Faults;

enum class Unreachable { ClosedPort, SilentListener, LoginRefused, LoginDelayed };

struct ConnectCase {
    const char* name;
    Unreachable fault;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectFaults : public FaultTest, public ::testing::WithParamInterface<ConnectCase> {
protected:
    // The address the user types for this fault; the stand-in itself is
    // healthy unless the fault is in its logins.
    std::string faultyServer() {
        switch (GetParam().fault) {
            case Unreachable::ClosedPort:
                return Standin::closedPortServerText();
            case Unreachable::SilentListener:
                return serverTextFor(silent.port());
            case Unreachable::LoginRefused: {
                Faults f;
                f.refuseLogins = true;
                server().setFaults(f);
                return serverText();
            }
            case Unreachable::LoginDelayed: {
                Faults f;
                f.loginDelayMs = (kTimeoutSeconds + 3) * 1000;
                server().setFaults(f);
                return serverText();
            }
        }
        return {};
    }

    // Whether a connection attempt to `address` was made and reached as far as
    // this fault lets it: the DSN file naming the address was written, the
    // silent listener took the connection, the server refused the login or
    // held it.
    void expectAttemptReached(const std::string& address) {
        const bool dsnWritten = std::any_of(os.writes.begin(), os.writes.end(), [&](const auto& w) {
            return w.path.ends_with("~sqlsrv.dsn") &&
                   w.bytes.find("SERVER=" + address + "\r\n") != std::string::npos;
        });
        EXPECT_TRUE(dsnWritten);
        const auto logins = server().logins();
        switch (GetParam().fault) {
            case Unreachable::ClosedPort:
                break;
            case Unreachable::SilentListener:
                EXPECT_GE(silent.accepted(), 1);
                break;
            case Unreachable::LoginRefused:
                ASSERT_EQ(logins.size(), 1u);
                EXPECT_EQ(logins[0].user, "sa");
                EXPECT_EQ(logins[0].password, Standin::kPassword);
                EXPECT_FALSE(logins[0].accepted);
                break;
            case Unreachable::LoginDelayed:
                EXPECT_GE(connects.load(), 1);
                EXPECT_TRUE(logins.empty());
                break;
        }
    }
    void countConnects() {
        server().setEventSink([this](const std::string& line) {
            if (line.rfind("CONNECT\t", 0) == 0) ++connects;
        });
    }
    void TearDown() override {
        if (served_) server().setEventSink(nullptr);
    }

    SilentListener silent;
    std::atomic<int> connects{0};
    bool served_ = false;
};

TEST_P(ConnectFaults, FailWithinTheLoginTimeoutAndLeaveTheWindowReadyToRetry) {
    ASSERT_NE(silent.port(), 0);
    serve(systemState(os.directory()));
    seedHistory();
    start();
    const std::string settingsBefore = settingsBytes();

    typeLogin(faultyServer());
    const auto took = timed([&] { view.click(按钮_连接); });

    EXPECT_LT(took, kHangLimit);
    EXPECT_EQ(view.messageTexts(), (Texts{"连接失败"}));
    EXPECT_EQ(state.connectResult, "连接失败");
    expectReadyToConnect();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(settingsBytes(), settingsBefore);  // nothing saved from a failed attempt
    expectHistoryKept();
    EXPECT_FALSE(fs::exists(os.temp + "~sqlsrv.dsn"));
    if (GetParam().fault == Unreachable::SilentListener) {
        EXPECT_GE(silent.accepted(), 1);
    }

    // The server is back: the same window connects.
    server().setFaults({});
    typeLogin(serverText());
    view.click(按钮_连接);
    EXPECT_EQ(view.messageTexts(), (Texts{"连接失败", "连接成功"}));
    EXPECT_EQ(view.state(按钮_连接).text, "已连接");
    EXPECT_EQ(items(), (Texts{"master", "tempdb", "model", "msdb"}));
    expectHistoryKept();
}

INSTANTIATE_TEST_SUITE_P(
    Row, ConnectFaults,
    ::testing::Values(ConnectCase{"ClosedPort", Unreachable::ClosedPort},
                      ConnectCase{"SilentListener", Unreachable::SilentListener},
                      ConnectCase{"LoginRefused", Unreachable::LoginRefused},
                      ConnectCase{"LoginDelayedPastTheTimeout", Unreachable::LoginDelayed}),
    [](const auto& info) { return std::string(info.param.name); });

// The box says only "连接失败"; the activity log says why, and neither a wrong
// password nor a login never answered is a server out of reach, though
// FreeTDS ends all three with the same SQLSTATE.
TEST_F(FaultTest, AFailedConnectSaysInTheActivityLogWhetherTheLoginWasRefused) {
    struct Case {
        const char* what;
        std::string server, password, line;
    };
    serve(systemState(os.directory()));
    start();
    SilentListener silent;
    const std::vector<Case> cases = {
        {"wrong password", serverText(), "wrong",
         "连接失败：服务器拒绝了登录，请检查用户名和密码\r\n"},
        {"nobody listening", Standin::closedPortServerText(), Standin::kPassword,
         "连接失败：无法连接到服务器，请检查地址、端口、服务器是否在运行以及网络\r\n"},
        {"a listener that never answers the login", serverTextFor(silent.port()),
         Standin::kPassword, "连接失败：服务器在 15 秒内没有响应\r\n"},
    };
    for (const Case& c : cases) {
        view.state(编辑框_log).text.clear();
        typeLogin(c.server, c.password);
        view.click(按钮_连接);
        EXPECT_EQ(view.messageTexts().back(), "连接失败") << c.what;
        const std::string log = activityLog();
        EXPECT_EQ(log.find("\r\n"), log.size() - 2) << c.what << ": one line\n" << log;
        EXPECT_TRUE(log.size() >= c.line.size() &&
                    log.compare(log.size() - c.line.size(), c.line.size(), c.line) == 0)
            << c.what << ": " << log;
        expectReadyToConnect();
    }
}

// At an unattended start the reconnect meets the same faults: it stays
// silent, the switch stays on with its timer, and the user can connect.
class UnattendedStartFaults : public ConnectFaults {};

TEST_P(UnattendedStartFaults, LeaveTheSwitchOnAndTheConnectButtonUsable) {
    ASSERT_NE(silent.port(), 0);
    serve(systemState(os.directory()));
    served_ = true;
    countConnects();
    const std::string address = faultyServer();
    std::ofstream(settingsFile(), std::ios::binary)
        << "[配置]\r\nip=" << address << "\r\n用户名=sa\r\n密码=" << Standin::kPassword
        << "\r\n是否挂机=是\r\n指定库=msdb\r\n";
    const std::string settingsBefore = settingsBytes();

    const auto took = timed([&] { start(); });

    EXPECT_LT(took, kHangLimit);
    // The reconnect was tried, and failed silently.
    expectAttemptReached(address);
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.state(选择框1).checked);
    EXPECT_FALSE(view.state(选择框1).enabled);
    EXPECT_EQ(view.state(时钟1).period, 1000);
    expectReadyToConnect();
    EXPECT_EQ(view.state(编辑框_IP).text, address);
    EXPECT_EQ(state.selectedDatabase, "msdb");
    EXPECT_EQ(settingsBytes(), settingsBefore);

    server().setFaults({});
    typeLogin(serverText());
    view.click(按钮_连接);
    EXPECT_EQ(view.messageTexts(), (Texts{"连接成功"}));
}

INSTANTIATE_TEST_SUITE_P(
    Row, UnattendedStartFaults,
    ::testing::Values(ConnectCase{"ClosedPort", Unreachable::ClosedPort},
                      ConnectCase{"SilentListener", Unreachable::SilentListener},
                      ConnectCase{"LoginRefused", Unreachable::LoginRefused},
                      ConnectCase{"LoginDelayedPastTheTimeout", Unreachable::LoginDelayed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
