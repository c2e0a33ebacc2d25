// The log status listing sends its file queries several to a round trip. Through
// the real ODBC session, unixODBC and FreeTDS to the stand-in on loopback, each
// catalogue is listed twice on fresh servers: as the program does it, and one
// query at a time (the same listing over a session that answers no batch, so
// every file query goes alone). Rows and the statements the server receives
// must be the same; only the number of requests differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakeView.h"
#include "StandinFixture.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "core/Karvath.h"
#include "platform/Gbk.h"
#include "sql/LogHistory.h"
#include "sql/LogStatus.h"
#include "sql/LogText.h"
#include "sql/OdbcSession.h"
#include "sql/SqlText.h"

namespace {

using karvath::standin::Database;
using karvath::standin::Server;
using karvath::standin::State;
using karvath::standin::StatementFault;
using Row = std::array<std::string, 2>;
using Rows = std::vector<Row>;
using Texts = std::vector<std::string>;

constexpr const char* kCount = "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES";
constexpr const char* kNames = "SELECT NAME FROM MASTER.DBO.SYSDATABASES";
constexpr std::size_t kBatch = 200;  // file queries a request

// This file's narrow literals are GBK; the stand-in keeps its names in UTF-8.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// A session that answers no batch without sending it: the listing then sends
// every file query alone, as one query at a time does.
class OneQueryAtATime : public OdbcSession {
public:
    using OdbcSession::OdbcSession;
    std::vector<ResultSet> runBatch(const std::vector<std::string>& queries) override {
        return std::vector<ResultSet>(queries.size(), 0);
    }
};

struct Catalogue {
    const char* label;
    std::function<State(const std::string& dataDir)> state;
    std::function<void(Server&)> faults = [](Server&) {};
};

std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Db%04d", i);
    return name;
}

State manyDatabases(int userDatabases) {
    State s = State::withSystemDatabases();
    for (int i = 1; i <= userDatabases; ++i) {
        Database& db = s.addDatabase(numbered(i));
        db.files[1].physicalPath = "D:\\Data\\" + numbered(i) + "_Log.LDF";
        db.files[1].sizePages = (i * 977) % 200000;
    }
    return s;
}

State namesOfEveryKind(const std::string& dataDir) {
    State s = State::withSystemDatabases();
    s.dataDir = dataDir;
    Database& sales = s.addDatabase(utf8(u8"销售库"));
    sales.files[1].realFile = utf8(u8"销售库_log.ldf");
    sales.files[1].sizePages = 128;
    s.addDatabase("O'Brien").files[1].physicalPath = "D:\\Data\\OBrien_Log.LDF";
    s.addDatabase("a]b; DROP DATABASE x--").files[1].sizePages = 130024;
    s.addDatabase(utf8(u8"库'名")).files[1].physicalPath = utf8(u8"E:\\数据\\库名_LOG.LDF");
    s.addDatabase("NoFiles").files.clear();
    Database& shop = s.addDatabase("Shop");
    shop.files[1].realFile = "Shop_Log.LDF";
    shop.files[1].sizePages = 131072;
    return s;
}

const Catalogue kCatalogues[] = {
    {"SystemDatabasesOnly", [](const std::string&) { return State::withSystemDatabases(); }},
    {"ChineseNamesQuotesAndADatabaseWithoutFiles", namesOfEveryKind},
    {"ADatabaseDroppedBetweenTheCountAndTheNames",
     [](const std::string& dir) { return namesOfEveryKind(dir); },
     [](Server& server) {
         StatementFault drop;
         drop.action = StatementFault::Action::DropDatabase;
         drop.pattern = "SELECT count(NAME)";
         drop.database = "O'Brien";
         drop.times = 1;
         server.addStatementFault(drop);
     }},
    {"OneBatchExactly", [](const std::string&) { return manyDatabases(kBatch - 4); }},
    {"OneMoreThanABatch", [](const std::string&) { return manyDatabases(kBatch - 3); }},
    {"AThousandDatabases", [](const std::string&) { return manyDatabases(996); }},
};

// One listing against a fresh server: the rows and every request the server
// received after the login.
struct Listed {
    Rows rows;
    Texts requests;  // the listing's own: the count, the names and the file queries
    Texts tips;      // the tooltip queries' request sent after them
    std::string logFilePath, logFileName;
};

// The tooltips' queries follow the file queries: together in one request, or
// each alone where the server answers no batch; a remote listing also asks for
// its logs' volumes.
Texts tipsAlone(bool local) {
    Texts tips = {"SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;",
                  "DBCC SQLPERF(LOGSPACE);"};
    if (!local) tips.push_back(kLogVolumeQuery);
    return tips;
}
Texts tipsTogether(bool local) {
    std::string together;
    for (const std::string& q : tipsAlone(local)) together += q;
    return {together};
}

bool isTipQuery(const std::string& sql) {
    const Texts alone = tipsAlone(false);
    return sql == tipsTogether(false)[0] || sql == tipsTogether(true)[0] ||
           std::find(alone.begin(), alone.end(), sql) != alone.end();
}

