// The catalogue misbehaving or holding awkward names: a database dropped
// between the count and the names, a database whose file query fails, and
// names that need quoting, listed with their real logs and cleaned with
// exactly their own statements.
#include <algorithm>

#include "FaultFixture.h"

namespace faults {
namespace {

using karvath::standin::Recovery;
using karvath::standin::State;
using Action = karvath::standin::StatementFault::Action;

// Logs at server paths that do not exist here: the catalogue's 1024 pages each.
const Rows kSystemRows = {{"master_log", "8.192 MB"},
                          {"tempdb_log", "8.192 MB"},
                          {"model_log", "8.192 MB"},
                          {"msdb_log", "8.192 MB"}};
const Texts kSystemNames = {"master", "tempdb", "model", "msdb"};

// Every expected listing begins with the four system log rows, in catalogue order, followed by the
// user rows as given; withSystem({{"shop_log", "1.024 MB"}}) gives five rows with shop_log last.
Rows withSystem(const Rows& user) {
    Rows all = kSystemRows;
    all.insert(all.end(), user.begin(), user.end());
    return all;
}
// Builds the chooser's expected names the same way: the four system databases first, then the user
// names in order.
Texts withSystem(const Texts& user) {
    Texts all = kSystemNames;
    all.insert(all.end(), user.begin(), user.end());
    return all;
}

// One drop case: countQuery is the exact statement text after which the fault fires, and listed
// and chooser hold the user entries expected once Odd has gone.
struct DropCase {
    const char* name;
    const char* countQuery;  // the count after which Odd is dropped
    Rows listed;
    Texts chooser;
};

// Lets the test output name a case by its name alone.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedDatabase : public FaultTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedDatabase, BetweenTheCountAndTheNamesLeavesNoPhantomRow) {
    State s = systemState(os.directory());
    // Odd gets 64 pages of 8 KB, which is listed as "512 KB"; Shop gets 128 pages, listed as
    // "1.024 MB".
    addRealLog(s, "Odd", "Odd_log.ldf", 64, 8);
    addRealLog(s, "Shop", "Shop_log.ldf", 128, 8);
    serve(std::move(s));
    // Only the count whose text matches countQuery triggers the drop, so the letter case of the
    // query decides which listing loses Odd.
    server().addStatementFault(
        {Action::DropDatabase, GetParam().countQuery, false, 0, 0, "Odd", 1});
    seedHistory();
    start();

    // The whole connect is timed so that a listing stuck on a vanished database fails the hang
    // limit rather than blocking.
    const auto took = timed([&] { connect(true); });

    EXPECT_LT(took, kHangLimit);
    EXPECT_FALSE(server().recovery("Odd"));
    // ForTheList: the drop lands before the list's names, so only shop_log appears. ForTheChooser:
    // the list already held odd_log, and only the chooser loses Odd.
    EXPECT_EQ(rows(), withSystem(GetParam().listed));
    EXPECT_EQ(items(), withSystem(GetParam().chooser));
    expectHistoryKept();

