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

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WindowsPlatform os;
    const Paths paths = Paths::current(os);
    AppState state;
    OdbcSession db(os);  // 外部数据库1
    Win32View view(instance);
    Karvath k{state, view, os, db, paths.runDirectory, paths.executableName};
    Dispatcher dispatcher(k);
    view.setEventSink(&dispatcher);

    view.loadWindow(Window::Main, false);
    const int result = view.runEventLoop();

    // Exit clean-up: the session goes with the main window, then the record.
    db.closeConnection();
    state.release();
    return result;
}
