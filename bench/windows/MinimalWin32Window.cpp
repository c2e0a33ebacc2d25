// The yardstick for karvath.exe's start-up: one window with one Chinese
// label, built the same way (MinGW-w64, static, stripped, the same manifest).
#include <windows.h>

namespace {

// Ends the message loop when the window is destroyed: PostQuitMessage makes GetMessageW return 0,
// so wWinMain returns 0; every other message goes to the default window procedure.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = windowProc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    cls.lpszClassName = L"KarvathMinimal";
    RegisterClassW(&cls);
    // Same outer size, 639 by 411, and the same fixed-size style as the main window's entry in the
    // control table, so the two start-ups draw comparable frames.
    HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"Karvath minimal",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 639, 411, nullptr, nullptr,
                                instance, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"数据库IP：", WS_CHILD | WS_VISIBLE | SS_RIGHT,
                                 8, 16, 64, 32, hwnd, nullptr, instance, nullptr);
    // The label gets the system's message font from the non-client metrics, so its text draws in
    // the same face karvath.exe would use; cbSize must be set before the call.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    SendMessageW(label, WM_SETFONT,
                 reinterpret_cast<WPARAM>(CreateFontIndirectW(&metrics.lfMessageFont)), FALSE);
    ShowWindow(hwnd, show);
    MSG msg;
    // A return of 0 (quit) or -1 (error) both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
