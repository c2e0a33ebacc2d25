/*
 * Drives the program's start on a fake platform, session and view through Program. The tests cover
 * whether a copy may run, given the locks held elsewhere and the process count, and whether the
 * main window and tray icon show. They also cover how the settings file's values come back into
 * the boxes, the schedule and the unattended reconnect. The case-table tests that start the
 * program build a fresh Program for each case, so no lock, file or login carries over. The last
 * tests bound the settings file: it is read once, refused above one megabyte, and a failed write
 * is reported once for each run of failures.
 */
#include "ShellTestSupport.h"
#include "history/HistoryLog.h"

namespace {

using StartTest = ShellTest;

// What another copy of this user's holds, and how many processes of the name run.
struct CopyCase {
    const char* what;
    std::vector<std::string> heldElsewhere;  // FakePlatform lock keys
    // When set, no lock can be had and the decision falls to the count of processes of the name:
    // in these cases two refuse, while one or none run.
    bool locksUnavailable;
    // The count the fake lists under the name karvath, this copy included.
    int processes;
    bool runs;
};

// A lock held elsewhere for this folder or this name refuses, and so do two processes when no lock
// can be had.
TEST_F(StartTest, SecondCopyIsRefusedWithoutWindowOrTrayIcon) {
    for (const CopyCase& c : {
             CopyCase{"a copy of this folder under another name runs", {"folder:/opt/karvath"},
                      false, 1, false},
             CopyCase{"a copy of this name runs from another folder", {"name:karvath"}, false, 1,
                      false},
             CopyCase{"no lock to be had, two processes of the name", {}, true, 2, false},
         }) {
        Program p;
        for (const std::string& key : c.heldElsewhere) p.os.locksHeldElsewhere.insert(key);
        p.os.locksUnavailable = c.locksUnavailable;
        p.os.processes["karvath"] = c.processes;
        // Unattended mode is saved on, so a copy that got past the check would log in and start
        // 时钟1; the checks below show that neither happened.
        p.saveSettings("[配置]\r\nip=10.0.0.5\r\n是否挂机=是\r\n");
        p.start();
        EXPECT_EQ(p.view.messageTexts(), std::vector<std::string>{"程序已经启动"}) << c.what;
        ASSERT_EQ(p.view.messages().size(), 1u) << c.what;
        EXPECT_EQ(p.view.messages()[0].title, "信息：");
        EXPECT_FALSE(p.view.windowExists(Window::Main)) << c.what;
        EXPECT_TRUE(p.view.finished()) << c.what;
        EXPECT_EQ(p.view.trayIconsShown(), 0) << c.what;
        // Nothing of the saved state was restored: no reconnect was tried.
        EXPECT_TRUE(p.db.logins.empty()) << c.what;
        EXPECT_EQ(p.view.state(时钟1).period, 0) << c.what;
        // It holds nothing that would refuse a copy started after it.
        EXPECT_TRUE(p.os.locksHeld.empty()) << c.what;
    }
}

TEST_F(StartTest, TheCopyThatGetsTheLocksRunsWhateverTheProcessListShows) {
    // Two copies started in the same moment each see the other in the
    // process list; the one that got the locks runs and keeps them.
    for (const CopyCase& c : {
             CopyCase{"started together with another", {}, false, 2, true},
             CopyCase{"alone", {}, false, 1, true},
             CopyCase{"other folders and names hold theirs",
                      {"folder:/opt/other", "name:karvath-old"}, false, 1, true},
             CopyCase{"no lock to be had, alone", {}, true, 1, true},
             CopyCase{"no lock to be had, no process list", {}, true, 0, true},
         }) {
        Program p;
        for (const std::string& key : c.heldElsewhere) p.os.locksHeldElsewhere.insert(key);
        p.os.locksUnavailable = c.locksUnavailable;
        p.os.processes["karvath"] = c.processes;
        p.start();
        EXPECT_TRUE(p.view.windowExists(Window::Main)) << c.what;
        EXPECT_TRUE(p.view.messages().empty()) << c.what;
        EXPECT_TRUE(p.view.trayIcon().has_value()) << c.what;
        // With no lock to be had there are none to hold, so the held set is not checked.
        if (!c.locksUnavailable) {
            EXPECT_EQ(p.os.locksHeld,
                      (std::set<std::string>{"folder:/opt/karvath", "name:karvath"}))
                << c.what;
        }
    }
}

// Only processes of the program's own name count: karvath's 1 is this copy, and karvath-old's 3 do
// not refuse it.
TEST_F(StartTest, CopiesUnderOtherNamesDoNotCount) {
    os.locksUnavailable = true;
    os.processes["karvath"] = 1;
    os.processes["karvath-old"] = 3;
    start();
    EXPECT_TRUE(view.windowExists(Window::Main));
    EXPECT_TRUE(view.messages().empty());
}

// With no locks and no readable list, the copy runs as if alone.
TEST_F(StartTest, UnreadableProcessListCountsAsSingleCopy) {
    os.locksUnavailable = true;
    os.processListReadable = false;
    start();
    EXPECT_TRUE(view.windowExists(Window::Main));
    EXPECT_TRUE(view.messages().empty());
}

TEST_F(StartTest, WindowShowsOnlyWithoutSettingsFileAndTrayIconIsUpEitherWay) {
    struct Case {
        bool settingsExist;
        bool settingsIsDirectory;
        bool visible;
    };
    // No settings file shows the window; a settings file, or a directory at its path, keeps it
    // hidden.
    for (const Case& c :
         {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        Program p;
        if (c.settingsExist) p.saveSettings("[配置]\r\nip=x\r\n");
        if (c.settingsIsDirectory) p.os.directories.insert(p.settingsFile());
        p.start();
        EXPECT_EQ(p.view.windowVisible(Window::Main), c.visible)
            << c.settingsExist << c.settingsIsDirectory;
        ASSERT_TRUE(p.view.trayIcon().has_value());
        // The tray icon's text is Karvath and its icon is the main window's.
        EXPECT_EQ(p.view.trayIcon()->second, "Karvath");
        EXPECT_EQ(p.view.trayIcon()->first, p.view.windowIcon(Window::Main));
    }
}

TEST_F(StartTest, TheHistoryOfLogSizesIsNotReadAtStart) {
    saveSettings("[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n指定库=shop\r\n是否挂机=否\r\n");
    start();
    // Nothing of it was made or read: that happens at the first listing.
    EXPECT_EQ(k.history, nullptr);
}

TEST_F(StartTest, NoSettingsFileLeavesEverythingEmptyAndOff) {
    start();
    EXPECT_EQ(view.getText(编辑框_IP), "");
    EXPECT_EQ(view.getText(编辑框_用户名), "");
    EXPECT_EQ(view.getText(编辑框_密码), "");
    EXPECT_EQ(state.selectedDatabase, "");
    EXPECT_FALSE(view.isChecked(选择框1));
    EXPECT_FALSE(view.isChecked(选择框_开机自启));
    EXPECT_EQ(view.state(时钟1).period, 0);
    // All three schedule modes are unchecked and usable, and the hour box is hidden.
    for (Control c : {选择框_每月, 选择框_每周, 选择框_每天}) {
        EXPECT_FALSE(view.isChecked(c));
        EXPECT_TRUE(view.state(c).enabled);
    }
    EXPECT_FALSE(view.state(编辑框_时).visible);
    EXPECT_TRUE(db.logins.empty());
}

TEST_F(StartTest, SavedLoginDatabaseAndWeeklyScheduleComeBack) {
    saveSettings(
        "[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n密码=pw\r\n是否挂机=否\r\n指定库=Shop\r\n"
        "[定时配置]\r\n模式=每周一次\r\n星期=星期三\r\n时=08\r\n分=30\r\n秒=0\r\n");
    start();
    EXPECT_EQ(view.getText(编辑框_IP), "10.0.0.5");
    EXPECT_EQ(view.getText(编辑框_用户名), "sa");
    EXPECT_EQ(view.getText(编辑框_密码), "pw");
    EXPECT_EQ(state.selectedDatabase, "Shop");
    // Weekly checked leaves the other two modes disabled.
    EXPECT_TRUE(view.isChecked(选择框_每周));
    EXPECT_FALSE(view.state(选择框_每月).enabled);
    EXPECT_FALSE(view.state(选择框_每天).enabled);
    EXPECT_EQ(view.itemText(组合框_星期, view.currentIndex(组合框_星期)), "星期三");
    EXPECT_EQ(view.getText(编辑框_时), "08");
    EXPECT_EQ(view.getText(编辑框_分), "30");
    EXPECT_EQ(view.getText(编辑框_秒), "0");
    // Restored in Editing, not Locked.
    EXPECT_TRUE(view.state(按钮_确定).visible);
    EXPECT_TRUE(view.state(按钮_确定).enabled);
    EXPECT_FALSE(view.isChecked(选择框1));
    EXPECT_EQ(view.state(时钟1).period, 0);
    EXPECT_TRUE(db.logins.empty());  // not unattended: no reconnect
}

TEST_F(StartTest, StartAtLogonBoxFollowsExactTrueOnly) {
    // Of these values only true checks the box: the case variants, false, the empty value and a
    // padded longer value all leave it unchecked.
    for (const char* value : {"true", "TRUE", "True", "false", "", " true1"}) {
        Program p;
        p.saveSettings(std::string("[配置]\r\n开机自启=") + value + "\r\n");
        p.start();
        EXPECT_EQ(p.view.isChecked(选择框_开机自启), std::string(value) == "true") << value;
    }
}

TEST_F(StartTest, UnattendedStartReconnectsAndFillsTheListsFromTheRemoteCatalogue) {
    saveSettings("[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n密码=pw\r\n是否挂机=是\r\n指定库=shop\r\n");
    db.setDatabases({{"master", "/data/master_log.ldf", 100}, {"Shop", "/data/Shop_log.ldf", 200}});
    os.sizes["/data/master_log.ldf"] = 2048;
    // The same path on this disk holds 4 MB, which must not show in the list.
    os.sizes["/data/Shop_log.ldf"] = 4096 * 1024;
    start();

    ASSERT_FALSE(db.logins.empty());
    EXPECT_EQ(db.logins[0].server, "10.0.0.5");
    EXPECT_EQ(db.logins[0].login, "sa");
    EXPECT_EQ(db.logins[0].password, "pw");
    EXPECT_EQ(db.logins[0].database, "master");
    EXPECT_EQ(state.serverAddress, "10.0.0.5");
    EXPECT_TRUE(db.isOpen());

    EXPECT_TRUE(view.isChecked(选择框1));
    EXPECT_TRUE(view.state(选择框1).enabled);
    // Unattended mode runs 时钟1 every 1000 ms.
    EXPECT_EQ(view.state(时钟1).period, 1000);
    EXPECT_EQ(view.getText(按钮_连接), "已连接");
    EXPECT_FALSE(view.state(按钮_连接).enabled);
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_FALSE(view.state(按钮_获取本机ip).enabled);
    for (Control c : {编辑框_IP, 编辑框_用户名, 编辑框_密码}) EXPECT_FALSE(view.state(c).enabled);
    EXPECT_TRUE(view.state(透明标签_log状态).enabled);

    // The address is remote: the sizes come from its catalogue (200 pages, not
    // the 4 MB file of the same path here), and this disk is never looked at.
    const auto& rows = view.state(超级列表框1).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "shop_log");
    // Shop's 200 gives 1.61 MB in row 1, and master's 100 gives 806.45 KB in row 0.
    EXPECT_EQ(rows[1][1], "1.61 MB");
    EXPECT_EQ(rows[0][1], "806.45 KB");
    // The one size asked is the settings file's, before it is read.
    for (const std::string& path : os.sizesAsked) EXPECT_EQ(path, settingsFile());
    EXPECT_TRUE(os.volumesAsked.empty());

    // The saved name selects the first item that begins with it, case ignored,
    // in a database box left disabled.
    EXPECT_EQ(view.itemText(组合框_库名, view.currentIndex(组合框_库名)), "Shop");
    EXPECT_FALSE(view.state(组合框_库名).enabled);
    // The state keeps the saved spelling shop, while the box shows the server's Shop.
    EXPECT_EQ(state.selectedDatabase, "shop");
    EXPECT_TRUE(view.messages().empty());
    // Hidden in the tray: settings exist.
    EXPECT_FALSE(view.windowVisible(Window::Main));
}

TEST_F(StartTest, SavedDatabaseMissingOnServerKeepsSelectionEmptyButName) {
    saveSettings("[配置]\r\nip=h\r\n用户名=sa\r\n密码=pw\r\n是否挂机=是\r\n指定库=Gone\r\n");
    db.setDatabases({{"master", "/data/master_log.ldf", 100}});
    start();
    // No item begins with Gone, so nothing is selected, yet the saved name stays in the state.
    EXPECT_EQ(view.currentIndex(组合框_库名), -1);
    EXPECT_EQ(state.selectedDatabase, "Gone");
}

TEST_F(StartTest, NoSavedDatabaseSelectsNothingSoACleanupAsksForOne) {
    saveSettings("[配置]\r\nip=h\r\n用户名=sa\r\n密码=pw\r\n是否挂机=是\r\n");
    db.setDatabases({{"master", "/data/master_log.ldf", 100}});
    start();
    EXPECT_EQ(view.currentIndex(组合框_库名), -1);
    view.click(按钮_一键清理);
    // The cleanup stops at the request for a database and sends no statement.
    EXPECT_EQ(view.messageTexts(), std::vector<std::string>{"请指定数据库"});
    EXPECT_TRUE(db.statements.empty());
}

TEST_F(StartTest, FailedUnattendedReconnectIsSilent) {
    saveSettings("[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n密码=pw\r\n是否挂机=是\r\n");
    db.loginsSucceed = false;
    start();
    EXPECT_EQ(db.logins.size(), 1u);
    EXPECT_TRUE(view.messages().empty());
    // The unattended box stays checked but disabled and 时钟1 keeps running, while the connect
    // controls are usable again and the list stays empty.
    EXPECT_TRUE(view.isChecked(选择框1));
    EXPECT_FALSE(view.state(选择框1).enabled);
    EXPECT_EQ(view.state(时钟1).period, 1000);
    EXPECT_EQ(view.getText(按钮_连接), "连接");
    EXPECT_TRUE(view.state(按钮_连接).enabled);
    EXPECT_TRUE(view.state(编辑框_IP).enabled);
    EXPECT_TRUE(view.state(超级列表框1).rows.empty());
}

TEST_F(StartTest, UnattendedOnlyForExactYes) {
    struct Case {
        const char* value;
        bool on;
    };
    // Blanks around a value are stripped on read; anything but 是 is off.
    for (const Case& c : {Case{"是", true}, Case{" 是 ", true}, Case{"否", false},
                          Case{"yes", false}, Case{"", false}}) {
        Program p;
        p.saveSettings(std::string("[配置]\r\n是否挂机=") + c.value + "\r\n");
        // Logins fail, so each case that is on stops after its one try, giving a login count of 1
        // for on and 0 for off.
        p.db.loginsSucceed = false;
        p.start();
        EXPECT_EQ(p.view.isChecked(选择框1), c.on) << c.value;
        EXPECT_EQ(p.view.state(时钟1).period, c.on ? 1000 : 0) << c.value;
        EXPECT_EQ(p.db.logins.size(), c.on ? 1u : 0u) << c.value;
    }
}

}  // namespace

