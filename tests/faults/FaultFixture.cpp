#include "FaultFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/Paths.h"

namespace faults {

using karvath::standin::Database;
using karvath::standin::Recovery;
using karvath::standin::State;

// Port 0 lets the kernel pick a free loopback port, which getsockname reads back. On any failure
// the constructor returns with port_ still 0 and no thread, so the destructor has nothing to join.
SilentListener::SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{socket_, POLLIN, 0};
            // The 50 ms poll timeout lets the loop notice stop_ soon after it is set, instead of
            // blocking in accept forever.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Only this thread writes clients_, and the destructor reads it only after join, so no
            // lock is needed.
            clients_.push_back(client);  // held open, never read or answered
            ++accepted_;
        }
    });
}

SilentListener::~SilentListener() {
    // Stopping and joining come before closing, so the thread cannot push_back while clients_ is
    // being walked.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int client : clients_) ::close(client);
    if (socket_ >= 0) ::close(socket_);
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    // The flags are read first and OR-ed, so the file's other attributes are kept. set_, which
    // supported() reports, is true only if the kernel accepted the change.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        set_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
}

Immutable::~Immutable() { lift(); }

void Immutable::lift() {
    // A second call returns at once, so the destructor does nothing after an explicit lift. If
    // clearing fails, set_ stays true and the destructor tries again.
    if (!set_) return;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) set_ = false;
    }
    ::close(fd);
}

State systemState(const std::string& dataDir) {
    State s = State::withSystemDatabases();
    s.dataDir = dataDir;
    return s;
}

Database& addRealLog(State& s, const std::string& utf8Name, const std::string& utf8File,
                     std::int64_t pages, std::int64_t minPages, Recovery recovery) {
    Database& db = s.addDatabase(utf8Name, recovery);
    // Only files[1] is given a real file here, and its active size starts equal to minPages.
    db.files[1].realFile = utf8File;
    db.files[1].sizePages = pages;
    db.files[1].minPages = minPages;
    db.files[1].activePages = minPages;
    return db;
}

FaultTest::FaultTest() {
    // Both timeouts are 2 s, so a call to a silent or dead server fails well within kHangLimit.
    db.setLoginTimeout(kTimeoutSeconds);
    db.setQueryTimeout(kTimeoutSeconds);
    view.setSink(&dispatcher);
}

void FaultTest::serve(State s) {
    standin_ = std::make_unique<Standin>(std::move(s));
    // A failed ASSERT in a helper ends only that helper. The calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(standin_->started()) << standin_->server().lastError();
}

void FaultTest::start() { view.loadWindow(Window::Main, false); }

void FaultTest::typeLogin(const std::string& server, const std::string& password) {
    view.type(编辑框_IP, server);
    view.type(编辑框_用户名, Standin::kLogin);
    view.type(编辑框_密码, password);
}

void FaultTest::connect(bool local) {
    // For a local server, the fake platform's first IPv4 address is set to the server's address
    // text before the login is typed.
    if (local) os.ipv4 = serverText();
    typeLogin(serverText());
    view.click(按钮_连接);
    ASSERT_FALSE(view.messages().empty());
    ASSERT_EQ(view.messages().back().text, "连接成功");
}

void FaultTest::choose(const std::string& gbkName) {
    const Texts all = items();
    // Every index whose item equals the name is chosen, so with duplicates the last one wins. If
    // nothing matches, the assertion below fails.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == gbkName) view.choose(组合框_库名, static_cast<int>(i));
    ASSERT_EQ(state.selectedDatabase, gbkName);
}

void FaultTest::armDailyCheck(int hour, int minute, int second) {
    view.click(选择框_每天);
    view.type(编辑框_时, std::to_string(hour));
    view.type(编辑框_分, std::to_string(minute));
    view.type(编辑框_秒, std::to_string(second));
    view.click(选择框1);
    ASSERT_EQ(view.state(时钟1).period, 1000);
}

namespace {

const std::string kForeignLines = "[备注]\r\n说明=手工写的一行\r\nkeep=this line\r\n";

}  // namespace

void FaultTest::seedHistory() {
    // This overwrites the settings file rather than appending to it, so seedHistory must run
    // before anything else writes the file.
    std::ofstream(settingsFile(), std::ios::binary) << kForeignLines;
    view.appendText(编辑框_log, kSeededLog);
}

void FaultTest::expectHistoryKept() {
    EXPECT_NE(settingsBytes().find(kForeignLines), std::string::npos) << settingsBytes();
    // rfind at position 0 checks that the activity log still begins with the seeded line.
    EXPECT_EQ(activityLog().rfind(kSeededLog, 0), 0u) << activityLog();
}

void FaultTest::expectReadyToConnect() {
    EXPECT_EQ(view.state(按钮_连接).text, "连接");
    EXPECT_TRUE(view.state(按钮_连接).enabled);
    for (Control box : {编辑框_IP, 编辑框_用户名, 编辑框_密码, 按钮_获取本机ip})
        EXPECT_TRUE(view.state(box).enabled) << box;
    EXPECT_FALSE(view.state(按钮_一键清理).enabled);
    EXPECT_FALSE(view.state(透明标签_log状态).enabled);
}

void FaultTest::expectCleanupFinished() {
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
    EXPECT_EQ(view.state(按钮_一键清理).text, "一键清理");
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
    EXPECT_EQ(view.state(进度条1).position, 100);
}

std::string FaultTest::settingsFile() const { return settingsPath(os.directory()); }

std::string FaultTest::settingsBytes() const {
    std::ifstream in(settingsFile(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string FaultTest::logFile() const { return activityLogPath(os.directory()); }

Texts FaultTest::statementsSince(std::size_t from) {
    const Texts all = server().statementTexts();
    Texts out;
    // A `from` past the record's end yields an empty list. Statements are dropped by prefix:
    // "SELECT NAME FROM sys.databases" is dropped, while "ALTER DATABASE Shop SET RECOVERY FULL"
    // is kept.
    for (std::size_t i = from; i < all.size(); ++i) {
        const std::string& sql = all[i];
        bool query = false;
        for (const char* q :
             {"select database_id,name,physical_name AS CurrentLocation", "SELECT count(NAME) FROM",
              "SELECT NAME FROM", "SELECT count(name) FROM", "SELECT Name FROM",
              // the list's tooltips, the cleanup's questions before and after its statements
              "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM",
              "DBCC SQLPERF(LOGSPACE);", "SELECT *, (SELECT count(mirroring_guid)",
              "SELECT log_reuse_wait_desc FROM", "SELECT count(*) FROM msdb.dbo.backupset"})
            query = query || sql.rfind(q, 0) == 0;
        if (!query) out.push_back(sql);
    }
    return out;
}

}  // namespace faults
