// Numbers a server sends are checked before they become figures: a size, a
// share in use or a volume's free space that cannot be one is left unknown,
// never a NaN, a negative size or a number from an out-of-range conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "FakeSession.h"
#include "check/Measure.h"
#include "faces/plugin/PluginOutput.h"
#include "platform/Gbk.h"

namespace {

// Builds a Double field so that a case can feed NaN, infinity, fractional shares or reals too
// large for any integer, which FakeSession::integer cannot express.
FieldValue real(double x) {
    FieldValue v;
    v.kind = FieldValue::Kind::Double;
    v.real = x;
    return v;
}

// measureServer is handed the FakeSession itself, so this maker returns no session and its timeout
// setting does nothing.
class FakeSessions : public SessionMaker {
public:
    std::unique_ptr<SqlSession> make() override { return nullptr; }
    void setTimeouts(SqlSession&, int, int) override {}
};

// One server answer and the figures expected from it; an empty optional means the figure must be
// left unknown.
struct Case {
    const char* what;
    FieldValue pages;  // the log row's size
    FieldValue used;   // Log Space Used (%)
    FieldValue free;   // available_bytes of the log's volume
    FieldValue total;  // total_bytes of that volume
    // Worked from the sound case: 128 pages give 1048576 bytes and 8 pages give 65536, so 8192
    // bytes per page.
    std::optional<std::int64_t> sizeBytes;
    std::optional<double> usedRatio;
    std::optional<std::int64_t> volumeFreeBytes;
};

TEST(MeasureServer, NumbersThatCannotBeFiguresAreLeftUnknown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using F = FakeSession;
    // Each unsound number is dropped on its own. In the last case the size and share stay known
    // while only the volume's free space, 1e300, is left unknown. A share of 100.5, more free
    // bytes than the volume's total, and 2147483649 pages (past 2^31) all count as unsound.
    const Case cases[] = {
        {"sound figures", F::integer(128), real(25), F::integer(4096), F::integer(8192), 1048576,
         0.25, 4096},
        {"NaN everywhere", real(nan), real(nan), real(nan), real(nan), {}, {}, {}},
        {"infinite", real(inf), real(inf), real(inf), real(inf), {}, {}, {}},
        {"negative", F::integer(-1000), real(-5), F::integer(-1), F::integer(8192), {}, {}, {}},
        {"beyond 2^31 pages, a share over 100, more free than the volume",
         real(2147483649.0), real(100.5), F::integer(9000), F::integer(8192), {}, {}, {}},
        {"a real far past any volume", F::integer(8), real(50), real(1e300), real(1e300), 65536,
         0.5, {}},
    };
    // A fresh FakeSession for each case, so one case's answers never reach the next.
    for (const Case& c : cases) {
        FakeSession db;
        db.setDatabases({{"Shop", "D:\\Data\\Shop_log.ldf", 0}});
        // Row 1 of the file query's answer is the log row (row 0 is the data file), and column 4
        // is its size in pages.
        db.answers[FakeSession::fileQuery("Shop")].rows.at(1).at(4) = c.pages;
        // Answers are keyed by query text: queries[0] lists the databases, queries[1] gives log
        // space, queries[2] gives the volumes.
        const std::vector<std::string> queries = checkQueries();
        db.answers[queries[0]] = {{"name", "recovery_model_desc", "log_reuse_wait_desc"},
                                  {{F::text("Shop"), F::text("FULL"), F::text("NOTHING")}}};
        // Log Size (MB) stays 1 in every case, yet the expected size follows the pages (65536 for
        // 8 pages), so the size is taken from the file row.
        db.answers[queries[1]] = {{"Database Name", "Log Size (MB)", "Log Space Used (%)", "Status"},
                                  {{F::text("Shop"), real(1), c.used, F::integer(0)}}};
        db.answers[queries[2]] = {{"database_id", "available_bytes", "total_bytes"},
                                  {{F::integer(1), c.free, c.total}}};
        FakeSessions maker;
        Target target;
        target.name = target.address = "10.0.0.5";
        const ServerResult r = measureServer(db, maker, target, 30);
        // Unsound numbers never take the server down; it is still up with its one database.
        ASSERT_TRUE(r.up) << c.what;
        ASSERT_EQ(r.databases.size(), 1u) << c.what;
        const DatabaseResult& d = r.databases[0];
        EXPECT_EQ(d.sizeBytes, c.sizeBytes) << c.what;
        EXPECT_EQ(d.usedRatio, c.usedRatio) << c.what;
        EXPECT_EQ(d.volumeFreeBytes, c.volumeFreeBytes) << c.what;
    }
}

// A log the check could not measure is a check that did not complete: its
// database is UNKNOWN with the window's words for the failed check, never
// counted among the logs that are fine.
TEST(MeasureServer, ALogThatCouldNotBeMeasuredIsUnknownNeverNormal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using F = FakeSession;
    struct Unmeasured {
        const char* what;
        // Alters the session's answers or the name row before the queries are answered; the name
        // is passed in so queries[0] carries the change.
        std::function<void(FakeSession&, FieldValue& name)> arrange;
        std::string says;
        bool fileQuerySent;
    };
    const Unmeasured cases[] = {
        {"the catalogue gives no log row",
         [](FakeSession& db, FieldValue&) {
             db.answers[FakeSession::fileQuery("Shop")].rows.resize(1);  // the data file only
         },
         "检测失败：找不到该数据库的日志文件", true},
        {"the log's size is no figure",
         [&](FakeSession& db, FieldValue&) {
             db.answers[FakeSession::fileQuery("Shop")].rows.at(1).at(4) = real(nan);
         },
         "检测失败：服务器给出的日志大小无效", true},
        {"a name GBK cannot hold",
         [](FakeSession&, FieldValue& name) { name.replaced = true; },
         "检测失败：数据库名含有程序的字符集（GBK）无法写出的字符", false},
    };
    for (const Unmeasured& c : cases) {
        FakeSession db;
        db.setDatabases({{"Shop", "D:\\Data\\Shop_log.ldf", 64}});
        FieldValue name = F::text("Shop");
        // Must run before the answer at 212 is built, since that answer copies name by value.
        c.arrange(db, name);
        const std::vector<std::string> queries = checkQueries();
        db.answers[queries[0]] = {{"name", "recovery_model_desc", "log_reuse_wait_desc"},
                                  {{name, F::text("FULL"), F::text("NOTHING")}}};
        db.answers[queries[1]] = {{"Database Name", "Log Size (MB)", "Log Space Used (%)", "Status"},
                                  {{F::text("Shop"), real(1), real(10), F::integer(0)}}};
        db.answers[queries[2]] = {{"database_id", "available_bytes", "total_bytes"}, {}};
        FakeSessions maker;
        Target target;
        target.name = target.address = "10.0.0.5";
        CheckResult result;
        result.servers.push_back(measureServer(db, maker, target, 30));
        // decideStatuses turns an unmeasured log into Unknown for the database and for the whole
        // result.
        decideStatuses(result, {target});
        ASSERT_EQ(result.servers[0].databases.size(), 1u) << c.what;
        EXPECT_FALSE(result.servers[0].databases[0].sizeBytes) << c.what;
        EXPECT_EQ(result.servers[0].databases[0].status, Status::Unknown) << c.what;
        EXPECT_EQ(result.status, Status::Unknown) << c.what;
        const std::string out = pluginOutput(result, {target});
        // rfind at position 0 returning 0 means the output starts with the prefix.
        EXPECT_EQ(out.rfind("KARVATH UNKNOWN - ", 0), 0u) << c.what << "\n" << out;
        EXPECT_NE(out.find("\n10.0.0.5/Shop：" + c.says + "\n"), std::string::npos)
            << c.what << "\n" << out;
        // Whether the file query was sent at all: with an unwritable name it is never asked.
        const bool sent = std::find(db.sent.begin(), db.sent.end(), FakeSession::fileQuery("Shop")) !=
                          db.sent.end();
        EXPECT_EQ(sent, c.fileQuerySent) << c.what;
    }
}

}  // namespace
