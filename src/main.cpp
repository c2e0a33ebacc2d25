// Karvath: wires the real parts together — the Qt windows, the POSIX
// platform, the ODBC session — and runs the program until the main window
// is destroyed. It takes no command-line arguments of its own.
#include <QApplication>

#include "app/qt/QtView.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "core/Paths.h"
#include "platform/PosixPlatform.h"
#include "shell/Dispatcher.h"
#include "sql/OdbcSession.h"
#include "sql/WaitingSession.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PosixPlatform os;
    const Paths paths = Paths::current(os);
    AppState state;
    OdbcSession odbc(os);
    SessionThread sqlThread;  // the one thread that uses the connection
    QtView view(app);
    // 外部数据库1: its calls run on sqlThread while the window goes on answering.
    WaitingSession db(odbc, sqlThread, view);
    Karvath k{state, view, os, db, paths.runDirectory, paths.executableName};
    Dispatcher dispatcher(k);
    view.setEventSink(&dispatcher);
    view.endOnSignals();  // SIGTERM at logout ends the program after a cleanup, not inside it

    view.loadWindow(Window::Main, false);
    const int result = view.runEventLoop();

    // Exit clean-up: the session goes with the main window, then the record.
    // Every call has been answered: the thread ends at once.
    sqlThread.stop();
    odbc.closeConnection();
    state.release();
    return result;
}
