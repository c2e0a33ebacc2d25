/*
 * Checks how the log list is built and measured: the size and name texts, when a server counts as
 * this machine, the listings that fill the list from the catalogue, the chooser, single-log
 * measurements and the list label's dots animation. Listing seeds four databases whose disk sizes
 * and catalogue pages differ, so each row shows which measure was taken. Remote sizes take 124
 * pages per MB and 1000 KB per MB. Local ones take bytes/1024 as KB, or 8 KB per catalogue page
 * when the disk cannot be read. File queries go to the server in batches, and several tests trace
 * the sent queries one by one.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SqlLogicFixture.h"
#include "history/History.h"
#include "sql/LogText.h"
#include "schedule/Reconnected.h"

namespace {

using Row = std::array<std::string, 2>;
using Rows = std::vector<Row>;

// --- the texts of the list ---

struct LocalSizeCase {
    std::int64_t bytes;
    std::string text;
};

class LocalSizeText : public ::testing::TestWithParam<LocalSizeCase> {};

// KB is bytes/1024, truncated. From 1024 KB the text is KB/1000 in MB, and from 1048576 KB it is
// KB/1000000 in GB; a negative size gives an empty text.
TEST_P(LocalSizeText, CountsKbOf1024BytesAndShowsThousands) {
    EXPECT_EQ(localSizeText(GetParam().bytes), GetParam().text);
}

// For example, 1048575 bytes is 1023.999 KB, shown as 1023 KB; 1073741823 bytes is 1048575 KB,
// still in MB; 4398046511104 bytes is 4294967296 KB.
INSTANTIATE_TEST_SUITE_P(Cases, LocalSizeText,
                         ::testing::Values(LocalSizeCase{-1, ""}, LocalSizeCase{0, "0 KB"},
                                           LocalSizeCase{1023, "0 KB"}, LocalSizeCase{1024, "1 KB"},
                                           LocalSizeCase{1048575, "1023 KB"},
                                           LocalSizeCase{1048576, "1.024 MB"},
                                           LocalSizeCase{1073741823, "1048.575 MB"},
                                           LocalSizeCase{1073741824, "1.048576 GB"},
                                           LocalSizeCase{3221225472, "3.145728 GB"},
                                           LocalSizeCase{4398046511104, "4294.967296 GB"}));

struct RemoteSizeCase {
    double pages;
    std::string text;
};

class RemoteSizeText : public ::testing::TestWithParam<RemoteSizeCase> {};

// Pages/124 gives MB and times 1000 gives KB, but the unit switches at 1024 KB and at 1048576 KB.
TEST_P(RemoteSizeText, DividesPagesBy124AndRoundsToTwoDecimals) {
    EXPECT_EQ(remoteSizeText(GetParam().pages), GetParam().text);
}

// For example, 126 pages is 1016.13 KB, below 1024; 127 pages is 1024.19 KB, so 1.02 MB; 130023
// pages is 1048572.6 KB, still MB, while 130024 is 1048580.6 KB, so GB.
INSTANTIATE_TEST_SUITE_P(Cases, RemoteSizeText,
                         ::testing::Values(RemoteSizeCase{0, "0 KB"}, RemoteSizeCase{1, "8.06 KB"},
                                           RemoteSizeCase{126, "1016.13 KB"},
                                           RemoteSizeCase{127, "1.02 MB"},
                                           RemoteSizeCase{1024, "8.26 MB"},
                                           RemoteSizeCase{130023, "1048.57 MB"},
                                           RemoteSizeCase{130024, "1.05 GB"}));

struct LogNameCase {
    std::string path;
    std::string name;
};

class LogNameText : public ::testing::TestWithParam<LogNameCase> {};

// The name after the last slash or backslash, with every trailing .ldf removed whatever its case,
// then lowered; other extensions stay.
TEST_P(LogNameText, IsTheLoweredFileNameWithoutLdf) {
    EXPECT_EQ(logNameText(GetParam().path), GetParam().name);
}

// The last two cases check that the second byte of a double-byte character is neither taken as a
// separator nor lowered.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogNameText,
    ::testing::Values(LogNameCase{"D:\\Data\\Shop_Log.LDF", "shop_log"},
                      LogNameCase{"Shop_Log.ldf", "shop_log"}, LogNameCase{"a.ldf.ldf", "a"},
                      LogNameCase{"D:\\x\\A.LDF.Ldf", "a"},
                      LogNameCase{"/var/opt/mssql/data/Shop_log.ldf", "shop_log"},
                      LogNameCase{"D:\\Data\\Shop.log", "shop.log"}, LogNameCase{"", ""},
                      LogNameCase{"D:\\数据\\销售库_LOG.LDF", "销售库_log"},
                      // 昞 (95 5C) ends in the byte of "\"; 腪 (C4 5A) in the byte of "Z".
                      LogNameCase{"D:\\Data\\\x95\x5C.ldf", "\x95\x5C"},
                      LogNameCase{"D:\\Data\\\xC4\x5A_LOG.LDF", "\xC4\x5A_log"}));

// --- isLocalServer ---

struct LocalCase {
    const char* label;
    std::string box, host, ip;
    bool local;
};

// Sets the IP box, the host name and the first IPv4 address, then asks whether the box names this
// machine.
class IsLocalServer : public SqlLogicTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(IsLocalServer, MatchesTheBoxAgainstThisMachinesAddressAndName) {
    view.state(编辑框_IP).text = GetParam().box;
    os.host = GetParam().host;
    os.ipv4 = GetParam().ip;
    EXPECT_EQ(isLocalServer(k), GetParam().local);
}

// Only an exact, case-sensitive match of the box to the address or to the host name counts;
// loopback, localhost, (local), padded text and an empty box do not. A 15-character host name
// matches and a 16-character one does not. A host name still matches when the address lookup gives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsLocalServer,
    ::testing::Values(
        LocalCase{"FirstAddress", "192.0.2.10", "testhost", "192.0.2.10", true},
        LocalCase{"HostName", "testhost", "testhost", "192.0.2.10", true},
        LocalCase{"HostNameWhenResolvingFails", "testhost", "testhost", "", true},
        LocalCase{"Loopback", "127.0.0.1", "testhost", "192.0.2.10", false},
        LocalCase{"Localhost", "localhost", "testhost", "192.0.2.10", false},
        LocalCase{"Local", "(local)", "testhost", "192.0.2.10", false},
        LocalCase{"OtherCase", "TESTHOST", "testhost", "192.0.2.10", false},
        LocalCase{"Spaces", " 192.0.2.10", "testhost", "192.0.2.10", false},
        LocalCase{"OtherServer", "10.0.0.5", "testhost", "192.0.2.10", false},
        LocalCase{"FifteenCharacters", "abcdefghijklmno", "abcdefghijklmno", "", true},
        LocalCase{"SixteenCharacters", "abcdefghijklmnop", "abcdefghijklmnop", "", false},
        LocalCase{"EmptyBoxFailedLookups", "", "", "", false},
        LocalCase{"EmptyBoxLongHost", "", "abcdefghijklmnop", "", false},
        LocalCase{"EmptyBox", "", "testhost", "192.0.2.10", false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- the listings ---

class Listing : public SqlLogicTest {
protected:
    void SetUp() override {
        // Every disk size differs from its catalogue size: 1 MB, 2 MB, 1023 bytes and 3 GB on disk
        // against 256, 127, 1 and 130024 pages.
        db.setDatabases({{"master", "D:\\Data\\mastlog.ldf", 256},
                         {"Shop", "D:\\Data\\Shop_Log.LDF", 127},
                         {"O'Brien", "D:\\Data\\OBrien_log.ldf", 1},
                         {"销售库", "D:\\数据\\销售库_log.ldf", 130024}});
        os.sizes["D:\\Data\\mastlog.ldf"] = 1048576;
        os.sizes["D:\\Data\\Shop_Log.LDF"] = 2048 * 1024;
        os.sizes["D:\\Data\\OBrien_log.ldf"] = 1023;
        os.sizes["D:\\数据\\销售库_log.ldf"] = 3221225472;
    }
};

TEST_F(Listing, LocalServerMeasuresEachLogOnDisk) {
    connectedTo(os.host);
    refreshLogStatus(k);
    // Local rows come from the disk: 1048576 bytes is 1024 KB, shown as 1.024 MB, and 1023 bytes
    // is 0 KB.
    EXPECT_EQ(rows(), (Rows{{"mastlog", "1.024 MB"},
                            {"shop_log", "2.048 MB"},
                            {"obrien_log", "0 KB"},
                            {"销售库_log", "3.145728 GB"}}));
    // The listing leaves the last row's log path and file name in the shared state.
    EXPECT_EQ(state.logFilePath, "D:\\数据\\销售库_log.ldf");
    EXPECT_EQ(state.logFileName, "销售库_log.ldf");
}

TEST_F(Listing, RemoteServerTakesTheCatalogueSizes) {
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // Remote rows come from pages: 256/124 is 2.06 MB and 1 page is 8.06 KB.
    EXPECT_EQ(rows(), (Rows{{"mastlog", "2.06 MB"},
                            {"shop_log", "1.02 MB"},
                            {"obrien_log", "8.06 KB"},
                            {"销售库_log", "1.05 GB"}}));
}

TEST_F(Listing, ReopensTheSessionWithTheStoredLoginAndSendsTheCatalogueQueries) {
    connectedTo("10.0.0.5");
    // A stale row that the listing must replace.
    view.state(超级列表框1).rows = {{"old", "1 KB"}};
    db.sent.clear();
    // Lists the remote way directly, without choosing the measure.
    listLogStatusRemote(k);
    // The first login was connectedTo's; the second is the listing's.
    ASSERT_EQ(db.logins.size(), 2u);
    EXPECT_EQ(db.logins[1].server, "10.0.0.5");
    EXPECT_EQ(db.logins[1].login, "sa");
    EXPECT_EQ(db.logins[1].password, "pw");
    EXPECT_EQ(db.logins[1].database, "master");
    // Count, names, one file query per database in server order, then the tooltip queries.
    EXPECT_EQ(
        db.sent,
        (std::vector<std::string>{
            "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES",
            "SELECT NAME FROM MASTER.DBO.SYSDATABASES", FakeSession::fileQuery("master"),
            FakeSession::fileQuery("Shop"), FakeSession::fileQuery("O'Brien"),
            FakeSession::fileQuery("销售库"),
            // the rows' tooltips: together, then (unanswered here) each alone
            "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;",
            "SELECT name, recovery_model_desc, log_reuse_wait_desc FROM sys.databases;",
            "DBCC SQLPERF(LOGSPACE);",
            "SELECT mf.database_id, vs.available_bytes, vs.total_bytes FROM sys.master_files AS mf "
            "CROSS APPLY sys.dm_os_volume_stats(mf.database_id, mf.file_id) AS vs WHERE "
            "mf.type = 1;"}));
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(Listing, AddsOneRowPerDatabaseAlsoWhenLogNamesRepeat) {
    db.setDatabases({{"A", "D:\\x\\shared_log.ldf", 8},
                     {"B", "E:\\y\\shared_log.ldf", 8},
                     {"C", "D:\\x\\shared_log.ldf", 8}});
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // Three rows even though two paths are equal; 8 pages is 64.52 KB.
    EXPECT_EQ(rows(), (Rows(3, Row{"shared_log", "64.52 KB"})));
}

TEST_F(Listing, ReadsTheRealLogOfANameWithAQuote) {
    db.setDatabases({{"O'Brien", "D:\\Data\\OBrien_log.ldf", 1024}});
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // The file query for a quoted name reaches its real 1024 pages, 8.26 MB.
    EXPECT_EQ(rows(), (Rows{{"obrien_log", "8.26 MB"}}));
}

// A server at this machine's address that keeps its files elsewhere (in a
// container, behind a forwarded port): the catalogue's size, never "0 KB".
TEST_F(Listing, ALogMissingOnThisDiskTakesTheCatalogueSize) {
    os.sizes.erase("D:\\Data\\Shop_Log.LDF");
    // Connecting to this machine's address counts as local too.
    connectedTo(os.ipv4);
    refreshLogStatus(k);
    EXPECT_EQ(rows()[1], (Row{"shop_log", "1016 KB"}));  // 127 pages
    // The single measurement falls back the same way and returns KB.
    EXPECT_EQ(measureLocalLogSize(k, "Shop"), 1016.0f);
}

// A log that is there but may not be looked at (a server's data folder is
// its service account's) counts the catalogue's pages of 8 KB, in the units
// of the disk, and so does one that is not there at all.
struct UnreadableCase {
    const char* label;
    FileLookup lookup;
    int pages;
    std::string text;  // Log_Size
    float kb;          // measureLocalLogSize
};

class UnreadableLog : public Listing, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableLog, IsMeasuredFromTheCatalogueInLocalUnits) {
    const UnreadableCase& c = GetParam();
    // Only Shop, with its pages counted at 8 KB each in local units.
    db.setDatabases({{"Shop", "D:\\Data\\Shop_Log.LDF", c.pages}});
    os.sizes["D:\\Data\\Shop_Log.LDF"] = 5 * 1024;  // what the disk would say, unread
    os.lookupFailures["D:\\Data\\Shop_Log.LDF"] = c.lookup;
    connectedTo(os.host);
    refreshLogStatus(k);
    EXPECT_EQ(rows(), (Rows{{"shop_log", c.text}}));
    EXPECT_EQ(measureLocalLogSize(k, "Shop"), c.kb);
    // The path is recorded even though the file was not read.
    EXPECT_EQ(state.logFilePath, "D:\\Data\\Shop_Log.LDF");
}

// At 8 KB per page, 127 pages is 1016 KB, 128 is 1024 KB and so 1.024 MB, 131071 is 1048568 KB and
// still MB, and 131072 is 1048576 KB and so GB.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableLog,
    ::testing::Values(
        UnreadableCase{"DeniedEmpty", FileLookup::Denied, 0, "0 KB", 0.0f},
        UnreadableCase{"DeniedKb", FileLookup::Denied, 127, "1016 KB", 1016.0f},
        UnreadableCase{"DeniedMb", FileLookup::Denied, 128, "1.024 MB", 1024.0f},
        UnreadableCase{"DeniedJustBelowAGigabyte", FileLookup::Denied, 131071, "1048.568 MB",
                       1048568.0f},
        UnreadableCase{"DeniedGigabyte", FileLookup::Denied, 131072, "1.048576 GB", 1048576.0f},
        UnreadableCase{"OtherError", FileLookup::Failed, 393216, "3.145728 GB", 3145728.0f},
        UnreadableCase{"Missing", FileLookup::Missing, 131072, "1.048576 GB", 1048576.0f}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Listing, AFailedFileQueryShowsAnEmptyNameAndZeroInBothListings) {
    // Shop's file query gets no answer, in both the local and the remote listing.
    db.answers.erase(FakeSession::fileQuery("Shop"));
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        connectedTo(local ? os.host : "10.0.0.5");
        refreshLogStatus(k);
        ASSERT_EQ(rows().size(), 4u);
        // The failing row has no name and 0 KB, and the rows after it are still listed.
        EXPECT_EQ(rows()[1], (Row{"", "0 KB"}));
        EXPECT_EQ(rows()[2][0], "obrien_log");
    }
    // -0.0009765625 is -1/1024.
    EXPECT_EQ(measureLocalLogSize(k, "Shop"), -0.0009765625f);
    // The failed query leaves no recorded path.
    EXPECT_EQ(state.logFilePath, "");
    EXPECT_EQ(measureRemoteLogSize(k, "Shop"), 0.0f);
}

struct BrokenCatalogueCase {
    const char* label;
    bool loginFails;
    std::string missingAnswer;
};

class BrokenCatalogue : public Listing,
                        public ::testing::WithParamInterface<BrokenCatalogueCase> {};

TEST_P(BrokenCatalogue, LeavesTheListEmpty) {
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        connectedTo(local ? os.host : "10.0.0.5");
        // A first refresh fills the four rows, so an empty list after the second one shows that
        // the broken refresh cleared them.
        refreshLogStatus(k);
        ASSERT_EQ(rows().size(), 4u);
        // The login or one answer is broken for the second refresh only, and both are restored
        // afterwards.
        db.loginsSucceed = !GetParam().loginFails;
        auto saved = db.answers;
        db.answers.erase(GetParam().missingAnswer);
        refreshLogStatus(k);
        EXPECT_TRUE(rows().empty());
        db.loginsSucceed = true;
        db.answers = saved;
    }
}

// SessionNotReopened only fails the login; the other two cases remove the count's answer or the
// names' answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenCatalogue,
    ::testing::Values(
        BrokenCatalogueCase{"SessionNotReopened", true, ""},
        BrokenCatalogueCase{"CountFails", false, "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES"},
        BrokenCatalogueCase{"NamesFail", false, "SELECT NAME FROM MASTER.DBO.SYSDATABASES"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Listing, StopsWhereTheNamesRunOutBeforeTheCount) {
    // A database dropped between the count and the names.
    db.answers["SELECT NAME FROM MASTER.DBO.SYSDATABASES"].rows.pop_back();
    // Both name queries, the listing's and the chooser's, lose their last row while the count
    // still says four.
    db.answers["SELECT Name FROM Master..SysDatabases"].rows.pop_back();
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // The list stops at the three names it got instead of filling a fourth row.
    EXPECT_EQ(rows().size(), 3u);
    fillDatabaseList(k);
    EXPECT_EQ(view.state(组合框_库名).items,
              (std::vector<std::string>{"master", "Shop", "O'Brien"}));
}

// --- the file queries, several to a round trip ---

std::vector<FakeSession::LogFile> numberedDatabases(int n) {
    // Db0 to Dbn-1, database i having i catalogue pages, in server order.
    std::vector<FakeSession::LogFile> dbs;
    for (int i = 0; i < n; ++i) {
        const std::string name = "Db" + std::to_string(i);
        dbs.push_back({name, "D:\\Data\\" + name + "_Log.LDF", i});
    }
    return dbs;
}

Rows numberedRows(int n) {
    // The rows a remote listing of numberedDatabases(n) gives: the lowered log name, and i pages
    // as remote size text.
    Rows rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({"db" + std::to_string(i) + "_log", remoteSizeText(i)});
    return rows;
}

// The number of databases to list and the expected sizes of the file queries' batches.
struct BatchCase {
    const char* label;
    int databases;
    std::vector<std::size_t> batches;
};

class BatchedFileQueries : public Listing, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchedFileQueries, GoTwoHundredToABatchInServerOrder) {
    db.setDatabases(numberedDatabases(GetParam().databases));
    connectedTo("10.0.0.5");
    db.sent.clear();
    refreshLogStatus(k);
    // The file queries' batches, then the tooltips' three queries together.
    std::vector<std::size_t> batches = GetParam().batches;
    // A list with rows also sends one batch of three tooltip queries.
    if (GetParam().databases > 0) batches.push_back(3);
    EXPECT_EQ(db.batches, batches);
    EXPECT_EQ(rows(), numberedRows(GetParam().databases));
    // The count, the names, the file queries, then for a list that has rows the
    // tooltip queries: together, then (unanswered here) each alone.
    const std::size_t databases = static_cast<std::size_t>(GetParam().databases);
    // Count and names, one file query per database, and four more sends for the tooltips when any
    // row exists.
    ASSERT_EQ(db.sent.size(), databases + 2 + (databases > 0 ? 4 : 0));
    for (std::size_t i = 0; i < databases; ++i)
        EXPECT_EQ(db.sent[i + 2], FakeSession::fileQuery("Db" + std::to_string(i)));
    if (databases > 0) {
        EXPECT_EQ(db.sent[db.sent.size() - 2], "DBCC SQLPERF(LOGSPACE);");
        EXPECT_EQ(db.sent.back().substr(0, 37), "SELECT mf.database_id, vs.available_b");
    }
}

// A batch holds at most 200 file queries: 201 gives 200 and 1, 1001 gives five batches of 200 and
// one of 1, and no databases gives no batch at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchedFileQueries,
    ::testing::Values(BatchCase{"NoDatabases", 0, {}}, BatchCase{"One", 1, {1}},
                      BatchCase{"ABatch", 200, {200}}, BatchCase{"OneMore", 201, {200, 1}},
                      BatchCase{"AThousand", 1000, {200, 200, 200, 200, 200}},
                      BatchCase{"AThousandAndOne", 1001, {200, 200, 200, 200, 200, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Listing, ARefusedBatchSendsItsQueriesOneAtATime) {
    db.setDatabases(numberedDatabases(450));
    // The fake refuses every batch, so each batch is tried once and its queries then go one at a
    // time.
    db.refuseBatches = true;
    connectedTo("10.0.0.5");
    db.sent.clear();
    refreshLogStatus(k);
    // 450 file queries make batches of 200, 200 and 50.
    EXPECT_EQ(db.batches, (std::vector<std::size_t>{200, 200, 50, 3}));  // and the tooltips
    EXPECT_EQ(rows(), numberedRows(450));
    ASSERT_EQ(db.sent.size(), 452u + 3u);  // the refused batches ran nothing; three tooltip queries
    // Index 2+449, after count and names, holds the last database's query, the last file query.
    EXPECT_EQ(db.sent[451], FakeSession::fileQuery("Db449"));
}

TEST_F(Listing, TheQueriesAfterOneThatFailedInItsBatchRunAlone) {
    db.setDatabases(numberedDatabases(300));
    // Db250's query fails inside the second batch, which starts at Db200.
    db.answers.erase(FakeSession::fileQuery("Db250"));
    connectedTo("10.0.0.5");
    db.sent.clear();
    refreshLogStatus(k);
    Rows expected = numberedRows(300);
    expected[250] = {"", "0 KB"};
    EXPECT_EQ(rows(), expected);
    // Batch two ran up to Db250; Db250 was tried once more, then the rest alone.
    ASSERT_EQ(db.sent.size(), 2u + 251u + 50u + 4u);  // and the tooltips' four
    // Index 2+250 is Db250 inside the batch and index 2+251 is its one retry alone; Db251 to Db299
    // then go alone, and those 49 plus the retry make the 50.
    EXPECT_EQ(db.sent[2 + 250], FakeSession::fileQuery("Db250"));
    EXPECT_EQ(db.sent[2 + 251], FakeSession::fileQuery("Db250"));
    EXPECT_EQ(db.sent[2 + 252], FakeSession::fileQuery("Db251"));
}

TEST_F(Listing, AConnectionLostPartWayKeepsTheRowsBeforeItAndEmptiesTheRest) {
    db.setDatabases(numberedDatabases(450));
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "remote");
        connectedTo(local ? os.host : "10.0.0.5");
        // Count, names and 237 file queries succeed, and the connection drops on the next one.
        db.queriesBeforeDrop = 2 + 237;  // count, names, then the file queries
        refreshLogStatus(k);
        // All 450 rows stay, so the list keeps the server's count.
        ASSERT_EQ(rows().size(), 450u);
        for (std::size_t i = 0; i < 450; ++i) {
            if (i < 237)
                ASSERT_EQ(rows()[i][0], "db" + std::to_string(i) + "_log") << i;
            else  // not measured: no size, rather than a "0 KB" never read
                ASSERT_EQ(rows()[i], (Row{"", ""})) << i;
        }
        // A cut listing leaves no recorded path.
        EXPECT_EQ(state.logFilePath, "");
        // No drop for the next pass.
        db.queriesBeforeDrop = -1;
    }
}

// --- the chooser ---

TEST_F(Listing, FillsTheChooserFromTheOpenSessionInServerOrder) {
    connectedTo("10.0.0.5");
    view.state(组合框_库名).items = {"old"};
    view.state(组合框_库名).selected = 0;
    state.selectedDatabase = "Shop";
    db.sent.clear();
    fillDatabaseList(k);
    EXPECT_EQ(view.state(组合框_库名).items,
              (std::vector<std::string>{"master", "Shop", "O'Brien", "销售库"}));
    // The chooser is refilled with nothing selected, while the saved selection stays.
    EXPECT_EQ(view.state(组合框_库名).selected, -1);
    EXPECT_EQ(state.selectedDatabase, "Shop");
    EXPECT_EQ(db.logins.size(), 1u);  // not reopened
    // The chooser uses its own two queries, spelled differently from the listing's, on the session
    // already open.
    EXPECT_EQ(db.sent, (std::vector<std::string>{"SELECT count(name) FROM master.dbo.sysdatabases",
                                                 "SELECT Name FROM Master..SysDatabases"}));
}

TEST_F(Listing, AChooserWithoutACountIsEmpty) {
    connectedTo("10.0.0.5");
    fillDatabaseList(k);
    // The first fill succeeds; then the chooser ends empty without a count answer, and again once
    // the session is closed.
    db.answers.erase("SELECT count(name) FROM master.dbo.sysdatabases");
    fillDatabaseList(k);
    EXPECT_TRUE(view.state(组合框_库名).items.empty());
    db.closeConnection();
    fillDatabaseList(k);
    EXPECT_TRUE(view.state(组合框_库名).items.empty());
}

TEST_F(Listing, ChoosingADatabaseSavesItAtOnce) {
    connectedTo("10.0.0.5");
    fillDatabaseList(k);
    // Index 3 is the fourth database in server order.
    view.choose(组合框_库名, 3);
    EXPECT_EQ(state.selectedDatabase, "销售库");
    // The choice is written to the settings under 指定库 at once.
    EXPECT_EQ(setting("指定库"), "销售库");
    view.choose(组合框_库名, 2);
    EXPECT_EQ(state.selectedDatabase, "O'Brien");
    EXPECT_EQ(setting("指定库"), "O'Brien");
    EXPECT_EQ(db.logins.size(), 1u);  // nothing listed
    // Only the first fill's two queries were sent.
    EXPECT_EQ(db.sent.size(), 2u);    // nothing measured
}

// --- the measurements ---

TEST_F(Listing, MeasuresOneLogOnDiskOrFromTheCatalogue) {
    connectedTo(os.host);
    // Local measurements are KB as a float: 3221225472/1024 is 3145728.
    EXPECT_EQ(measureLocalLogSize(k, "销售库"), 3145728.0f);
    EXPECT_EQ(state.logFilePath, "D:\\数据\\销售库_log.ldf");
    EXPECT_EQ(measureLocalLogSize(k, "O'Brien"), 1023.0f / 1024);
    // Remote measurements are MB: pages/124, as a float.
    EXPECT_EQ(measureRemoteLogSize(k, "销售库"), static_cast<float>(130024 / 124.0));
    EXPECT_EQ(measureRemoteLogSize(k, "Shop"), static_cast<float>(127 / 124.0));
    os.sizes.erase("D:\\Data\\Shop_Log.LDF");
    EXPECT_EQ(measureLocalLogSize(k, "Shop"), 1016.0f);  // the catalogue's 127 pages
    EXPECT_EQ(state.logFilePath, "D:\\Data\\Shop_Log.LDF");
}

// --- what the server says, checked before use ---

// A catalogue path that is no absolute path on a disk of this machine is never
// looked up nor asked for its volume (Windows would log on to the share with
// the user's credentials): its row takes the catalogue's size.
class ForeignPath : public Listing, public ::testing::WithParamInterface<std::string> {};

TEST_P(ForeignPath, IsNeverLookedAtAndTakesTheCatalogueSize) {
    const std::string path = GetParam();
    db.setDatabases({{"Shop", path, 127}});
    // A size and free space under the path's first two characters give an answer, should a lookup
    // or a volume query happen.
    os.sizes[path] = 5;  // what a lookup would find
    os.volumeFree[path.substr(0, 2)] = 1 << 30;
    connectedTo(os.host);
    refreshLogStatus(k);
    EXPECT_EQ(rows().at(0).at(1), "1016 KB");
    EXPECT_EQ(measureLocalLogSize(k, "Shop"), 1016.0f);
    // Neither a size nor a volume was asked for this path.
    for (const auto& asked : {os.sizesAsked, os.volumesAsked})
        EXPECT_EQ(std::count(asked.begin(), asked.end(), path), 0) << path;
}

// UNC and device paths, a bare file name, a root-relative path and a drive-relative one.
INSTANTIATE_TEST_SUITE_P(Paths, ForeignPath,
                         ::testing::Values("\\\\attacker\\share\\Shop_log.ldf",
                                           "\\\\?\\UNC\\attacker\\share\\Shop_log.ldf",
                                           "\\\\.\\pipe\\Shop_log.ldf", "Shop_log.ldf",
                                           "\\Data\\Shop_log.ldf", "D:Shop_log.ldf"));

// The unattended start of a server at another address lists it from its
// catalogue, as every check of it does: never a local size or free space.
TEST_F(Listing, AReconnectToAnotherAddressNeverLooksAtThisDisk) {
    // D: has free space on offer, so any volume query would find it.
    os.volumeFree["D:"] = 1 << 30;
    connectedTo("10.0.0.5");
    showReconnected(k);
    // The rows carry the remote page measures, such as 2.06 MB for mastlog's 256 pages.
    EXPECT_EQ(rows(), (Rows{{"mastlog", "2.06 MB"},
                            {"shop_log", "1.02 MB"},
                            {"obrien_log", "8.06 KB"},
                            {"销售库_log", "1.05 GB"}}));
    // No disk size or volume was asked at all.
    EXPECT_TRUE(os.sizesAsked.empty());
    EXPECT_TRUE(os.volumesAsked.empty());
}

TEST_F(Listing, AReconnectToThisMachineMeasuresOnItsDisk) {
    connectedTo(os.host);
    showReconnected(k);
    // On this machine, mastlog shows its 1 MB from disk.
    EXPECT_EQ(rows().at(0), (Row{"mastlog", "1.024 MB"}));
}

// Sizes that cannot be a log's: shown empty, measured as unknown, and
// recorded as nothing, whichever way the list measures.
struct BadSizeCase {
    const char* label;
    FieldValue size;
};

// Builds a double-kind field value for the cases below.
FieldValue real(double x) {
    FieldValue v;
    v.kind = FieldValue::Kind::Double;
    v.real = x;
    return v;
}

class BadSize : public Listing, public ::testing::WithParamInterface<BadSizeCase> {};

TEST_P(BadSize, IsAnUnknownSize) {
    // Neither log is on this disk: each takes the catalogue's size.
    db.setDatabases({{"Bad", "D:\\Data\\Bad_log.ldf", 1}, {"Ok", "D:\\Data\\Ok_log.ldf", 124}});
    // Replaces the field at row 1, column 4 of Bad's file query answer with the case's value.
    db.answers[FakeSession::fileQuery("Bad")].rows.at(1).at(4) = GetParam().size;
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        connectedTo(local ? os.host : "10.0.0.5");
        refreshLogStatus(k);
        // Ok's 124 pages are 992 KB locally at 8 KB a page, and 1000 KB remotely at 124 pages per
        // MB.
        EXPECT_EQ(rows(), (Rows{{"bad_log", ""}, {"ok_log", local ? "992 KB" : "1000 KB"}}));
        // Bad measures as unknown: -1/1024 locally and 0 remotely.
        EXPECT_EQ(measureLocalLogSize(k, "Bad"), -0.0009765625f);
        EXPECT_EQ(measureRemoteLogSize(k, "Bad"), 0.0f);
    }
    // The history file records Ok but nothing for Bad.
    const std::string history = os.files[historyPath(k.runDirectory)];
    EXPECT_NE(history.find("Ok"), std::string::npos) << history;
    EXPECT_EQ(history.find("Bad"), std::string::npos) << history;
}

// NaN, both infinities, negatives, anything past 2147483648, null and text are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSize,
    ::testing::Values(BadSizeCase{"NotANumber", real(std::nan(""))},
                      BadSizeCase{"Infinite", real(HUGE_VAL)},
                      BadSizeCase{"MinusInfinite", real(-HUGE_VAL)},
                      BadSizeCase{"Negative", FakeSession::integer(-1000)},
                      BadSizeCase{"NegativeFraction", real(-0.5)},
                      BadSizeCase{"Beyond16Tb", real(2147483649.0)},
                      BadSizeCase{"Huge", real(1e300)},
                      BadSizeCase{"Null", FieldValue{}},
                      BadSizeCase{"Text", FakeSession::text("12")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Listing, TheLargestSizeAPageCountCanBeIsShown) {
    db.setDatabases({{"Big", "D:\\Data\\Big_log.ldf", 1}});
    db.answers[FakeSession::fileQuery("Big")].rows.at(1).at(4) = real(2147483648.0);
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // 2147483648 pages is accepted: divided by 124 it is 17318416.5 MB, shown as 17318.42 GB.
    EXPECT_EQ(rows(), (Rows{{"big_log", "17318.42 GB"}}));
}

// A name the program's character set cannot hold reads as "?" in its place
// ("Stra?e" for Straße): sent back, it would ask about another database. Its
// row is listed without a size, and nothing is sent about it.
TEST_F(Listing, ANameTheCharacterSetCannotHoldIsNeverSent) {
    db.setDatabases({{"Stra?e", "D:\\Data\\Strasse_log.ldf", 8}, {"Shop", "D:\\Data\\Shop_Log.LDF", 127}});
    // Both name queries mark the first name as having a replaced character.
    for (const char* query : {"SELECT NAME FROM MASTER.DBO.SYSDATABASES",
                              "SELECT Name FROM Master..SysDatabases"})
        db.answers[query].rows.at(0).at(0).replaced = true;
    connectedTo("10.0.0.5");
    chosen("Stra?e");
    refreshLogStatus(k);
    // Its row has neither name nor size, and Shop is listed as usual.
    EXPECT_EQ(rows(), (Rows{{"", ""}, {"shop_log", "1.02 MB"}}));
    EXPECT_EQ(measureRemoteLogSize(k, "Stra?e"), 0.0f);
    db.sent.clear();
    // The cleanup of the chosen name sends nothing, says why in the log, and gives the button
    // back.
    view.click(按钮_一键清理);
    EXPECT_TRUE(db.sent.empty()) << db.sent.front();
    EXPECT_TRUE(db.statements.empty());
    EXPECT_TRUE(view.state(编辑框_log).text.ends_with(
        "  Stra?e未清理：数据库名含有程序的字符集（GBK）无法写出的字符\r\n"))
        << view.state(编辑框_log).text;
    EXPECT_TRUE(view.state(按钮_一键清理).enabled);
}

// Names and paths with control characters are shown with a visible mark, so
// no name can write a line of its own; the statements use the exact name.
TEST_F(Listing, ANameWithALineEndCannotForgeALine) {
    // A name holding CR LF followed by text shaped like a report line.
    const std::string forged = "A\r\n2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB";
    db.setDatabases({{forged, "D:\\Data\\A\r\nB_log.ldf", 8}});
    connectedTo("10.0.0.5");
    chosen(forged);
    refreshLogStatus(k);
    EXPECT_EQ(rows(), (Rows{{"a??b_log", "64.52 KB"}}));
    view.click(按钮_一键清理);
    const std::string log = view.state(编辑框_log).text;
    // Two lines: the settings file refuses the name as 指定库 (it would be a
    // line of its own there too), and the cleanup's one line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(log.starts_with("无法写入 配置文件.ini：")) << log;
    // The forged text stays inside the single cleanup line, after the marked name.
    EXPECT_NE(log.find("  A??2026年12月13日5时30分  Shop清理完毕，共释放了1.5GB清理完毕"),
              std::string::npos)
        << log;
    ASSERT_FALSE(db.statements.empty());
    // The statement uses the exact name, line end included.
    EXPECT_EQ(db.statements.front(), "ALTER DATABASE [" + forged + "] SET RECOVERY SIMPLE ");
    const std::string history = os.files[historyPath(k.runDirectory)];
    // The history keeps the marked name, never the raw line end.
    EXPECT_NE(history.find("A??2026"), std::string::npos) << history;
    EXPECT_EQ(history.find("A\r\n"), std::string::npos) << history;
}

// An answer cut at the session's bounds is said once, and again only after
// answers came whole in between.
TEST_F(Listing, AnAnswerCutAtTheBoundsIsSaidOnce) {
    // Only the listing's names answer is cut.
    db.cutAnswersOf.insert("SELECT NAME FROM MASTER.DBO.SYSDATABASES");
    connectedTo("10.0.0.5");
    refreshLogStatus(k);
    // Two cut refreshes in a row give a single line.
    refreshLogStatus(k);
    const std::string line = "服务器的回答超出上限（每次 100000 行、每项 64 KB），超出的部分未读取\r\n";
    const auto count = [&] {
        const std::string& log = view.state(编辑框_log).text;
        std::size_t n = 0;
        // Counts every occurrence of the line in the log.
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(rows().size(), 4u);
    db.cutAnswersOf.clear();
    // A whole answer in between lets the next cut be reported again.
    refreshLogStatus(k);
    db.cutAnswersOf.insert("SELECT NAME FROM MASTER.DBO.SYSDATABASES");
    refreshLogStatus(k);
    EXPECT_EQ(count(), 2u);
}

// --- the list label ---

class LabelPress : public Listing {
protected:
    void SetUp() override {
        Listing::SetUp();
        // Every label test starts with the four rows listed once, remotely.
        connectedTo("10.0.0.5");
        refreshLogStatus(k);
    }
    struct Seen {
        std::string text;
        bool visible;
        std::size_t rows;
    };
    void look(std::int64_t ms) {
        // Schedules a probe at ms on the fake clock that records the label and the row count.
        view.at(ms, [this] {
            seen.push_back({view.state(透明标签_loading).text, view.state(透明标签_loading).visible,
                            rows().size()});
        });
    }
    std::vector<Seen> seen;
};

TEST_F(LabelPress, AnimatesThreeDotsThenRedraws) {
    look(250);
    look(750);
    look(1250);
    // The press runs three 500 ms steps, adding one dot each, with the list empty, then redraws.
    view.press(透明标签_log状态);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "Loading.");
    EXPECT_EQ(seen[1].text, "Loading..");
    EXPECT_EQ(seen[2].text, "Loading...");
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.visible);
        EXPECT_EQ(s.rows, 0u);
    }
    EXPECT_EQ(view.waits(), (std::vector<int>{500, 500, 500}));
    // The three waits bring the fake clock to 1500 ms.
    EXPECT_EQ(clock.ms(), 1500);
    EXPECT_FALSE(view.state(透明标签_loading).visible);
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
    EXPECT_EQ(rows().size(), 4u);
    // The redraw logs in again, a third login.
    EXPECT_EQ(db.logins.size(), 3u);
}

TEST_F(LabelPress, ASecondPressDuringTheAnimationIsIgnored) {
    // A press at 700 ms, during the animation, starts no second animation and no second listing.
    view.at(700, [this] { view.press(透明标签_log状态); });
    view.press(透明标签_log状态);
    EXPECT_EQ(view.waits().size(), 3u);
    EXPECT_EQ(db.logins.size(), 3u);
    EXPECT_EQ(view.state(透明标签_loading).text, "Loading");
}

TEST_F(LabelPress, IsIgnoredWhileACleanupHoldsTheLabel) {
    // The spaced text marks the label as held by a cleanup.
    view.state(透明标签_loading).text = " Loading";
    view.press(透明标签_log状态);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_TRUE(view.waits().empty());
    EXPECT_EQ(db.logins.size(), 2u);
    EXPECT_EQ(view.state(透明标签_loading).text, " Loading");
}

TEST_F(LabelPress, ChoosesTheMeasureAnew) {
    view.state(编辑框_IP).text = os.host;  // as if typed before the connect
    view.press(透明标签_log状态);
    // The redraw decides local or remote again from the box, so mastlog now shows its disk size
    // instead of 2.06 MB.
    EXPECT_EQ(rows()[0], (Row{"mastlog", "1.024 MB"}));
}

}  // namespace
