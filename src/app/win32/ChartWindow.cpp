// The growth chart window on Win32: the chart's picture drawn with GDI into a
// memory bitmap, then onto the window in one piece.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>

#include <cmath>
#include <variant>
#include <vector>

#include "app/win32/ChartPainter.h"
#include "app/win32/Text.h"

namespace {

// Registered once, on the first showGrowthChart.
constexpr wchar_t kChartClass[] = L"KarvathChart";
constexpr int kChartIconResource = 1;  // the program icon in karvath.rc

// inkColour gives 0xRRGGBB; for example 0x336699 becomes RGB(0x33, 0x66, 0x99), the byte order
// COLORREF expects.
COLORREF colour(Ink ink) {
    const unsigned rgb = inkColour(ink);
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Dotted lines use a geometric pen with a user dash pattern of 4 units drawn and 3 skipped. The
// flat ends keep each dash from growing by the pen width.
HPEN makePen(Ink ink, int width, bool dotted) {
    if (!dotted) return CreatePen(PS_SOLID, width, colour(ink));
    LOGBRUSH brush{BS_SOLID, colour(ink), 0};
    const DWORD dashes[] = {4, 3};
    return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, static_cast<DWORD>(width),
                        &brush, 2, dashes);
}

// A negative height asks GDI for a character height rather than a cell height.
HFONT makeFont(int pixels) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, kLatinAndChineseFace);
}

// Each text gets its own font, created and deleted here; the transparent background mode leaves
// box fills beneath the text visible.
void drawText(HDC dc, const Picture& picture, const Text& t) {
    HFONT font = makeFont(textPixels(picture, t.face));
    HGDIOBJ old = SelectObject(dc, font);
    const std::wstring text = fromGbk(t.text);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour(t.ink));
    UINT align = t.h == HAlign::Left ? TA_LEFT : t.h == HAlign::Right ? TA_RIGHT : TA_CENTER;
    int y = t.at.y;
    if (t.v == VAlign::Bottom) {
        align |= TA_BOTTOM;
    } else {
        align |= TA_TOP;
        // GDI has no vertical-centre text alignment, so Middle text is drawn top-aligned and moved
        // up by half its height: at.y 100 with a 16 px high text gives a top of 92.
        if (t.v == VAlign::Middle) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            y -= size.cy / 2;
        }
    }
    SetTextAlign(dc, align);
    TextOutW(dc, t.at.x, y, text.c_str(), static_cast<int>(text.size()));
    // The old font goes back into the DC before the new one is deleted, since a selected GDI
    // object must not be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
}

}  // namespace

// Shapes are drawn in list order, so later ones lie over earlier ones; a variant alternative not
// tested here is skipped.
void paintPicture(HDC dc, const Picture& picture) {
    for (const Shape& shape : picture.shapes) {
        if (const auto* line = std::get_if<Line>(&shape)) {
            HPEN pen = makePen(line->ink, line->width, line->dotted);
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, line->from.x, line->from.y, nullptr);
            LineTo(dc, line->to.x, line->to.y);
            SelectObject(dc, old);
            DeleteObject(pen);
        } else if (const auto* poly = std::get_if<Path>(&shape)) {
            std::vector<POINT> points;
            points.reserve(poly->points.size());
            for (const Point& p : poly->points) points.push_back(POINT{p.x, p.y});
            HPEN pen = makePen(poly->ink, poly->width, poly->dotted);
            HGDIOBJ old = SelectObject(dc, pen);
            Polyline(dc, points.data(), static_cast<int>(points.size()));
            SelectObject(dc, old);
            DeleteObject(pen);
        } else if (const auto* rect = std::get_if<Box>(&shape)) {
            // RECT's right and bottom edges are exclusive, so the filled area is exactly w by h
            // pixels.
            const RECT r{rect->x, rect->y, rect->x + rect->w, rect->y + rect->h};
            HBRUSH fill = CreateSolidBrush(colour(rect->fill));
            FillRect(dc, &r, fill);
            DeleteObject(fill);
            if (rect->outlined) {
                // FrameRect draws a one-pixel border just inside the filled rectangle, in the
                // frame ink.
                HBRUSH frame = CreateSolidBrush(colour(Ink::Frame));
                FrameRect(dc, &r, frame);
                DeleteObject(frame);
            }
        } else if (const auto* text = std::get_if<Text>(&shape)) {
            drawText(dc, picture, *text);
        }
    }
}