    // Shop is still Shop: chosen and cleaned as such.
    choose("Shop");
    view.click(按钮_一键清理);
    expectCleanupFinished();
    // Shop's log shrinks from 128 pages to the 8 it was given as its floor.
    EXPECT_EQ(server().fileSizePages("Shop", "Shop_log"), 8);
    // The freed amount is 128 - 8 = 120 pages of 8 KB, which is 960 KB.
    EXPECT_TRUE(activityLog().ends_with("  Shop清理完毕，共释放了960KB\r\n")) << activityLog();
    // After the cleanup the list is read again: 8 pages × 8 KB gives "64 KB".
    EXPECT_EQ(rows(), withSystem(Rows{{"shop_log", "64 KB"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Row, DroppedDatabase,
    ::testing::Values(DropCase{"ForTheList",
                               "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES",
                               {{"shop_log", "1.024 MB"}},
                               {"Shop"}},
                      DropCase{"ForTheChooser",
                               "SELECT count(name) FROM master.dbo.sysdatabases",
                               {{"odd_log", "512 KB"}, {"shop_log", "1.024 MB"}},
                               {"Shop"}}),
    [](const auto& info) { return std::string(info.param.name); });

// local picks which of the two ways connect() reaches the server.
struct BrokenCase {
    const char* name;
    bool local;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class FileQueryFails : public FaultTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(FileQueryFails, ShowsAnEmptyRowAndCleansWithoutAMeasure) {
    State s = systemState(os.directory());
    addRealLog(s, "Broken", "Broken_log.ldf", 128, 8);
    addRealLog(s, "Shop", "Shop_log.ldf", 128, 8);
    serve(std::move(s));
    // Error 15247 is raised only for the statement naming Broken, so Shop's file query still
    // answers.
    server().addStatementFault(
        {Action::PermissionError, "db_id(N'Broken')", false, 0, 15247, "", 0});
    seedHistory();
    start();

    connect(GetParam().local);
    const Rows listed = rows();
    // The four system rows plus Broken and Shop make six.
    ASSERT_EQ(listed.size(), 6u);
    // Broken still gets a row, with no name and a size of 0 KB, rather than being dropped from the
    // list.
    EXPECT_EQ(listed[4], (Row{"", "0 KB"}));
    // The same 128-page log is expected as "1.024 MB" locally and "1.03 MB" remotely.
    EXPECT_EQ(listed[5], (Row{"shop_log", GetParam().local ? "1.024 MB" : "1.03 MB"}));
    EXPECT_EQ(items(), withSystem(Texts{"Broken", "Shop"}));

    choose("Broken");
    // Only the click is timed, so any wait on the failing file query during the cleanup counts
    // against the hang limit.
    const auto took = timed([&] { view.click(按钮_一键清理); });

    EXPECT_LT(took, kHangLimit);
    expectCleanupFinished();
    // The statements do not need the file query: the log is shrunk all the
    // same, but with no measure the report says the size could not be read.
    EXPECT_EQ(server().fileSizePages("Broken", "Broken_log"), 8);
    // The model is switched back to full even though the measurement failed.
    EXPECT_EQ(server().recovery("Broken"), Recovery::Full);
    EXPECT_TRUE(activityLog().ends_with("  Broken清理完毕，但无法读取清理后的日志大小\r\n"))
        << activityLog();
    // The relist still holds all six rows.
    EXPECT_EQ(rows().size(), 6u);
    expectHistoryKept();
}

INSTANTIATE_TEST_SUITE_P(Row, FileQueryFails,
                         ::testing::Values(BrokenCase{"Local", true}, BrokenCase{"Remote", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names that need quoting, each with a real log file named after it.
struct NameCase {
    // label names the case in test output; gbkName is what the chooser shows and choose()
    // receives, while the utf8 fields are what the server holds.
    const char* label;
    std::string gbkName;
    std::string utf8Name;
    std::string utf8File;
    std::string logName;   // as listed (GBK)
    Texts utf8Statements;  // as the server receives them
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// 2 + 126 = 128 characters.
const std::string kLong = "Db" + std::string(126, 'x');  // 128 characters, the longest name

// A log's logical name: "<name>_log", except that SQL Server makes no name
// longer than 128 characters, so the longest database names carry a log name
// chosen by hand.
std::string logicalLog(const std::string& utf8Name) {
    // 124 characters plus "_log" is exactly 128; any name of 124 characters or fewer simply gets
    // "_log" appended.
    return (utf8Name.size() > 124 ? utf8Name.substr(0, 124) : utf8Name) + "_log";
}

// The expected statements double "]" inside brackets and "'" inside N'...' literals; the
// 128-character name is expected with no brackets at all.
std::vector<NameCase> nameCases() {
    return {
        {"Quote",
         "O'Brien",
         "O'Brien",
         "O'Brien_log.ldf",
         "o'brien_log",
         {"ALTER DATABASE [O'Brien] SET RECOVERY SIMPLE ", "USE [O'Brien]",
          "DBCC SHRINKFILE (N'O''Brien_log' , 0, TRUNCATEONLY)",
          "ALTER DATABASE [O'Brien] SET RECOVERY FULL"}},
        {"Bracket",
         "Q1]Sales[",
         "Q1]Sales[",
         "Q1]Sales[_log.ldf",
         "q1]sales[_log",
         {"ALTER DATABASE [Q1]]Sales[] SET RECOVERY SIMPLE ", "USE [Q1]]Sales[]",
          "DBCC SHRINKFILE (N'Q1]Sales[_log' , 0, TRUNCATEONLY)",
          "ALTER DATABASE [Q1]]Sales[] SET RECOVERY FULL"}},
        {"Spaces",
         "My Shop 2",
         "My Shop 2",
         "My Shop 2_log.ldf",
         "my shop 2_log",
         {"ALTER DATABASE [My Shop 2] SET RECOVERY SIMPLE ", "USE [My Shop 2]",
          "DBCC SHRINKFILE (N'My Shop 2_log' , 0, TRUNCATEONLY)",
          "ALTER DATABASE [My Shop 2] SET RECOVERY FULL"}},
        {"Semicolon",
         "a;DROP DATABASE Bystander",
         "a;DROP DATABASE Bystander",
         "a;DROP DATABASE Bystander_log.ldf",
         "a;drop database bystander_log",
         {"ALTER DATABASE [a;DROP DATABASE Bystander] SET RECOVERY SIMPLE ",
          "USE [a;DROP DATABASE Bystander]",
          "DBCC SHRINKFILE (N'a;DROP DATABASE Bystander_log' , 0, TRUNCATEONLY)",
          "ALTER DATABASE [a;DROP DATABASE Bystander] SET RECOVERY FULL"}},
        {"Chinese",
         "销售库",
         utf8(u8"销售库"),
         utf8(u8"销售库_log.ldf"),
         "销售库_log",
         {utf8(u8"ALTER DATABASE [销售库] SET RECOVERY SIMPLE "), utf8(u8"USE [销售库]"),
          utf8(u8"DBCC SHRINKFILE (N'销售库_log' , 0, TRUNCATEONLY)"),
          utf8(u8"ALTER DATABASE [销售库] SET RECOVERY FULL")}},
        {"Chars128",
         kLong,
         kLong,
         kLong + "_log.ldf",
         "db" + kLong.substr(2) + "_log",
         {"ALTER DATABASE " + kLong + " SET RECOVERY SIMPLE ", "USE " + kLong,
          "DBCC SHRINKFILE (N'" + logicalLog(kLong) + "' , 0, TRUNCATEONLY)",
          "ALTER DATABASE " + kLong + " SET RECOVERY FULL"}},
    };
}

// All cases share one server, so each case can check that it left every other database alone.
class AwkwardNames : public FaultTest, public ::testing::WithParamInterface<NameCase> {
protected:
    // Every case's database at once, 1 MB logs shrinkable to 64 KB, and a
    // bystander with a log of its own.
    void SetUp() override {
        State s = systemState(os.directory());
        // Each database's files[1] is given the logical log name that logicalLog() derives, so the
        // 128-character case gets its 124-character name plus "_log".
        for (const NameCase& c : nameCases())
            addRealLog(s, c.utf8Name, c.utf8File, 128, 8).files[1].logicalName =
                logicalLog(c.utf8Name);
        // Bystander is set to bulk-logged, so a stray switch to simple or full would show up.
        addRealLog(s, "Bystander", "Bystander_log.ldf", 128, 8, Recovery::BulkLogged);
        serve(std::move(s));
        seedHistory();
        start();
    }
};

TEST_P(AwkwardNames, AreListedWithTheirLogsAndCleanedWithTheirOwnStatementsOnly) {
    const NameCase& c = GetParam();
    connect(true);

    Rows user;
    Texts names;
    // Expected rows follow the order of nameCases(), each 128 pages listed as "1.024 MB".
    for (const NameCase& each : nameCases()) {
        user.push_back({each.logName, "1.024 MB"});
        names.push_back(each.gbkName);
    }
    user.push_back({"bystander_log", "1.024 MB"});
    names.push_back("Bystander");
    EXPECT_EQ(rows(), withSystem(user));
    EXPECT_EQ(items(), withSystem(names));

    choose(c.gbkName);
    // Statements sent before the click are excluded from both the statement check and the
    // file-query search.
    const std::size_t mark = server().statementTexts().size();
    const auto took = timed([&] { view.click(按钮_一键清理); });

    EXPECT_LT(took, kHangLimit);
    expectCleanupFinished();
    EXPECT_EQ(statementsSince(mark), c.utf8Statements);
    // The file queries of the measurements named this database and no other.
    const Texts all = server().statementTexts();
    // The expected tail quotes the name as a literal with each single quote doubled: O'Brien gives
    // db_id(N'O''Brien');.
    const std::string ownQuery = "db_id(N'" + [&] {
        std::string doubled;
        for (char ch : c.utf8Name) doubled += ch == '\'' ? std::string("''") : std::string(1, ch);
        return doubled;
    }() + "');";
    // Takes the first statement after the mark that begins with "select database_id"; it must
    // exist and end with this database's own db_id call.
    const auto fileQuery = std::find_if(
        all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(),
        [](const std::string& sql) { return sql.rfind("select database_id", 0) == 0; });
    ASSERT_NE(fileQuery, all.end());
    EXPECT_TRUE(fileQuery->ends_with(ownQuery)) << *fileQuery;

    EXPECT_EQ(server().fileSizePages(c.utf8Name, logicalLog(c.utf8Name)), 8);
    EXPECT_EQ(server().recovery(c.utf8Name), Recovery::Full);
    const State after = server().snapshot();
    // Four system databases, six named cases and Bystander make eleven, so none was dropped.
    EXPECT_EQ(after.databases.size(), 4u + nameCases().size() + 1u);
    // Every other case keeps its full 128 pages and full recovery.
    for (const NameCase& other : nameCases()) {
        if (other.utf8Name == c.utf8Name) continue;
        EXPECT_EQ(server().fileSizePages(other.utf8Name, logicalLog(other.utf8Name)), 128)
            << other.label;
        EXPECT_EQ(server().recovery(other.utf8Name), Recovery::Full) << other.label;
    }
    // Bystander stays bulk-logged and master stays simple, so neither was touched.
    EXPECT_EQ(server().recovery("Bystander"), Recovery::BulkLogged);
    EXPECT_EQ(server().recovery("master"), Recovery::Simple);
    EXPECT_TRUE(activityLog().ends_with("  " + c.gbkName + "清理完毕，共释放了960KB\r\n"))
        << activityLog();
    expectHistoryKept();
}

// Each case is named by its label, so the generated test names stay readable.
INSTANTIATE_TEST_SUITE_P(Row, AwkwardNames, ::testing::ValuesIn(nameCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace faults