Listed listOnce(
    const Catalogue& c, bool local, bool batched,
    const std::function<void(Server&)>& more = [](Server&) {}) {
    TestPlatform platform;
    Standin standin{c.state(platform.directory())};
    EXPECT_TRUE(standin.started());
    c.faults(standin.server());
    more(standin.server());
    VirtualClock clock;
    FakeView view{clock};
    view.loadWindow(Window::Main, false);
    view.state(编辑框_IP).text = standin.serverText();
    if (local) platform.ipv4 = standin.serverText();
    OdbcSession plain{platform};
    OneQueryAtATime alone{platform};
    SqlSession& session = batched ? static_cast<SqlSession&>(plain) : alone;
    AppState state;
    state.serverAddress = standin.serverText();
    state.userName = Standin::kLogin;
    state.password = Standin::kPassword;
    Karvath k{state, view, platform, session, platform.directory(), "karvath"};
    refreshLogStatus(k);
    Listed out{view.state(超级列表框1).rows, {}, {}, state.logFilePath, state.logFileName};
    for (const auto& r : standin.server().statements()) out.requests.push_back(r.sql);
    // The tooltips' request closes a listing that kept its connection.
    while (!out.requests.empty() && isTipQuery(out.requests.back())) {
        out.tips.insert(out.tips.begin(), out.requests.back());
        out.requests.pop_back();
    }
    // Paths of real files lie in each run's own directory.
    if (out.logFilePath.rfind(platform.directory(), 0) == 0)
        out.logFilePath.erase(0, platform.directory().size());
    return out;
}

std::string joined(const Texts& texts, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < texts.size(); ++i) out += texts[i];
    return out;
}

// The requests the program should send for these database names (UTF-8).
Texts expectedRequests(const Texts& names) {
    Texts out = {kCount, kNames};
    for (std::size_t first = 0; first < names.size(); first += kBatch) {
        std::string batch;
        for (std::size_t i = first; i < std::min(names.size(), first + kBatch); ++i)
            batch += gbkToUtf8(logFileQuery(utf8ToGbk(names[i])));
        out.push_back(batch);
    }
    return out;
}

Texts namesOnServer(const Catalogue& c) {
    TestPlatform platform;
    Texts names;
    for (const Database& db : c.state(platform.directory()).databases) names.push_back(db.name);
    return names;
}

class BatchedListing : public ::testing::TestWithParam<Catalogue> {};

TEST_P(BatchedListing, GivesTheRowsAndStatementsOfOneQueryAtATimeInFewerRequests) {
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "remote");
        const Listed batched = listOnce(GetParam(), local, true);
        const Listed alone = listOnce(GetParam(), local, false);
        EXPECT_EQ(batched.rows, alone.rows);
        EXPECT_EQ(batched.logFilePath, alone.logFilePath);
        EXPECT_EQ(batched.logFileName, alone.logFileName);
        // The same statements in the same order, only joined into fewer requests.
        ASSERT_GE(alone.requests.size(), 2u);
        EXPECT_EQ(joined(batched.requests), joined(alone.requests));
        const std::size_t databases = alone.requests.size() - 2;
        EXPECT_EQ(batched.rows.size(), databases);
        EXPECT_EQ(batched.requests.size(), 2 + (databases + kBatch - 1) / kBatch);
        EXPECT_EQ(batched.tips, tipsTogether(local));
        EXPECT_EQ(alone.tips, tipsAlone(local));
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, BatchedListing, ::testing::ValuesIn(kCatalogues),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BatchedListingRows, AreTheCataloguesLogFilesWithChineseNamesAndQuotes) {
    const Listed remote = listOnce(kCatalogues[1], false, true);
    ASSERT_EQ(remote.rows.size(), 10u);
    EXPECT_EQ(Rows(remote.rows.begin() + 4, remote.rows.end()),
              (Rows{{"销售库_log", "1.03 MB"},
                    {"obrien_log", "8.26 MB"},
                    {"a]b; drop database x--_log", "1.05 GB"},
                    {"库名_log", "8.26 MB"},
                    {"", "0 KB"},  // no files: no second row
                    {"shop_log", "1.06 GB"}}));
    const Listed local = listOnce(kCatalogues[1], true, true);
    ASSERT_EQ(local.rows.size(), 10u);
    EXPECT_EQ(local.rows[4], (Row{"销售库_log", "1.024 MB"}));
    EXPECT_EQ(local.rows[8], (Row{"", "0 KB"}));
    EXPECT_EQ(local.rows[9], (Row{"shop_log", "1.048576 GB"}));
    EXPECT_EQ(local.logFilePath, "/Shop_Log.LDF");
}

TEST(BatchedListingRequests, AreTheFileQueriesInServerOrderTwoHundredARequest) {
    const Listed listed = listOnce(kCatalogues[5], false, true);
    EXPECT_EQ(listed.requests, expectedRequests(namesOnServer(kCatalogues[5])));
    EXPECT_EQ(listed.requests.size(), 7u);
    ASSERT_EQ(listed.rows.size(), 1000u);
    EXPECT_EQ(listed.rows[999], (Row{"db0996_log", remoteSizeText((996 * 977) % 200000)}));
}

