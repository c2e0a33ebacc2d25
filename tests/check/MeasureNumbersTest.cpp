// Numbers a server sends are checked before they become figures: a size, a
// share in use or a volume's free space that cannot be one is left unknown,
// never a NaN, a negative size or a number from an out-of-range conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeSession.h"
#include "check/Measure.h"

namespace {

FieldValue real(double x) {
    FieldValue v;
    v.kind = FieldValue::Kind::Double;
    v.real = x;
    return v;
}

class FakeSessions : public SessionMaker {
public:
    std::unique_ptr<SqlSession> make() override { return nullptr; }
    void setTimeouts(SqlSession&, int, int) override {}
};

struct Case {
    const char* what;
    FieldValue pages;  // the log row's size
    FieldValue used;   // Log Space Used (%)
    FieldValue free;   // available_bytes of the log's volume
    FieldValue total;  // total_bytes of that volume
    std::optional<std::int64_t> sizeBytes;
    std::optional<double> usedRatio;
    std::optional<std::int64_t> volumeFreeBytes;
};

TEST(MeasureServer, NumbersThatCannotBeFiguresAreLeftUnknown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using F = FakeSession;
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
    for (const Case& c : cases) {
        FakeSession db;
        db.setDatabases({{"Shop", "D:\\Data\\Shop_log.ldf", 0}});
        db.answers[FakeSession::fileQuery("Shop")].rows.at(1).at(4) = c.pages;
        const std::vector<std::string> queries = checkQueries();
        db.answers[queries[0]] = {{"name", "recovery_model_desc", "log_reuse_wait_desc"},
                                  {{F::text("Shop"), F::text("FULL"), F::text("NOTHING")}}};
        db.answers[queries[1]] = {{"Database Name", "Log Size (MB)", "Log Space Used (%)", "Status"},
                                  {{F::text("Shop"), real(1), c.used, F::integer(0)}}};
        db.answers[queries[2]] = {{"database_id", "available_bytes", "total_bytes"},
                                  {{F::integer(1), c.free, c.total}}};
        FakeSessions maker;
        Target target;
        target.name = target.address = "10.0.0.5";
        const ServerResult r = measureServer(db, maker, target, 30);
        ASSERT_TRUE(r.up) << c.what;
        ASSERT_EQ(r.databases.size(), 1u) << c.what;
        const DatabaseResult& d = r.databases[0];
        EXPECT_EQ(d.sizeBytes, c.sizeBytes) << c.what;
        EXPECT_EQ(d.usedRatio, c.usedRatio) << c.what;
        EXPECT_EQ(d.volumeFreeBytes, c.volumeFreeBytes) << c.what;
    }
}

}  // namespace
