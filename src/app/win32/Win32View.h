#pragma once

// View.h first: its MB_OK and MB_YESNO must be declared before <windows.h>
// makes them macros (of the same values).
#include "app/View.h"
#include "app/Waiter.h"
// clang-format off
#include <windows.h>
// clang-format on

#include <array>
#include <string>
#include <vector>

#include "app/ControlTable.h"
#include "app/Events.h"
#include "app/win32/TrayKeeper.h"

// The program's windows on Win32's own controls, and the View operations on
// them.
//
// Entry, in wWinMain:
//
//     Win32View view(instance);
//     view.setEventSink(&sink);              // the logic's handlers
//     view.loadWindow(Window::Main, false);  // builds it hidden, runs sink.created()
//     return view.runEventLoop();            // until the last window is destroyed
//
// Every event of Events.h reaches the sink on the GUI thread; nothing the View
// operations do raises one: Win32 also notifies programmatic changes, and
// those notifications stop here. Texts cross as GBK bytes both ways.
//
// Choices this implementation makes, as the Qt view does:
// - selectByText with the empty text selects nothing and gives -1.
// - getText of 编辑框_log gives back exactly the bytes set and appended; a
//   lone "\r" or "\n" shows as a line break too.
// - A tray menu choice and a combo box choice reach the sink after the
//   message that made them has been handled.
// - A window destroyed while one of its own handlers still runs is hidden and
//   cut off from the sink at once and freed once that handler has returned.
// - While the chooser is open the main window is disabled: it takes neither
//   input nor close requests.
// - The end of the session: WM_QUERYENDSESSION asks the sink's endBlocker;
//   with a reason the answer is no and the reason is shown by Windows
//   (ShutdownBlockReasonCreate) until the outermost handler has returned and
//   the sink names none. WM_ENDSESSION that ends the session reaches the sink
//   as endRequested(true).
// - waitUntil processes messages as a wait does, for as long as it takes;
//   wake may come from any thread.
// The whole text of a window or control.
std::wstring windowText(HWND hwnd);

class Win32View : public View, public Waiter {
public:
    // dpi: the display's pixels per inch the table is scaled to; 0 takes the
    // system's (the program is DPI-aware through its manifest).
    explicit Win32View(HINSTANCE instance, int dpi = 0);
    ~Win32View() override;
    Win32View(const Win32View&) = delete;
    Win32View& operator=(const Win32View&) = delete;

    void setEventSink(EventSink* sink) { sink_ = sink; }

    // Runs the message loop while a window exists; returns 0 at once when none
    // does, otherwise when the last window has been destroyed.
    int runEventLoop();

    bool windowExists(Window w) const;
    // Handles for tests and tools; nullptr when the window does not exist.
    HWND handle(Control c) const;
    HWND handle(Window w) const;
    bool trayIconShown(Window w) const;
    std::wstring trayTip(Window w) const;
    // The reason the main window holds up the end of the session; empty when
    // it does not.
    const std::wstring& endBlockReason() const { return endBlockReason_; }
    // The text of the last tray balloon the shell took; empty when none.
    std::wstring lastBalloon() const { return lastBalloon_; }
    // The growth chart window; nullptr when none is open.
    HWND chartHandle() const { return chart_; }
    int chartDays() const { return chartDays_; }
    // The scale of the table's pixels: the display's DPI / 96.
    double scale() const { return dpi_ / 96.0; }

    // View
    void setVisible(Control c, bool visible) override;
    void setVisible(Window w, bool visible) override;
    void setEnabled(Control c, bool enabled) override;
    std::string getText(Control c) override;
    void setText(Control c, const std::string& text) override;
    void appendText(Control c, const std::string& text) override;
    bool isChecked(Control c) override;
    void setChecked(Control c, bool checked) override;
    int currentIndex(Control c) override;
    std::string itemText(Control c, int index) override;
    void clearItems(Control c) override;
    int addItem(Control c, const std::string& text) override;
    int selectByText(Control c, const std::string& prefix) override;
    void clearRows(Control c) override;
    int insertRow(Control c) override;
    void setCellText(Control c, int row, int column, const std::string& text) override;
    void setRowToolTip(Control c, int row, const std::string& text) override;
    int getPosition(Control c) override;
    void setPosition(Control c, int position) override;
    void setPeriod(Control timer, int milliseconds) override;
    void setNormalState(Window w) override;
    IconData windowIcon(Window w) override;
    void setTrayIcon(Window w, const IconData& icon, const std::string& tip) override;
    void popupTrayMenu(Window w, Control menu) override;
    void showTrayBalloon(Window w, const std::string& text) override;
    MessageResult showMessage(const std::string& text, int buttons = MB_OK,
                              const std::optional<std::string>& title = std::nullopt) override;
    void loadWindow(Window w, bool modal) override;
    void destroyWindow(Window w) override;
    void waitProcessingEvents(int milliseconds) override;
    void showGrowthChart(const GrowthChartData& data) override;
    const GrowthChartData* shownGrowthChart() override;
    void updateGrowthChart(const GrowthChartData& data) override;

    // Waiter
    void waitUntil(const std::function<bool()>& done) override;
    void wake() override;

