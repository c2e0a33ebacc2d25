// Shows the Win32 main window with the same contents as karvath_show_main
// shows in the Qt one, so that a screenshot can be compared with the layout.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <cstdlib>

#include "../ShowSink.h"
#include "ChartSample.h"
#include "platform/Gbk.h"

namespace {

Win32View* shown = nullptr;

void CALLBACK openChooser(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    shown->loadWindow(Window::Chooser, true);
}

void CALLBACK openChart(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    shown->showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
}

void CALLBACK end(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    shown->destroyWindow(Window::Chooser);
    shown->destroyWindow(Window::Main);
}

}  // namespace

int main() {
    Win32View view(GetModuleHandleW(nullptr));
    shown = &view;
    ShowSink sink;
    sink.view = &view;
    view.setEventSink(&sink);
    view.loadWindow(Window::Main, false);
    // KARVATH_SHOW_CHOOSER=1 opens the chooser over it as 按钮_获取本机ip does.
    if (std::getenv("KARVATH_SHOW_CHOOSER")) SetTimer(nullptr, 0, 300, openChooser);
    // KARVATH_SHOW_CHART=1 opens the growth chart of a year's sample history.
    if (std::getenv("KARVATH_SHOW_CHART")) SetTimer(nullptr, 0, 300, openChart);
    // Ends by itself after the given milliseconds (default 5000).
    const char* env = std::getenv("KARVATH_SHOW_MS");
    SetTimer(nullptr, 0, env ? static_cast<UINT>(std::atoi(env)) : 5000, end);
    return view.runEventLoop();
}
