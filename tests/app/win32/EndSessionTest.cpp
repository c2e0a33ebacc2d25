// The end of the Windows session in the middle of a cleanup: the real Win32
// windows, the program's handlers and the ODBC session under Wine, against the
// stand-in program. The system's messages come from another thread, as they
// come from outside the process on Windows.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "StandinProgram.h"
#include "app/win32/Text.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "platform/WindowsPlatform.h"
#include "shell/Dispatcher.h"
#include "sql/OdbcSession.h"

namespace {

const char* const kState = R"(
[database]
name = Shop
)";

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The program's handlers, with a look at what the window shows Windows when
// the session's end arrives.
class Watched : public Dispatcher {
public:
    Watched(Karvath& k, Win32View& view) : Dispatcher(k), view_(view) {}
    void endRequested(bool now) override {
        reasonAtEnd = view_.endBlockReason();
        Dispatcher::endRequested(now);
    }
    std::wstring reasonAtEnd;

private:
    Win32View& view_;
};

// Notes, on the window's own thread, the reason the window shows once it has
// answered WM_QUERYENDSESSION.
std::wstring reasonAfterQuery;
LRESULT CALLBACK noteReason(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR view) {
    const LRESULT answer = DefSubclassProc(hwnd, msg, wp, lp);
    if (msg == WM_QUERYENDSESSION)
        reasonAfterQuery = reinterpret_cast<Win32View*>(view)->endBlockReason();
    return answer;
}

class EndSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(standin.port(), 0) << standin.error();
        view.setEventSink(&sink);
        view.loadWindow(Window::Main, false);
        const std::string server = standin.serverText();
        state.serverAddress = server;
        state.userName = "sa";
        state.password = "Karvath#2026";
        state.selectedDatabase = "Shop";
        ASSERT_TRUE(db.openConnection(server, "sa", "Karvath#2026", "master"));
        view.setText(编辑框_IP, server);
        view.setEnabled(组合框_库名, true);
        view.addItem(组合框_库名, "Shop");
        view.selectByText(组合框_库名, "Shop");
        view.setEnabled(按钮_一键清理, true);
        main = view.handle(Window::Main);
    }
    // Waits (off the window's thread) until the stand-in has the statement.
    bool arrived(const std::string& part) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (contains(standin.statements(), part)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    LRESULT send(UINT message, WPARAM wp) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(main, message, wp, ENDSESSION_LOGOFF, SMTO_BLOCK, 20000, &answer))
            return -1;
        return static_cast<LRESULT>(answer);
    }
    void clickCleanup() { PostMessageW(view.handle(按钮_一键清理), BM_CLICK, 0, 0); }

    StandinProgram standin{kState};
    WindowsPlatform os;
    AppState state;
    OdbcSession db{os};
    Win32View view{GetModuleHandleW(nullptr)};
    Karvath k{state, view, os, db, os.tempDirectory(), "karvath.exe"};
    Watched sink{k, view};
    HWND main = nullptr;
};

TEST_F(EndSession, IdleTheSessionMayEndAtOnce) {
    EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(view.endBlockReason().empty());
}

// The user logs off after the switch to simple recovery: Windows is told no,
// with the reason; the user ends the session anyway: the recovery model comes
// back before WM_ENDSESSION returns, the cleanup still ends, then the program.
TEST_F(EndSession, ALogoffMidCleanupIsHeldUpAndTheRecoveryModelComesBackFirst) {
    std::atomic<LRESULT> query{-2};
    std::vector<std::string> atEndReturn;
    std::thread system([&] {
        if (!arrived("SET RECOVERY SIMPLE")) return;
        query = send(WM_QUERYENDSESSION, 0);
        send(WM_ENDSESSION, TRUE);
        atEndReturn = standin.statements();
    });
    clickCleanup();
    view.runEventLoop();  // until the end the handlers let come after the cleanup
    system.join();

    EXPECT_EQ(query.load(), FALSE);
    EXPECT_EQ(sink.reasonAtEnd, fromUtf8("正在恢复数据库的恢复模式"));
    // By the time WM_ENDSESSION returned: the switch back, nothing else of the cleanup.
    ASSERT_FALSE(atEndReturn.empty());
    EXPECT_NE(atEndReturn.back().find("SET RECOVERY FULL"), std::string::npos)
        << atEndReturn.back();
    EXPECT_FALSE(contains(atEndReturn, "USE "));
    // The cleanup ran to its end before the program did.
    const std::vector<std::string> all = standin.statements();
    EXPECT_TRUE(contains(all, "DBCC SHRINKFILE"));
    EXPECT_NE(all.back().find("Shop"), std::string::npos);
    EXPECT_FALSE(view.windowExists(Window::Main));
    EXPECT_TRUE(view.endBlockReason().empty());
}

// Only asked, and the user cancels: the block goes once the cleanup is over,
// and the program runs on.
TEST_F(EndSession, TheBlockGoesWithTheCleanupAndTheProgramRunsOn) {
    reasonAfterQuery.clear();
    SetWindowSubclass(main, noteReason, 1, reinterpret_cast<DWORD_PTR>(&view));
    std::atomic<LRESULT> query{-2};
    std::atomic<bool> done{false};
    std::thread system([&] {
        if (arrived("SET RECOVERY SIMPLE")) {
            query = send(WM_QUERYENDSESSION, 0);
            send(WM_ENDSESSION, FALSE);
            arrived("SET RECOVERY FULL");
        }
        done = true;
    });
    clickCleanup();
    // The click's handler is the cleanup: it runs inside the first wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done && std::chrono::steady_clock::now() < end) view.waitProcessingEvents(50);
    view.waitProcessingEvents(1500);  // the rest of the cleanup
    system.join();
    RemoveWindowSubclass(main, noteReason, 1);
    EXPECT_EQ(query.load(), FALSE);
    EXPECT_EQ(reasonAfterQuery, fromUtf8("正在恢复数据库的恢复模式"));
    EXPECT_TRUE(view.endBlockReason().empty());
    EXPECT_TRUE(view.windowExists(Window::Main));
    EXPECT_EQ(SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
}

}  // namespace