    // Messages the view posts to itself.
    static constexpr UINT kDestroyMessage = WM_APP + 1;  // wParam: the Window
    static constexpr UINT kTrayMessage = WM_APP + 2;     // the tray icon's callback
    static constexpr UINT kMenuMessage = WM_APP + 3;     // wParam: the chosen item
    static constexpr UINT kChoiceMessage = WM_APP + 4;   // wParam: the combo box
    static constexpr UINT kRedrawMessage = WM_APP + 5;   // wParam: the list drawn again

private:
    struct WindowState {
        HWND hwnd = nullptr;
        TrayKeeper tray;
        HICON trayIcon = nullptr;
        std::wstring tip;
        bool destroyPending = false;
        bool modalRunning = false;
    };
    // A combo box's user choice, gathered from its notifications.
    struct Choice {
        bool dropped = false;
        bool accepted = false;  // chosen in the open list
        bool changed = false;   // changed with the list closed
        bool posted = false;
    };

    // Building (BuildWindows.cpp).
    static void registerClasses(HINSTANCE instance);
    HWND buildWindow(Window w);
    HWND createControl(const ControlSpec& s, HWND parent);
    HFONT fontOf(int pixels);
    void relayout(Window w, int dpi, const RECT& suggested);
    RECT placeOf(const ControlSpec& s) const;
    int px(int tablePixels) const;

    // Messages (Windows.cpp).
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK clickAreaProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                     DWORD_PTR self);
    LRESULT handle(Window w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onCommand(Window w, HWND hwnd, WPARAM wp, LPARAM lp);
    LRESULT onColour(UINT msg, HDC dc, HWND control);
    LRESULT onNotify(NMHDR* header);
    void onComboNotification(Control c, int code);
    void onTrayMessage(LPARAM lp);
    void closeRequested(Window w);
    void destroyNow(Window w);
    void freeDeadWindows();
    bool pumpOne(bool wait);
    void dispatch(MSG& msg);
    // Every sink call goes through here: a window destroyed inside it is
    // freed only once the outermost handler has returned.
    template <class F>
    void deliver(F&& f) {
        if (!sink_) return;
        ++handlerDepth_;
        f(*sink_);
        --handlerDepth_;
        if (handlerDepth_ == 0) {
            freeDeadWindows();
            if (endBlocked_) liftEndBlock();
        }
    }
    LRESULT onQueryEndSession(HWND hwnd);
    void liftEndBlock();

    // Tray (Tray.cpp).
    class TrayShell;
    void showTray(Window w);
    void removeTray(Window w);
    void onTaskbarCreated(Window w);
    static void CALLBACK trayRetryProc(HWND hwnd, UINT, UINT_PTR, DWORD);

    Control controlOf(HWND hwnd) const;
    WindowState& state(Window w) { return windows_[static_cast<std::size_t>(w)]; }
    const WindowState& state(Window w) const { return windows_[static_cast<std::size_t>(w)]; }

    HINSTANCE instance_;
    EventSink* sink_ = nullptr;
    bool fixedDpi_ = false;  // given to the constructor: not asked of the system
    int systemDpi_ = 96;
    int dpi_ = 96;
    UINT taskbarCreated_ = 0;
    std::array<WindowState, 2> windows_;
    std::array<HWND, ControlCount> controls_{};
    std::array<Choice, ControlCount> choices_{};
    // The multi-line boxes keep the exact bytes the program gave them; the
    // control shows them with line breaks made for Win32.
    std::array<std::string, ControlCount> logBytes_{};
    // Menu entries have no window: their text and state live here.
    std::array<std::string, ControlCount> itemText_{};
    std::array<bool, ControlCount> itemVisible_{};
    std::array<bool, ControlCount> itemEnabled_{};
    std::vector<std::pair<int, HFONT>> fonts_;  // by pixel height (0: the window font) and DPI
    HBRUSH white_ = nullptr;
    HANDLE wakeEvent_ = nullptr;  // set by wake(), from any thread
    HBRUSH black_ = nullptr;

    int quiet_ = 0;           // above 0 while the view itself changes controls
    int handlerDepth_ = 0;    // sink calls running, nested ones included
    std::vector<HWND> dead_;  // destroyed in a handler of their own; freed after it
    bool endBlocked_ = false;  // the main window holds up the end of the session
    std::wstring endBlockReason_;

    // The delay to the timer's next tick: its period, or for a whole second
    // the middle of the next wall-clock second.
    UINT timerDelay() const;
    int period_ = 0;
    UINT_PTR timerId_ = 0;  // a new id per period, so a tick of an old one is dropped

    std::vector<std::wstring> rowTips_;  // the log status list's, by row
    // Rows go into a list with its drawing held until the window's thread
    // next takes its messages (kRedrawMessage).
    void holdDrawing(Control list);
    std::array<bool, ControlCount> drawingHeld_{};

    // The growth chart (ChartWindow.cpp).
    static LRESULT CALLBACK chartProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void destroyChart();
    // The row of the list under a point of the click area over it, or -1.
    int listRowAt(HWND area, POINT at);
    // The row under the last first press on that click area, for the
    // double-click that may follow it; -1 when none was.
    int pressedRow_ = -1;
    HWND chart_ = nullptr;
    int chartDpi_ = 96;  // the DPI the chart window is drawn for
    double chartScale() const { return chartDpi_ / 96.0; }
    int chartPixels(int pixels) const;  // scaled from 96 DPI
    GrowthChartData chartData_;
    int chartDays_ = kDefaultChartDays;
    std::wstring lastBalloon_;
};
