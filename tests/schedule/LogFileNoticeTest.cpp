// A log.txt that cannot be written is said in the activity box, once for each
// run of failed checks, and the notice never reaches the file.
#include "ScheduleFixture.h"
#include "schedule/LogFileNotice.h"

namespace {

class LogFileNoticeTest : public ScheduleFixture {
protected:
    void SetUp() override { connectRemote(); }
    void check(bool writable) {
        if (writable) {
            os.failingWrites.erase(logFile());
        } else {
            os.failingWrites.insert(logFile());
        }
        monitorCheck(k);
        clock.advance(60 * 1000);
    }
    int notices() {
        int n = 0;
        const std::string log = activityLog();
        for (auto at = log.find("无法写入 log.txt："); at != std::string::npos;
             at = log.find("无法写入 log.txt：", at + 1))
            ++n;
        return n;
    }
};

TEST_F(LogFileNoticeTest, SaidOncePerRunOfFailuresAndAgainAfterAWriteThatWorked) {
    os.fileError = "拒绝访问。 (5)";
    // Each row: whether log.txt can be written at this check, and how many
    // notices the box holds after it.
    const std::vector<std::pair<bool, int>> checks = {{false, 1}, {false, 1}, {false, 1}, {true, 1},
                                                      {true, 1},  {false, 2}, {true, 2}};
    for (std::size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE(i);
        check(checks[i].first);
        EXPECT_EQ(notices(), checks[i].second);
        EXPECT_EQ(sizeLines(), static_cast<int>(i) + 1);
    }
    EXPECT_NE(activityLog().find("\r\n无法写入 log.txt：拒绝访问。 (5)\r\n"), std::string::npos);
}

TEST_F(LogFileNoticeTest, TheNoticeStaysOutOfTheFile) {
    check(false);
    check(true);  // writes the box's two size lines, not the notice between them
    ASSERT_EQ(notices(), 1);
    const std::string& file = os.files[logFile()];
    EXPECT_EQ(file.find("无法写入"), std::string::npos);
    EXPECT_EQ(file, withoutLogFileNotices(activityLog()));
    int lines = 0;
    for (auto at = file.find("检测到日志大小"); at != std::string::npos;
         at = file.find("检测到日志大小", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(file.size() + logFileNotice(os.fileError).size(), activityLog().size());
}

TEST_F(LogFileNoticeTest, ALogThatIsThereButCannotBeReadIsSaidToo) {
    os.sizes[logFile()] = 4096;  // there, but its bytes cannot be read
    os.fileError = "Permission denied";
    check(true);
    check(true);
    EXPECT_EQ(notices(), 1);
    EXPECT_NE(activityLog().find("无法写入 log.txt：Permission denied\r\n"), std::string::npos);
    EXPECT_TRUE(os.logWrites.empty()) << "its history is left alone";
}

TEST(LogFileNotice, OneLineWhateverTheReasonHolds) {
    EXPECT_EQ(logFileNotice("The path is too long.\r\n"),
              "无法写入 log.txt：The path is too long.  \r\n");
    EXPECT_EQ(logFileNotice(""), "无法写入 log.txt：\r\n");
}

TEST(LogFileNotice, OnlyNoticeLinesAreLeftOut) {
    const std::string notice = logFileNotice("x");
    const std::string size = "2021年3月15日8时30分  shop检测到日志大小512.25KB\r\n";
    // A database whose name holds the notice's words is no notice.
    const std::string named = "2021年3月15日8时31分  无法写入 log.txt：检测到日志大小1KB\r\n";
    EXPECT_EQ(withoutLogFileNotices(notice + size + notice + named + notice), size + named);
    EXPECT_EQ(withoutLogFileNotices(size + "无法写入 log.txt：tail"), size);
    EXPECT_EQ(withoutLogFileNotices(""), "");
}

}  // namespace
