// The growth chart window on Win32: opened, drawn with GDI, switched between
// its ranges, gone with the main window.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ChartSample.h"
#include "app/win32/ChartPainter.h"
#include "app/win32/Text.h"
#include "platform/Gbk.h"

namespace {

// Ignores every event and answers every close request with false, so the view can be driven
// directly without any program logic reacting to what the tests do.
class Quiet : public EventSink {
public:
    void created() override {}
    bool closeRequested() override { return false; }
    void trayEvent(int) override {}
    void menuSelected(Control) override {}
    void clicked(Control) override {}
    void itemSelected(Control) override {}
    void mousePressed(Control) override {}
    void tick(Control) override {}
};

// Dispatches only the messages already queued for this thread and returns without waiting, so
// whatever a destroy or close left in the queue is handled before the checks that follow.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The picture drawn by GDI into a 32-bit bitmap: how many pixels have the ink.
int pixelsOf(const Picture& picture, Ink ink) {
    // Draws the picture into a 32-bit DIB section selected into a memory DC made compatible with
    // the screen, then counts pixels straight from the DIB's bits, with no window involved.
    HDC screen = GetDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the DIB top-down, so the bits run in the picture's own row order;
    // the count itself does not depend on the order.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, dib);
    paintPicture(memory, picture);
    // GDI may batch drawing, so the flush makes sure every stroke has reached the bits before they
    // are read; without it, pixels could be missing from the count.
    GdiFlush();
    const unsigned wanted = inkColour(ink);  // 0xRRGGBB; a DIB pixel is 0x00RRGGBB too
    int n = 0;
    const auto* pixel = static_cast<const std::uint32_t*>(bits);
    // The top byte of each pixel is masked off and only the colour is compared: a pixel 0x00FF0000
    // matches a wanted 0xFF0000.
    for (int i = 0; i < picture.width * picture.height; ++i) n += (pixel[i] & 0xFFFFFF) == wanted;
    // The old bitmap goes back into the DC before the DC and the DIB are deleted, because a bitmap
    // still selected into a DC cannot be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen);
    return n;
}

class Win32Chart : public ::testing::Test {
protected:
    // Each test gets a new view with its main window loaded, because the chart can only be opened
    // while the main window exists (see TheChartGoesWithTheMainWindow).
    void SetUp() override {
        view = std::make_unique<Win32View>(GetModuleHandleW(nullptr));
        view->setEventSink(&sink);
        view->loadWindow(Window::Main, false);
    }
    // Draws the picture at the chart window's current client size, so the hotspot rectangles here
    // are where the window itself answers clicks.
    Picture pictureOf(const GrowthChartData& data, int days) {
        RECT client{};
        GetClientRect(view->chartHandle(), &client);
        return drawGrowthChart(data, days, client.right, client.bottom);
    }
    Quiet sink;
    std::unique_ptr<Win32View> view;
};

TEST_F(Win32Chart, AYearOfHistoryIsDrawnAndTheRangeButtonsSwitch) {
    const GrowthChartData data = sampleChartData(utf8ToGbk("销售库"));
    view->showGrowthChart(data);
    HWND chart = view->chartHandle();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(IsWindowVisible(chart));
    EXPECT_EQ(windowText(chart), L"日志增长 - 销售库");
    // A newly opened chart shows the 90-day range.
    EXPECT_EQ(view->chartDays(), 90);
    RECT client{};
    GetClientRect(chart, &client);
    EXPECT_EQ(client.right, kChartWidth);
    EXPECT_EQ(client.bottom, kChartHeight);

    const Picture ninety = pictureOf(data, 90);
    // Each count is only a lower bound: every ink must show up, but the exact geometry is not
    // fixed here.
    EXPECT_GT(pixelsOf(ninety, Ink::LogSize), 500);
    EXPECT_GT(pixelsOf(ninety, Ink::FreeSpace), 200);
    EXPECT_GT(pixelsOf(ninety, Ink::Forecast), 50);
    EXPECT_GT(pixelsOf(ninety, Ink::Cleanup), 20);

    // Both clicks use the hotspots of the 90-day picture. This relies on the range buttons staying
    // in the same place whichever range is shown. Each click lands in the middle of the matching
    // button.
    for (int days : {30, 365}) {
        for (const Hotspot& h : ninety.hotspots) {
            if (h.value == days)
                SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON,
                             MAKELPARAM(h.x + h.w / 2, h.y + h.h / 2));
        }
        EXPECT_EQ(view->chartDays(), days);
    }
    // The middle of the plot is inside no hotspot, so this click must leave the range at 365.
    SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(client.right / 2, client.bottom / 2));
    EXPECT_EQ(view->chartDays(), 365);
    // The window paints without failing.
    EXPECT_TRUE(RedrawWindow(chart, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
}

TEST_F(Win32Chart, WithoutHistoryTheWindowSaysSoAndASecondOpeningReusesIt) {
    view->showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
    HWND first = view->chartHandle();
    // A second opening with empty history has to reuse the chart window that is already open and
    // retitle it, not create another window.
    const GrowthChartData empty = sampleChartData(utf8ToGbk("新库"), 0);
    view->showGrowthChart(empty);
    EXPECT_EQ(view->chartHandle(), first);
    EXPECT_EQ(windowText(first), L"日志增长 - 新库");
    const Picture picture = pictureOf(empty, 90);
    EXPECT_EQ(pixelsOf(picture, Ink::LogSize), 0);
    // With no lines, nothing is drawn in the log-size ink; the muted ink carries the notice that
    // there is no history.
    EXPECT_GT(pixelsOf(picture, Ink::Muted), 20);  // "暂无历史数据"
}

TEST_F(Win32Chart, TheChartGoesWithTheMainWindow) {
    view->showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
    HWND chart = view->chartHandle();
    view->destroyWindow(Window::Main);
    pump();
    EXPECT_FALSE(IsWindow(chart));
    // The view forgets the handle once the window is gone, and with no main window a later opening
    // creates nothing.
    EXPECT_EQ(view->chartHandle(), nullptr);
    view->showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
    EXPECT_EQ(view->chartHandle(), nullptr);
}

TEST_F(Win32Chart, TheWindowCarriesTheProgramsIconAndKeepsItsLeastSize) {
    view->showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
    HWND chart = view->chartHandle();
    ASSERT_NE(chart, nullptr);
    EXPECT_NE(GetClassLongPtrW(chart, GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(chart, GCLP_HICONSM), 0);
    // Asks for an outer size of 100 × 80; the window must refuse to shrink its client area below
    // the least size.
    SetWindowPos(chart, nullptr, 0, 0, 100, 80, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(chart, &client);
    EXPECT_GE(client.right, kChartMinWidth);
    EXPECT_GE(client.bottom, kChartMinHeight);
}

TEST(Win32ChartDpi, TheChartIsScaledLikeTheMainWindow) {
    Quiet sink;
    // 120 DPI: the larger window still fits the virtual screen of 1024 × 768.
    Win32View view(GetModuleHandleW(nullptr), 120);
    view.setEventSink(&sink);
    view.loadWindow(Window::Main, false);
    view.showGrowthChart(sampleChartData(utf8ToGbk("销售库")));
    HWND chart = view.chartHandle();
    ASSERT_NE(chart, nullptr);
    RECT client{};
    GetClientRect(chart, &client);
    // 120 DPI is a scale of 120 / 96 = 1.25, written as the integer ratio 5 / 4 so the expected
    // sizes are whole pixels.
    EXPECT_EQ(client.right, kChartWidth * 5 / 4);
    EXPECT_EQ(client.bottom, kChartHeight * 5 / 4);
    SetWindowPos(chart, nullptr, 0, 0, 100, 80, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    GetClientRect(chart, &client);
    EXPECT_GE(client.right, kChartMinWidth * 5 / 4);
    EXPECT_GE(client.bottom, kChartMinHeight * 5 / 4);
    // The range buttons answer where the scaled picture puts them.
    const Picture picture =
        drawGrowthChart(sampleChartData(utf8ToGbk("销售库")), 90, client.right, client.bottom, 1.25);
    for (const Hotspot& h : picture.hotspots) {
        if (h.value == 30)
            SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h.x + h.w - 2, h.y + h.h - 2));
    }
    EXPECT_EQ(view.chartDays(), 30);
}

TEST_F(Win32Chart, NewerHistoryRedrawsTheOpenChartInTheRangeShown) {
    view->showGrowthChart(sampleChartData(utf8ToGbk("销售库"), 24 * 100));
    HWND chart = view->chartHandle();
    // The 365 button is found in a picture drawn from the same data that the window was opened
    // with.
    const Picture first = pictureOf(sampleChartData(utf8ToGbk("销售库"), 24 * 100), 90);
    for (const Hotspot& h : first.hotspots) {
        if (h.value == 365)
            SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h.x + h.w / 2, h.y + h.h / 2));
    }
    ASSERT_EQ(view->chartDays(), 365);
    const GrowthChartData newer = sampleChartData(utf8ToGbk("销售库"));
    // New data replaces what the open chart shows but keeps the range the user chose.
    view->updateGrowthChart(newer);
    EXPECT_EQ(view->chartDays(), 365) << "the range stays";
    ASSERT_NE(view->shownGrowthChart(), nullptr);
    EXPECT_EQ(view->shownGrowthChart()->lines.size(), newer.lines.size());
    EXPECT_TRUE(RedrawWindow(chart, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));

    // WM_CLOSE is what the user's close button sends. After the queue is pumped, the view no
    // longer holds any data for the chart.
    SendMessageW(chart, WM_CLOSE, 0, 0);  // by the user
    pump();
    EXPECT_EQ(view->shownGrowthChart(), nullptr);
    view->updateGrowthChart(newer);
    EXPECT_EQ(view->chartHandle(), nullptr) << "a closed chart is not brought back";
}

}  // namespace