TEST(BatchedListingFallback, AServerThatRefusesBatchesGetsOneQueryADatabase) {
    for (const Catalogue& c : {kCatalogues[1], kCatalogues[4]}) {
        SCOPED_TRACE(c.label);
        const Listed refused = listOnce(c, false, true, [](Server& s) {
            auto f = s.faults();
            f.refuseBatches = true;
            s.setFaults(f);
        });
        const Listed alone = listOnce(c, false, false);
        EXPECT_EQ(refused.rows, alone.rows);
        // Each batch is tried once, then its queries go alone, in order.
        Texts expected = {kCount, kNames};
        const Texts batches = expectedRequests(namesOnServer(c));
        std::size_t next = 2;
        for (std::size_t b = 2; b < batches.size(); ++b) {
            expected.push_back(batches[b]);
            const std::size_t n = std::min(kBatch, alone.requests.size() - next);
            // A batch of one statement is not refused.
            if (n > 1)
                expected.insert(expected.end(), alone.requests.begin() + next,
                                alone.requests.begin() + next + n);
            next += n;
        }
        EXPECT_EQ(refused.requests, expected);
    }
}

TEST(BatchedListingFallback, ADeniedBatchIsSentAgainOneQueryADatabase) {
    const Catalogue& c = kCatalogues[1];
    const std::string failing = gbkToUtf8(logFileQuery("Shop"));
    const Listed listed = listOnce(c, false, true, [&](Server& s) {
        // The batch holds Shop's query and is denied as a whole; Shop's query
        // alone is denied once more.
        StatementFault deny;
        deny.action = StatementFault::Action::PermissionError;
        deny.pattern = failing;
        deny.errorNumber = 229;
        deny.times = 2;
        s.addStatementFault(deny);
    });
    const Listed alone = listOnce(c, false, false);
    ASSERT_EQ(listed.rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(listed.rows[i], (i == 9 ? Row{"", "0 KB"} : alone.rows[i])) << i;
    }
    ASSERT_EQ(listed.requests.size(), 3u + 10u);
    EXPECT_EQ(Texts(listed.requests.begin() + 3, listed.requests.end()),
              Texts(alone.requests.begin() + 2, alone.requests.end()));
}

TEST(BatchedListingDrop, AConnectionLostInABatchKeepsTheRowsBeforeItAndEmptiesTheRest) {
    // 450 databases: batches of 200, 200 and 50. The second batch's answer
    // stops after 37 statements and the connection closes.
    const Catalogue c{"Many", [](const std::string&) { return manyDatabases(446); }};
    const Listed alone = listOnce(c, false, false);
    ASSERT_EQ(alone.rows.size(), 450u);
    const Listed cut = listOnce(c, false, true, [](Server& s) {
        StatementFault drop;
        drop.action = StatementFault::Action::DropMidBatch;
        drop.pattern = "db_id(N'" + numbered(197) + "')";  // the first query of batch two
        drop.answered = 37;
        drop.times = 1;
        s.addStatementFault(drop);
    });
    ASSERT_EQ(cut.rows.size(), 450u);
    const std::size_t kept = 200 + 37;
    for (std::size_t i = 0; i < cut.rows.size(); ++i) {
        if (i < kept)
            ASSERT_EQ(cut.rows[i], alone.rows[i]) << i;
        else
            ASSERT_EQ(cut.rows[i], (Row{"", "0 KB"})) << i;
    }
    EXPECT_EQ(cut.logFilePath, "");
    EXPECT_EQ(cut.logFileName, "");
    // The server saw the count, the names, batch one and the cut batch two.
    ASSERT_EQ(cut.requests.size(), 4u);
    EXPECT_EQ(cut.requests[3], expectedRequests(namesOnServer(c))[3]);
}

TEST(BatchedListingDrop, TheNextListingAfterALostConnectionIsWhole) {
    TestPlatform platform;
    Standin standin{manyDatabases(446)};
    ASSERT_TRUE(standin.started());
    StatementFault drop;
    drop.action = StatementFault::Action::DropMidBatch;
    drop.pattern = "db_id(N'" + numbered(197) + "')";
    drop.answered = 10;
    drop.times = 1;
    standin.server().addStatementFault(drop);
    VirtualClock clock;
    FakeView view{clock};
    view.loadWindow(Window::Main, false);
    view.state(编辑框_IP).text = standin.serverText();
    OdbcSession session{platform};
    AppState state;
    state.serverAddress = standin.serverText();
    state.userName = Standin::kLogin;
    state.password = Standin::kPassword;
    Karvath k{state, view, platform, session, platform.directory(), "karvath"};
    refreshLogStatus(k);
    EXPECT_EQ(view.state(超级列表框1).rows[299], (Row{"", "0 KB"}));
    refreshLogStatus(k);
    const Rows& rows = view.state(超级列表框1).rows;
    ASSERT_EQ(rows.size(), 450u);
    EXPECT_EQ(rows[299], (Row{"db0296_log", remoteSizeText((296 * 977) % 200000)}));
    EXPECT_EQ(rows[449], (Row{"db0446_log", remoteSizeText((446 * 977) % 200000)}));
}

}  // namespace
