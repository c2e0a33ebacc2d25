// The Win32 windows as built from the control table: the native classes and
// styles, places and sizes, fonts, the frames of both windows, resources, and
// the tray icon coming back when Explorer restarts.

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/ControlTable.h"
#include "app/win32/Text.h"

namespace {

// Ignores every event and answers every close request with false, so the windows are built and
// inspected with no program logic reacting to them.
class NoSink : public EventSink {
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

class Win32Windows : public ::testing::Test {
protected:
    // Every test starts from load(0); the tests that need particular DPIs call load again.
    void SetUp() override { load(0); }
    void load(int dpi) {
        // The old view is destroyed before the new one is built. Assigning alone would construct
        // the new view while the old one still existed.
        view.reset();
        view = std::make_unique<Win32View>(GetModuleHandleW(nullptr), dpi);
        view->setEventSink(&sink);
        view->loadWindow(Window::Main, false);
        ASSERT_TRUE(view->windowExists(Window::Main));
    }
    // Converts a table unit to pixels at the view's scale, rounding halves away from zero with
    // lround: 133 at a scale of 1.5 is 199.5, which becomes 200.
    int px(int table) const { return static_cast<int>(std::lround(table * view->scale())); }
    // Reads the window class into a 64-character buffer. The caller compares it with _wcsicmp, so
    // the case of the name does not matter.
    std::wstring className(Control c) {
        wchar_t name[64] = {};
        GetClassNameW(view->handle(c), name, 64);
        return name;
    }
    LONG_PTR style(HWND h) { return GetWindowLongPtrW(h, GWL_STYLE); }
    LONG_PTR exStyle(HWND h) { return GetWindowLongPtrW(h, GWL_EXSTYLE); }
    // The control's screen rectangle is mapped into the main window's client coordinates, with the
    // RECT treated as two POINTs. The result does not depend on where the main window sits on the
    // screen.
    RECT clientPlace(Control c) {
        RECT r;
        GetWindowRect(view->handle(c), &r);
        MapWindowPoints(nullptr, view->handle(Window::Main), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    NoSink sink;
    std::unique_ptr<Win32View> view;
};

TEST_F(Win32Windows, EveryControlIsTheNativeControlOfItsKind) {
    for (const ControlSpec& s : controlTable()) {
        // Only controls of the main window are checked here; the chooser's controls do not exist
        // until the chooser is loaded.
        if (s.window != Window::Main) continue;
        const wchar_t* expected = nullptr;
        switch (s.kind) {
            case Kind::Label:
                expected = L"Static";
                break;
            case Kind::Edit:
            case Kind::LogBox:
                expected = L"Edit";
                break;
            case Kind::Button:
            case Kind::CheckBox:
            case Kind::GroupBox:
                expected = L"Button";
                break;
            case Kind::ComboBox:
                expected = L"ComboBox";
                break;
            case Kind::ListView:
                expected = L"SysListView32";
                break;
            case Kind::ProgressBar:
                expected = L"msctls_progress32";
                break;
            case Kind::ClickArea:
                expected = L"KarvathClickArea";
                break;
            // Any other kind of control must have no native window at all.
            default:
                EXPECT_EQ(view->handle(s.id), nullptr) << s.name;
                continue;
        }
        ASSERT_NE(view->handle(s.id), nullptr) << s.name;
        EXPECT_EQ(_wcsicmp(className(s.id).c_str(), expected), 0) << s.name;
        // Visibility is read from WS_VISIBLE rather than from IsWindowVisible. The main window
        // starts hidden, and IsWindowVisible would then report every child as hidden.
        EXPECT_EQ((style(view->handle(s.id)) & WS_VISIBLE) != 0, s.visible) << s.name;
        EXPECT_EQ(IsWindowEnabled(view->handle(s.id)) != FALSE, s.enabled) << s.name;
    }
}

TEST_F(Win32Windows, PlacesSizesAndFontsAreTheTablesScaledToTheDisplay) {
    // Up to what fits on the test display (1024 x 768); the system keeps a
    // window no larger than the screen.
    for (int dpi : {96, 120, 144}) {
        load(dpi);
        EXPECT_DOUBLE_EQ(view->scale(), dpi / 96.0);
        struct Case {
            Control c;
            int x, y, w, h;  // in the client area, group boxes' children moved by their box
        };
        // A child of a group box is expected at its own offset plus its box's, as the sums spell
        // out. For example, at 144 DPI, 7 + 8 = 15 becomes px(15) = lround(22.5) = 23.
        for (const Case& c :
             {Case{按钮_连接, 104, 133, 80, 32}, Case{标签4, -8, 168, 80, 32},
              Case{编辑框_log, 304, 208, 320, 144}, Case{选择框_每天, 7 + 8, 278 + 53, 72, 16},
              Case{超级列表框1, 296 + 8, 8 + 24, 320, 168},
              Case{透明标签_loading, 296 + 102, 8 + 93, 136, 32}}) {
            const RECT r = clientPlace(c.c);
            EXPECT_EQ(r.left, px(c.x)) << spec(c.c).name << " at " << dpi;
            EXPECT_EQ(r.top, px(c.y)) << spec(c.c).name;
            EXPECT_EQ(r.right - r.left, px(c.w)) << spec(c.c).name;
            EXPECT_EQ(r.bottom - r.top, px(c.h)) << spec(c.c).name;
        }
        RECT client;
        GetClientRect(view->handle(Window::Main), &client);
        // The client area is 633 × 384 table units: at 120 DPI, 633 × 1.25 = 791.25 rounds to 791,
        // and 384 × 1.25 = 480.
        EXPECT_EQ(client.right, px(633)) << dpi;
        EXPECT_EQ(client.bottom, px(384)) << dpi;
        LOGFONTW lf{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(view->handle(按钮_确定), WM_GETFONT, 0, 0)),
                   sizeof(lf), &lf);
        // A negative lfHeight gives the character height in pixels, so 12 units at 144 DPI must
        // come out as -18.
        EXPECT_EQ(lf.lfHeight, -px(12)) << dpi;
        EXPECT_EQ(ListView_GetColumnWidth(view->handle(超级列表框1), 0), px(170)) << dpi;
    }
}

TEST_F(Win32Windows, MovedToADisplayOfAnotherDpiTheWindowIsLaidOutAnew) {
    // What Windows sends a per-monitor aware window moved to a 144-DPI display.
    const RECT suggested{100, 50, 100 + 970, 50 + 620};
    // The new DPI goes in both words of wParam and the suggested rectangle in lParam. The view
    // must take the scale as 144 / 96 = 1.5 and lay out every control again.
    SendMessageW(view->handle(Window::Main), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_DOUBLE_EQ(view->scale(), 1.5);
    const RECT button = clientPlace(按钮_连接);
    // 104 × 1.5 = 156 for the left edge, and 80 × 1.5 = 120 for the width.
    EXPECT_EQ(button.left, 156);
    EXPECT_EQ(button.top, 200);  // 133 * 1.5, rounded
    EXPECT_EQ(button.right - button.left, 120);
    const RECT day = clientPlace(选择框_每天);
    // A group box child moves by the same scale as its box: lround(15 × 1.5) = 23 and lround(331 ×
    // 1.5) = 497.
    EXPECT_EQ(day.left, px(7 + 8));
    EXPECT_EQ(day.top, px(278 + 53));
    LOGFONTW lf{};
    GetObjectW(
        reinterpret_cast<HFONT>(SendMessageW(view->handle(透明标签_loading), WM_GETFONT, 0, 0)),
        sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, -32);                                            // 21 * 1.5, rounded
    EXPECT_EQ(ListView_GetColumnWidth(view->handle(超级列表框1), 1), 218);  // 145 * 1.5, rounded
    RECT outer;
    GetWindowRect(view->handle(Window::Main), &outer);
    // The outer window must move to the suggested rectangle's top-left corner, 100, 50.
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
}

TEST_F(Win32Windows, TheMainWindowHasAFixedFrameAMinimiseButtonAndStartsHiddenInTheMiddle) {
    HWND main = view->handle(Window::Main);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_TRUE(style(main) & WS_MINIMIZEBOX);
    EXPECT_FALSE(style(main) & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style(main) & WS_THICKFRAME);
    EXPECT_TRUE(style(main) & WS_SYSMENU);
    EXPECT_FALSE(exStyle(main) & WS_EX_TOPMOST);
    EXPECT_EQ(windowText(main), fromUtf8("Karvath v1.74   编译日期：2020.9.6"));
    RECT outer;
    GetWindowRect(main, &outer);
    // The window's centre may be at most one pixel from the screen's centre, which allows for
    // integer halving on both sides.
    EXPECT_LE(std::abs((outer.left + outer.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
    // Either an icon set on the window and returned by WM_GETICON or, if there is none, the class
    // icon must be present.
    EXPECT_NE(SendMessageW(main, WM_GETICON, ICON_BIG, 0) ? 1 : GetClassLongPtrW(main, GCLP_HICON),
              0);
}

TEST_F(Win32Windows, TheChooserIsATopmostToolWindowWithNoMinimiseButton) {
    view->loadWindow(Window::Chooser, false);
    HWND chooser = view->handle(Window::Chooser);
    ASSERT_NE(chooser, nullptr);
    // The chooser is visible as soon as it is loaded, unlike the main window.
    EXPECT_TRUE(IsWindowVisible(chooser));
    EXPECT_TRUE(exStyle(chooser) & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle(chooser) & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(style(chooser) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(windowText(chooser), fromUtf8("请选择"));
    EXPECT_EQ(windowText(view->handle(按钮_IP)), fromUtf8("本机IP"));
    // Its close button destroys it at once: it has no close-request handler.
    SendMessageW(chooser, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(view->windowExists(Window::Chooser));
}

TEST_F(Win32Windows, ControlSettingsFollowTheTable) {
    EXPECT_EQ(SendMessageW(view->handle(编辑框_密码), EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_TRUE(style(view->handle(编辑框_log)) & ES_READONLY);
    EXPECT_TRUE(style(view->handle(编辑框_log)) & ES_MULTILINE);
    EXPECT_TRUE(style(view->handle(编辑框_log)) & WS_VSCROLL);
    EXPECT_EQ(SendMessageW(view->handle(编辑框_时), EM_GETLIMITTEXT, 0, 0), 2);
    EXPECT_TRUE(style(view->handle(编辑框_时)) & ES_CENTER);
    // The low two bits of a combo box style hold its type (simple 1, drop-down 2, drop-down list
    // 3), so masking with 3 isolates the type.
    EXPECT_EQ(style(view->handle(组合框_库名)) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(style(view->handle(组合框_星期)) & 3, CBS_DROPDOWN);
    // BS_TYPEMASK keeps only the button type, so a default push button is told apart from a check
    // box or a group box.
    EXPECT_EQ(style(view->handle(按钮_获取本机ip)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(style(view->handle(选择框1)) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(style(view->handle(分组框1)) & BS_TYPEMASK, BS_GROUPBOX);
    EXPECT_TRUE(exStyle(view->handle(透明标签2)) & WS_EX_TRANSPARENT);

    HWND list = view->handle(超级列表框1);
    EXPECT_EQ(style(list) & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style(list) & LVS_NOSORTHEADER);
    // None of these three list styles may be set.
    EXPECT_FALSE(style(list) & (LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS));
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_GRIDLINES);
    EXPECT_FALSE(ListView_GetExtendedListViewStyle(list) & LVS_EX_CHECKBOXES);
    // Each column's title, width and alignment are read back. The width goes through px, so the
    // check holds at whatever scale load chose.
    for (auto [column, name, width] :
         {std::tuple{0, L"Log_Name", 170}, std::tuple{1, L"Log_Size", 145}}) {
        wchar_t text[32] = {};
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = text;
        col.cchTextMax = 32;
        ASSERT_TRUE(ListView_GetColumn(list, column, &col));
        EXPECT_STREQ(text, name);
        EXPECT_EQ(col.cx, px(width));
        EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
}

TEST_F(Win32Windows, ThreeControlsHaveFontsOfTheirOwnHeight) {
    // The main window's font is read from a plain button, so that the three special fonts can be
    // told apart from it.
    HFONT window = reinterpret_cast<HFONT>(SendMessageW(view->handle(按钮_连接), WM_GETFONT, 0, 0));
    for (auto [c, pixels] :
         {std::pair{按钮_确定, 12}, std::pair{组合框_库名, 16}, std::pair{透明标签_loading, 21}}) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(view->handle(c), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << spec(c).name;
        EXPECT_NE(font, window) << spec(c).name;
        LOGFONTW lf{};
        GetObjectW(font, sizeof(lf), &lf);
        // Each control's height is its own table value, scaled: 12, 16 and 21 units.
        EXPECT_EQ(lf.lfHeight, -px(pixels)) << spec(c).name;
        EXPECT_EQ(lf.lfWeight, FW_NORMAL) << spec(c).name;
        EXPECT_FALSE(lf.lfItalic) << spec(c).name;
    }
}

// Under any code page: a Western one left the Chinese character set's own
// choice of typeface, whose Latin letters are boxes ("master" in 指定库).
TEST_F(Win32Windows, FontsOfTheirOwnNameATypefaceWithLatinLetters) {
    HDC dc = GetDC(view->handle(Window::Main));
    for (Control c : {按钮_确定, 组合框_库名, 透明标签_loading}) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(view->handle(c), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << spec(c).name;
        LOGFONTW lf{};
        GetObjectW(font, sizeof(lf), &lf);
        // Each font must name the shared face, whatever the system code page would otherwise
        // choose.
        EXPECT_EQ(std::wstring(lf.lfFaceName), kLatinAndChineseFace) << spec(c).name;
        HGDIOBJ old = SelectObject(dc, font);
        const std::wstring latin = L"master Shop_log 0123456789";
        std::wstring glyphs(latin.size(), L'\0');
        // With GGI_MARK_NONEXISTING_GLYPHS, a character the font lacks gets the index 0xFFFF. The
        // wstring serves as the WORD buffer, since wchar_t is 16 bits on Windows.
        const DWORD done =
            GetGlyphIndicesW(dc, latin.c_str(), static_cast<int>(latin.size()),
                             reinterpret_cast<WORD*>(glyphs.data()), GGI_MARK_NONEXISTING_GLYPHS);
        EXPECT_EQ(done, latin.size()) << spec(c).name;
        for (std::size_t i = 0; i < latin.size(); ++i)
            EXPECT_NE(glyphs[i], 0xFFFF) << spec(c).name << " has no '" << char(latin[i]) << "'";
        // The DC's own font goes back before the next font is selected or the DC is released.
        SelectObject(dc, old);
    }
    ReleaseDC(view->handle(Window::Main), dc);
}

TEST_F(Win32Windows, TheTrayIconComesBackWhenExplorerRestarts) {
    view->setTrayIcon(Window::Main, view->windowIcon(Window::Main), "Karvath");
    ASSERT_TRUE(view->trayIconShown(Window::Main));
    // A restarting Explorer forgets the icons, then announces itself to every
    // top-level window.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = view->handle(Window::Main);
    // The id 1 must match the one the view gives its tray icon; otherwise the delete below would
    // find nothing.
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    // A modify that fails shows the icon is really gone, just as it would be after Explorer
    // restarts.
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "no icon left";
    // TaskbarCreated is the registered message a restarted Explorer broadcasts; on receiving it,
    // the view must add its icon again.
    SendMessageW(view->handle(Window::Main), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(view->trayIconShown(Window::Main));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "the icon is there again";
    // The tip given at the start must survive the icon being added again.
    EXPECT_EQ(view->trayTip(Window::Main), L"Karvath");
}

// A listing adds its rows without looking at the messages in between, and the
// list is drawn once the window's thread takes them again: then it is as it
// was, visible if it was, hidden if it was, with every row in it.
TEST_F(Win32Windows, RowsAddedBetweenTwoLooksAtTheMessagesLeaveTheListAsItWas) {
    HWND list = view->handle(超级列表框1);
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "the list shown" : "the list hidden");
        // The main window is shown first, so that IsWindowVisible below reflects the list's own
        // state.
        view->setVisible(Window::Main, true);
        view->setVisible(超级列表框1, shown);
        view->clearRows(超级列表框1);
        // A hundred rows are added with no message processing in between; each new row's index
        // must equal the current row count.
        for (int i = 0; i < 100; ++i) {
            const int row = view->insertRow(超级列表框1);
            ASSERT_EQ(row, i);
            view->setCellText(超级列表框1, row, 0, "db" + std::to_string(i));
            view->setCellText(超级列表框1, row, 1, "8.26 MB");
        }
        // The window's thread takes its messages again here, which is when the list must be drawn
        // again.
        view->waitProcessingEvents(50);
        EXPECT_EQ(ListView_GetItemCount(list), 100);
        wchar_t text[16] = {};
        ListView_GetItemText(list, 99, 0, text, 16);
        EXPECT_STREQ(text, L"db99");
        // Both the style bit and IsWindowVisible are checked, so that the list is neither left
        // hidden nor shown against its earlier state.
        EXPECT_EQ((style(list) & WS_VISIBLE) != 0, shown);
        EXPECT_EQ(IsWindowVisible(list) != 0, shown);
        // Rows added while the main window is hidden, in the tray: the list
        // shows with it.
        view->setVisible(Window::Main, false);
        // A row is added while the main window is hidden; when the window is shown again, the list
        // must come back as it was.
        view->insertRow(超级列表框1);
        view->waitProcessingEvents(50);
        view->setVisible(Window::Main, true);
        EXPECT_EQ(IsWindowVisible(list) != 0, shown);
        EXPECT_EQ(ListView_GetItemCount(list), 101);
    }
}

TEST_F(Win32Windows, TheProgramCarriesItsVersionAndIcons) {
    const IconData icon = view->windowIcon(Window::Main);
    // An icon file starts with a 6-byte header followed by one 16-byte entry per image, so three
    // images need at least 54 bytes.
    ASSERT_GE(icon.size(), 6u + 3 * 16);
    // The header holds a reserved zero, type 1 (icon) and an image count of 3, each as a
    // little-endian 16-bit word.
    EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\3\0", 6)) << "an icon file of 3 images";
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" returns the fixed file information. Its dwFileVersionMS holds the major
    // version in the high word and the minor version in the low word.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1u);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 74u);
}

// The manifest lets the program use paths past MAX_PATH where the system
// allows long paths (the platform's extended names cover the rest).
TEST(Win32Manifest, DeclaresLongPathAwareness) {
    HMODULE self = GetModuleHandleW(nullptr);
    // Manifest resource 1 is the one the loader reads for an executable.
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(self, found);
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    ASSERT_NE(text, nullptr);
    // A resource is not NUL-terminated, so its length comes from SizeofResource.
    const std::string manifest(text, SizeofResource(self, found));
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos);
}

}  // namespace