HBITMAP renderPicture(HDC reference, const Picture& picture) {
    HDC memory = CreateCompatibleDC(reference);
    // The bitmap is made compatible with the reference DC, not the new memory DC, whose initial
    // bitmap is monochrome; it is deselected before DeleteDC so it outlives the DC and passes to
    // the caller.
    HBITMAP bitmap = CreateCompatibleBitmap(reference, picture.width, picture.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    paintPicture(memory, picture);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

LRESULT CALLBACK Win32View::chartProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The view pointer passed as the creation parameter is kept in GWLP_USERDATA; messages before
    // WM_NCCREATE find none and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // chart_ is assigned only once CreateWindowExW returns and is cleared on WM_DESTROY, so
    // messages sent during creation or after destruction get default handling.
    if (!view || view->chart_ != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The picture is built afresh on each use, from the current data, day span, client size and
    // scale, so painting and hit-testing see the same layout.
    const auto picture = [&] {
        return drawGrowthChart(view->chartData_, view->chartDays_, client.right, client.bottom,
                               view->chartScale());
    };
    switch (msg) {
        case WM_ERASEBKGND:
            // Returning nonzero reports the background as erased, so nothing is painted beneath
            // the picture before the blit.
            return 1;  // the picture covers it all
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // A zero-sized client area, as when minimised, skips drawing: there is no bitmap to
            // make.
            if (client.right > 0 && client.bottom > 0) {
                HBITMAP bitmap = renderPicture(dc, picture());
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, bitmap);
                BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
                DeleteObject(bitmap);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SIZE:
            // A resize repaints the whole client area so the picture is laid out again for the new
            // size.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETMINMAXINFO: {
            // The least client area in which every text fits, at the DPI.
            RECT least{0, 0, view->chartPixels(kChartMinWidth), view->chartPixels(kChartMinHeight)};
            AdjustWindowRectEx(&least, WS_OVERLAPPEDWINDOW, FALSE, 0);
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMinTrackSize.x = least.right - least.left;
            info->ptMinTrackSize.y = least.bottom - least.top;
            return 0;
        }
        // For WM_DPICHANGED the high word of wp is the new vertical DPI and lp points to the
        // window rectangle the system suggests for it.
        case 0x02E0: {  // WM_DPICHANGED: moved to a display of another DPI
            view->chartDpi_ = HIWORD(wp);
            const RECT* suggested = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // Coordinates are read as signed 16-bit values. A result of 0 means no hotspot was
            // hit, and clicking the span already shown causes no repaint.
            const int days = hotspotAt(picture(), static_cast<short>(LOWORD(lp)),
                                       static_cast<short>(HIWORD(lp)));
            if (days != 0 && days != view->chartDays_) {
                view->chartDays_ = days;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_DESTROY:
            // Clearing chart_ makes the next showGrowthChart create a new window.
            view->chart_ = nullptr;
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int Win32View::chartPixels(int pixels) const {
    return static_cast<int>(std::lround(pixels * chartScale()));
}

void Win32View::showGrowthChart(const GrowthChartData& data) {
    if (!windowExists(Window::Main)) return;
    // If registration fails, the flag stays false and the next call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = chartProc;
        cls.hInstance = instance_;
        cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        cls.lpszClassName = kChartClass;
        // The program's icon, as the main window's.
        cls.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kChartIconResource),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), 0));
        cls.hIconSm = static_cast<HICON>(LoadImageW(
            instance_, MAKEINTRESOURCEW(kChartIconResource), IMAGE_ICON,
            GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        registered = RegisterClassExW(&cls) != 0;
    }
    chartData_ = data;
    // Each show starts again at the default day span, even when the window already exists.
    chartDays_ = kDefaultChartDays;
    const std::wstring title = fromGbk(growthChartTitle(data.database));
    if (!chart_) {
        // Scaled like the main window: by the DPI its controls are laid out for.
        chartDpi_ = dpi_;
        RECT outer{0, 0, chartPixels(kChartWidth), chartPixels(kChartHeight)};
        // The frame is added around the scaled client size, so the client area and not the outer
        // window has the chart's size.
        AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
        chart_ = CreateWindowExW(0, kChartClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                                 nullptr, nullptr, instance_, this);
        // If creation fails, chart_ stays null and nothing is shown.
        if (!chart_) return;
    } else {
        // An existing window is retitled and repainted rather than created anew.
        SetWindowTextW(chart_, title.c_str());
        InvalidateRect(chart_, nullptr, FALSE);
    }
    ShowWindow(chart_, SW_SHOWNORMAL);
    SetForegroundWindow(chart_);
}

const GrowthChartData* Win32View::shownGrowthChart() {
    // Null while there is no chart window or it is hidden.
    return chart_ && IsWindowVisible(chart_) ? &chartData_ : nullptr;
}

void Win32View::updateGrowthChart(const GrowthChartData& data) {
    // A hidden or absent chart is not updated; the next showGrowthChart brings in fresh data.
    if (!chart_ || !IsWindowVisible(chart_)) return;
    chartData_ = data;
    InvalidateRect(chart_, nullptr, FALSE);
}

void Win32View::destroyChart() {
    if (chart_) DestroyWindow(chart_);
    chart_ = nullptr;
}

// The point is mapped from the click area's coordinates into the list's client area before the hit
// test. The result is the row index only when the point lies on an item, and -1 otherwise, or when
// the list is missing or hidden.
int Win32View::listRowAt(HWND area, POINT at) {
    HWND list = handle(超级列表框1);
    if (!list || !IsWindowVisible(list)) return -1;
    MapWindowPoints(area, list, &at, 1);
    LVHITTESTINFO hit{};
    hit.pt = at;
    const int row =
        static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return row >= 0 && (hit.flags & LVHT_ONITEM) ? row : -1;
}