namespace {

// Counts the matches of part, overlaps included, since each search resumes one past the last
// match: aaa holds aa twice. An empty part matches at every position up to the end, text.size()+1
// times.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(StartTest, TheSettingsFileIsReadOnceWhole) {
    saveSettings(
        "[配置]\r\nip=10.0.0.5\r\n用户名=sa\r\n密码=pw\r\n是否挂机=否\r\n指定库=Shop\r\n"
        "开机自启=true\r\n[定时配置]\r\n模式=每月一次\r\n日期=3\r\n时=08\r\n分=30\r\n秒=0\r\n");
    start();
    EXPECT_EQ(view.getText(编辑框_日), "3");
    EXPECT_EQ(view.getText(编辑框_时), "08");
    // Both sections were filled from a single read of the file.
    EXPECT_EQ(os.reads[settingsFile()], 1);
}

TEST_F(StartTest, ASettingsFileOverOneMegabyteIsRefusedAndLeftAsItIs) {
    const std::string saved = "[配置]\r\nip=10.0.0.5\r\n是否挂机=是\r\n开机自启=true\r\n";
    saveSettings(saved);
    // The refusal goes by the reported size, not by the few bytes stored.
    os.sizes[settingsFile()] = 300 * 1024 * 1024;  // as the file system reports it
    start();
    // As on a first start: in the open, every box empty, every switch off...
    EXPECT_TRUE(view.windowVisible(Window::Main));
    EXPECT_TRUE(view.trayIcon().has_value());
    EXPECT_EQ(view.getText(编辑框_IP), "");
    EXPECT_FALSE(view.isChecked(选择框1));
    EXPECT_FALSE(view.isChecked(选择框_开机自启));
    EXPECT_TRUE(db.logins.empty());
    // ...said in the box, and never read.
    EXPECT_EQ(view.getText(编辑框_log),
              "无法读取 配置文件.ini：文件大于 1 MB，已按首次启动处理，文件未改动\r\n");
    EXPECT_EQ(os.reads[settingsFile()], 0);
    // A setting changed meanwhile leaves the file as it is, and says so.
    view.click(选择框_开机自启);
    // The click on the box tried a write: the file keeps its saved text, and the write notice
    // appears once.
    EXPECT_EQ(os.files[settingsFile()], saved);
    EXPECT_EQ(count(view.getText(编辑框_log), "无法写入 配置文件.ini：文件大于 1 MB\r\n"), 1);
}

TEST_F(StartTest, ASettingsWriteThatFailsIsSaidOnceUntilOneWorks) {
    start();
    os.fileError = "拒绝访问。 (5)";
    const std::string notice = "无法写入 配置文件.ini：拒绝访问。 (5)\r\n";
    // Each row: whether the settings file can be written at this click of the
    // start-at-logon box, and how many notices the box holds after it.
    const std::vector<std::pair<bool, int>> clicks = {
        {false, 1}, {false, 1}, {false, 1}, {true, 1}, {false, 2}, {true, 2}};
    // Three failures give one notice, since repeats are silent; a success clears that, so the next
    // failure adds a second notice, and the last success adds none.
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        SCOPED_TRACE(i);
        if (clicks[i].first) {
            os.failingWrites.erase(settingsFile());
        } else {
            os.failingWrites.insert(settingsFile());
        }
        view.click(选择框_开机自启);
        EXPECT_EQ(count(view.getText(编辑框_log), notice), clicks[i].second);
    }
    // The box starts unchecked, so the sixth click unchecks it and, since the write works then,
    // saves false.
    EXPECT_EQ(setting("配置", "开机自启"), "false");
}

}  // namespace
