// Karvath on Windows: wires the real parts together — the Win32 windows, the
// Windows platform, the ODBC session — to the same dispatcher as on Linux, and
// runs the program until the main window is destroyed. It takes no
// command-line arguments of its own.
// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include "core/AppState.h"
#include "core/Karvath.h"
#include "core/Paths.h"
#include "platform/WindowsPlatform.h"
#include "shell/Dispatcher.h"
#include "sql/OdbcSession.h"
#include "sql/WaitingSession.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WindowsPlatform os;
    const Paths paths = Paths::current(os);
    AppState state;
    OdbcSession odbc(os);
    SessionThread sqlThread;  // the one thread that uses the connection
    Win32View view(instance);
    // 外部数据库1: its calls run on sqlThread while the window goes on answering.
    WaitingSession db(odbc, sqlThread, view);
    Karvath k{state, view, os, db, paths.runDirectory, paths.executableName};
    Dispatcher dispatcher(k);
    view.setEventSink(&dispatcher);

    view.loadWindow(Window::Main, false);
    const int result = view.runEventLoop();

    // Exit clean-up: the session goes with the main window, then the record.
    // Every call has been answered: the thread ends at once.
    sqlThread.stop();
    odbc.closeConnection();
    state.release();
    return result;
}
