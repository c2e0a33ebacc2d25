// Karvath's own statements through unixODBC + FreeTDS against the stand-in.
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "StandinTestSupport.h"

namespace karvath::standin::test {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The name is inserted into the N'' literal without escaping. Callers therefore pass names with
// any quote already doubled, as QuotedNamesForUnusualDatabases does with "a]b''c d".
std::string logFileQuery(const std::string& name) {
    return "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
           "sys.master_files where database_id=db_id(N'" +
           name + "');";
}

// A SQL NULL becomes "<NULL>" so the column can be compared with plain strings.
std::vector<std::string> firstColumn(const Result& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.at(0).value_or("<NULL>"));
    return out;
}

// The server records each login as it arrives. This one shows the user, the client host name and
// the initial database, and connecting leaves the connection's catalog at master.
TEST_F(StandinOdbcTest, KarvathConnectionStringReachesTheServer) {
    auto c = connect();
    const auto logins = server_->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, "Karvath#2026");
    EXPECT_EQ(logins[0].hostName, "PC01");
    EXPECT_EQ(logins[0].database, "master");
    EXPECT_NE(logins[0].serverName.find("127.0.0.1"), std::string::npos);
    EXPECT_TRUE(logins[0].accepted);
    EXPECT_EQ(c->currentCatalog(), "master");
}

// The expected order is the four system databases first, then the sample ones. Count forms return
// one nameless SQL_INTEGER column holding 8. List forms return one SQL_WVARCHAR column named
// exactly as the query spells it: NAME, Name or name.
TEST_F(StandinOdbcTest, DatabaseListsAndCounts) {
    const std::vector<std::string> names = {"master", "tempdb", "model", "msdb",
                                            "Shop",   "Odd",    "Light", "销售库"};
    struct Case {
        const char* sql;
        const char* column;
        bool count;
    };
    const Case cases[] = {
        {"SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES", "", true},
        {"SELECT NAME FROM MASTER.DBO.SYSDATABASES", "NAME", false},
        {"SELECT count(name) FROM master.dbo.sysdatabases", "", true},
        {"SELECT Name FROM Master..SysDatabases", "Name", false},
        {"select  name\n FROM\tsys.databases ;", "name", false},
        {"SELECT COUNT(*) FROM [master].[dbo].[sysdatabases]", "", true},
    };
    auto c = connect();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        const Result r = c->execute(k.sql);
        ASSERT_TRUE(r.ok) << r.messages();
        ASSERT_EQ(r.columns, std::vector<std::string>{k.column});
        if (k.count) {
            EXPECT_EQ(r.types[0], SQL_INTEGER);
            EXPECT_EQ(firstColumn(r), std::vector<std::string>{std::to_string(names.size())});
        } else {
            EXPECT_EQ(r.types[0], SQL_WVARCHAR);
            EXPECT_EQ(firstColumn(r), names);
        }
    }
}

// Each file's physical path comes from the state, so the paths need not share one form. Sizes are
// in 8192-byte pages.
TEST_F(StandinOdbcTest, MasterFilesInFileIdOrder) {
    auto c = connect();
    const Result r = c->execute(logFileQuery("Shop"));
    ASSERT_TRUE(r.ok) << r.messages();
    EXPECT_EQ(r.columns, (std::vector<std::string>{"database_id", "name", "CurrentLocation",
                                                   "state_desc", "size"}));
    EXPECT_EQ(r.types, (std::vector<SQLSMALLINT>{SQL_INTEGER, SQL_WVARCHAR, SQL_WVARCHAR,
                                                 SQL_WVARCHAR, SQL_INTEGER}));
    const Rows expected = {
        {"5", "Shop", "/var/opt/mssql/data/Shop.mdf", "ONLINE", "1024"},
        {"5", "Shop_log", "D:\\Data\\Shop_Log.LDF", "ONLINE", "10000"},
        {"5", "Shop_extra", "D:\\Data\\Shop_extra.ndf", "ONLINE", "256"},
    };
    EXPECT_EQ(r.rows, expected);
}

// An unknown database is not an error: the five columns are still described, and no rows are
// returned.
TEST_F(StandinOdbcTest, UnknownDatabaseHasNoFiles) {
    auto c = connect();
    const Result r = c->execute(logFileQuery("Nowhere"));
    ASSERT_TRUE(r.ok) << r.messages();
    EXPECT_EQ(r.columns.size(), 5u);
    EXPECT_TRUE(r.rows.empty());
}

// This is the cleanup sequence in the order it is sent. USE adds informational message 5701
// (database context changed). SHRINKFILE returns one status row plus message 2528 (DBCC
// completed). Under SIMPLE it brings the log from 10000 pages down to 64.
TEST_F(StandinOdbcTest, CleanupStatementsShrinkTheLogAndRestoreFullRecovery) {
    auto c = connect();
    const Result simple = c->execute("ALTER DATABASE Shop SET RECOVERY SIMPLE ");
    ASSERT_TRUE(simple.ok) << simple.messages();
    EXPECT_EQ(server_->recovery("Shop"), Recovery::Simple);

    const Result use = c->execute("USE Shop");
    ASSERT_TRUE(use.ok) << use.messages();
    EXPECT_TRUE(use.hasNative(5701));
    EXPECT_EQ(c->currentCatalog(), "Shop");

    const Result shrink = c->execute("DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)");
    ASSERT_TRUE(shrink.ok) << shrink.messages();
    EXPECT_EQ(shrink.columns,
              (std::vector<std::string>{"DbId", "FileId", "CurrentSize", "MinimumSize", "UsedPages",
                                        "EstimatedPages"}));
    EXPECT_EQ(shrink.rows, (Rows{{"5", "2", "64", "64", "64", "64"}}));
    EXPECT_TRUE(shrink.hasNative(2528)) << shrink.messages();
    EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), 64);

    const Result full = c->execute("ALTER DATABASE Shop SET RECOVERY FULL");
    ASSERT_TRUE(full.ok) << full.messages();
    EXPECT_EQ(server_->recovery("Shop"), Recovery::Full);

    const Result back =
        c->execute("SELECT recovery_model_desc FROM sys.databases WHERE name = N'Shop'");
    ASSERT_TRUE(back.ok) << back.messages();
    EXPECT_EQ(back.rows, (Rows{{"FULL"}}));
    EXPECT_EQ(c->execute(logFileQuery("Shop")).rows.at(1).at(4), "64");
}

// Each case resets Shop's log to 10000 pages with 3000 active, then shrinks it under one recovery
// model. Under FULL and BULK_LOGGED the shrink stops at the 3000 active pages. Only under SIMPLE
// does it reach 64.
TEST_F(StandinOdbcTest, ShrinkKeepsTheActiveLogOutsideSimpleRecovery) {
    struct Case {
        const char* recovery;
        Recovery model;
        const char* expectedPages;
    };
    const Case cases[] = {
        {"FULL", Recovery::Full, "3000"},
        {"BULK_LOGGED", Recovery::BulkLogged, "3000"},
        {"SIMPLE", Recovery::Simple, "64"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.recovery);
        server_->update([](State& s) {
            DbFile* log = s.findDatabase("Shop")->logFile();
            log->sizePages = 10000;
            log->activePages = 3000;
        });
        auto c = connect();
        ASSERT_TRUE(c->execute(std::string("ALTER DATABASE Shop SET RECOVERY ") + k.recovery).ok);
        EXPECT_EQ(server_->recovery("Shop"), k.model);
        ASSERT_TRUE(c->execute("USE Shop").ok);
        const Result r = c->execute("DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)");
        ASSERT_TRUE(r.ok) << r.messages();
        EXPECT_EQ(r.rows.at(0).at(2), k.expectedPages);
        EXPECT_EQ(std::to_string(*server_->fileSizePages("Shop", "Shop_log")), k.expectedPages);
    }
}

// SHRINKFILE looks up the file name only in the current database. From master it fails with 8985
// and leaves the log at 10000 pages.
TEST_F(StandinOdbcTest, ShrinkWorksOnTheCurrentDatabase) {
    auto c = connect();
    // Still in master: Shop's log is not found there.
    const Result wrongDb = c->execute("DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)");
    EXPECT_FALSE(wrongDb.ok);
    EXPECT_TRUE(wrongDb.hasNative(8985)) << wrongDb.messages();
    EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), 10000);

    // A log whose logical name is not "<db>_log" is not found either.
    ASSERT_TRUE(c->execute("USE Odd").ok);
    const Result odd = c->execute("DBCC SHRINKFILE (N'Odd_log' , 0, TRUNCATEONLY)");
    EXPECT_FALSE(odd.ok);
    ASSERT_FALSE(odd.diagnostics.empty());
    EXPECT_EQ(odd.diagnostics[0].nativeError, 8985);
    EXPECT_NE(odd.diagnostics[0].message.find(
                  "Could not locate file 'Odd_log' for database 'Odd' in sys.database_files."),
              std::string::npos)
        << odd.messages();
    // In the sample state, Odd's log is named Odd_Journal, so the shrink succeeds under that name.
    EXPECT_TRUE(c->execute("DBCC SHRINKFILE (N'Odd_Journal' , 0, TRUNCATEONLY)").ok);
}

// Each case needs one diagnostic that carries both the expected native number and the expected
// text. Other diagnostics may come with it.
TEST_F(StandinOdbcTest, UnknownDatabasesAndStatementsFailAsSqlServerDoes) {
    struct Case {
        const char* sql;
        long native;
        const char* text;
    };
    const Case cases[] = {
        {"USE Nowhere", 911,
         "Database 'Nowhere' does not exist. Make sure that the name is entered correctly."},
        {"ALTER DATABASE Nowhere SET RECOVERY SIMPLE ", 5011,
         "User does not have permission to alter database 'Nowhere', the database does not "
         "exist, or the database is not in a state that allows access checks."},
        {"DROP DATABASE Shop", 102, "Incorrect syntax near 'DROP'."},
        {"SELECT NAME FROM MASTER.DBO.SYSDATABASES ORDER BY NAME", 102,
         "Incorrect syntax near 'ORDER'."},
        {"ALTER DATABASE Shop SET RECOVERY PARTIAL", 102, "Incorrect syntax near 'PARTIAL'."},
        {"select name from sys.master_files where database_id=db_id(N'O'Brien');", 105,
         "Unclosed quotation mark after the character string ');'."},
        {"SELECT nome FROM sys.databases", 207, "Invalid column name 'nome'."},
        {"SELECT name FROM dbo.sysfiles", 208, "Invalid object name 'dbo.sysfiles'."},
    };
    auto c = connect();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        const Result r = c->execute(k.sql);
        EXPECT_FALSE(r.ok);
        bool found = false;
        for (const Diagnostic& d : r.diagnostics) {
            found =
                found || (d.nativeError == k.native && d.message.find(k.text) != std::string::npos);
        }
        EXPECT_TRUE(found) << r.messages();
    }
    // Nothing changed and the connection is still usable.
    EXPECT_EQ(server_->recovery("Shop"), Recovery::Full);
    EXPECT_TRUE(c->execute("SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES").ok);
}

// Keywords, brackets, tabs, a trailing ';', WITH NO_INFOMSGS, SET options and comments are all
// accepted. The shrink runs while Shop is BULK_LOGGED, so it keeps the 3000 active pages checked
// at the end.
TEST_F(StandinOdbcTest, KeywordCaseAndSpacingAreFree) {
    const char* statements[] = {
        "alter   database shop set recovery bulk_logged",
        "use\t[Shop];",
        "dbcc shrinkfile(n'SHOP_LOG',0,truncateonly) with no_infomsgs",
        "Alter Database [Shop] Set Recovery Full;",
        "SET TEXTSIZE 2147483647 SET QUOTED_IDENTIFIER ON",
        "/* listing */ SELECT name FROM master..sysdatabases -- all of them",
    };
    auto c = connect();
    for (const char* sql : statements) {
        const Result r = c->execute(sql);
        EXPECT_TRUE(r.ok) << sql << "\n" << r.messages();
    }
    EXPECT_EQ(server_->recovery("Shop"), Recovery::Full);
    EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), 3000);
}

// The name contains ']', a quote and a space. Inside N'' the quote is doubled; inside [] the ']'
// is doubled. The database gets a data file and a log named after it, and under SIMPLE its
// 500-page log shrinks to 64 pages.
TEST_F(StandinOdbcTest, QuotedNamesForUnusualDatabases) {
    const std::string name = "a]b'c d";
    server_->update([&](State& s) {
        Database& db = s.addDatabase(name);
        db.logFile()->sizePages = 500;
    });
    auto c = connect();
    const Result files = c->execute(logFileQuery("a]b''c d"));
    ASSERT_TRUE(files.ok) << files.messages();
    ASSERT_EQ(files.rows.size(), 2u);
    EXPECT_EQ(files.rows[1][1], name + "_log");

    ASSERT_TRUE(c->execute("ALTER DATABASE [a]]b'c d] SET RECOVERY SIMPLE ").ok);
    EXPECT_EQ(server_->recovery(name), Recovery::Simple);
    ASSERT_TRUE(c->execute("USE [a]]b'c d]").ok);
    EXPECT_EQ(c->currentCatalog(), name);
    const Result shrink = c->execute("DBCC SHRINKFILE (N'a]b''c d_log' , 0, TRUNCATEONLY)");
    ASSERT_TRUE(shrink.ok) << shrink.messages();
    EXPECT_EQ(server_->fileSizePages(name, name + "_log"), 64);
    ASSERT_TRUE(c->execute("ALTER DATABASE [a]]b'c d] SET RECOVERY FULL").ok);
    EXPECT_EQ(server_->recovery(name), Recovery::Full);
}

// 销售库 has a real log file in the data directory: 2048 pages written as a sparse file. It is sparse
// because the blocks allocated, counted in 512-byte units, cover less than the file's length.
TEST_F(StandinOdbcTest, ChineseDatabaseRoundTripsWithARealLogFile) {
    const std::string name = "销售库";
    const auto path = server_->physicalPath(name, name + "_log");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, data_.path() + "/销售库_log.ldf");
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2048 * kPageBytes);
    EXPECT_LT(st.st_blocks * 512, st.st_size);  // sparse

    auto c = connect();
    const Result files = c->execute(logFileQuery(name));
    ASSERT_TRUE(files.ok) << files.messages();
    ASSERT_EQ(files.rows.size(), 2u);
    EXPECT_EQ(files.rows[1], (std::vector<std::optional<std::string>>{"8", name + "_log", *path,
                                                                      "ONLINE", "2048"}));

    // The size follows the file on disk.
    ASSERT_EQ(::truncate(path->c_str(), 3000 * kPageBytes + 100), 0);
    // The size is read from the disk in whole pages, so 3000 pages plus 100 bytes reports as 3000.
    // The shrink that follows leaves the real file at 16 pages.
    EXPECT_EQ(c->execute(logFileQuery(name)).rows.at(1).at(4), "3000");

    ASSERT_TRUE(c->execute("ALTER DATABASE " + name + " SET RECOVERY SIMPLE ").ok);
    ASSERT_TRUE(c->execute("USE " + name).ok);
    EXPECT_EQ(c->currentCatalog(), name);
    const Result shrink = c->execute("DBCC SHRINKFILE (N'" + name + "_log' , 0, TRUNCATEONLY)");
    ASSERT_TRUE(shrink.ok) << shrink.messages();
    ASSERT_TRUE(c->execute("ALTER DATABASE " + name + " SET RECOVERY FULL").ok);
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16 * kPageBytes);
    EXPECT_EQ(server_->fileSizePages(name, name + "_log"), 16);
    EXPECT_EQ(server_->recovery(name), Recovery::Full);
}

// The same statements run over each TDS version: a count, a lookup of a non-ASCII name, an error,
// and a change of database.
TEST_F(StandinOdbcTest, EveryTdsVersionFreeTdsSpeaks) {
    for (const char* version : {"7.1", "7.2", "7.3", "7.4"}) {
        SCOPED_TRACE(version);
        auto c = connect(std::string("TDS_Version=") + version + ";");
        EXPECT_EQ(c->execute("SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES").rows,
                  (Rows{{"8"}}));
        const Result files = c->execute(logFileQuery("销售库"));
        EXPECT_EQ(files.rows.size(), 2u) << files.messages();
        const Result err = c->execute("USE Nowhere");
        EXPECT_TRUE(err.hasNative(911)) << err.messages();
        EXPECT_TRUE(c->execute("USE Shop").ok);
        EXPECT_EQ(c->currentCatalog(), "Shop");
    }
}

// The 1000 added databases plus the 8 sample ones give 1008 rows. A 512-byte packet size forces
// both that answer and the 20000-space statement across many packets. The recorded text shows the
// statement reassembled exactly.
TEST(StandinPackets, LargeAnswersAndLongTextsSpanManyPackets) {
    TempDir dsn;
    TempDir data;
    State state = sampleState(data.path());
    for (int i = 0; i < 1000; ++i) state.addDatabase("Database_number_" + std::to_string(i));
    ServerOptions options;
    options.packetSize = 512;  // the client follows the size the server answers
    Server server(std::move(state), options);
    const int port = server.start();
    ASSERT_NE(port, 0);
    auto c = std::make_unique<OdbcConnection>();
    ASSERT_TRUE(c->connect(karvathConnectionString(dsn.path(), port, kUser, kPassword)));
    const Result names = c->execute("SELECT NAME FROM MASTER.DBO.SYSDATABASES");
    ASSERT_TRUE(names.ok) << names.messages();
    ASSERT_EQ(names.rows.size(), 1008u);
    EXPECT_EQ(names.rows.back()[0], "Database_number_999");

    // A statement far longer than a packet.
    const std::string padding(20000, ' ');
    const std::string longSql = "SELECT count(name)" + padding + "FROM master.dbo.sysdatabases";
    const Result padded = c->execute(longSql);
    ASSERT_TRUE(padded.ok) << padded.messages();
    EXPECT_EQ(padded.rows, (Rows{{"1008"}}));
    EXPECT_EQ(server.statementTexts().back(), longSql);
}

// The value of a named column in the first row; "<none>" without such a row or column.
std::optional<std::string> field(const Result& r, const std::string& column) {
    for (std::size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i] == column) return r.rows.empty() ? "<none>" : r.rows[0].at(i);
    return "<none>";
}

// The shape of Karvath's guard query, for one database.
std::string guardQuery(const std::string& name) {
    // The name is inserted three times without escaping. The SELECT * part returns sys.databases'
    // columns, followed by the two subquery counts named karvath_mirrored and
    // karvath_log_shipping_primary.
    return "SELECT *, (SELECT count(mirroring_guid) FROM sys.database_mirroring WHERE "
           "database_id = db_id(N'" +
           name +
           "')) AS karvath_mirrored, (SELECT count(*) FROM "
           "msdb.dbo.log_shipping_primary_databases WHERE primary_database = N'" +
           name + "') AS karvath_log_shipping_primary FROM sys.databases WHERE name = N'" + name +
           "'";
}

// Odd is made offline, read-only, mirrored, in an availability group, a log shipping primary and a
// snapshot of database 5, all at once. Shop keeps its defaults, so its source_database_id and
// replica_id are NULL. For an unknown name the query succeeds and returns no rows.
TEST_F(StandinOdbcTest, DatabaseStateMirroringAndLogShippingInOneQuery) {
    server_->update([](State& s) {
        Database& odd = *s.findDatabase("Odd");
        odd.stateDesc = "OFFLINE";
        odd.readOnly = true;
        odd.mirroringGuid = "2F1D6C3B-7A44-4E2B-8D0C-6A1B5E9C0DAD";
        odd.replicaId = "8C5E3A42-0B6D-4F6A-9B1E-4B61A1C0FFEE";
        odd.logShippingPrimary = true;
        odd.sourceDatabaseId = 5;
    });
    auto c = connect();
    const Result plain = c->execute(guardQuery("Shop"));
    ASSERT_TRUE(plain.ok) << plain.messages();
    ASSERT_EQ(plain.rows.size(), 1u);
    const std::vector<std::pair<std::string, std::optional<std::string>>> shop = {
        {"name", "Shop"},
        {"state_desc", "ONLINE"},
        {"is_read_only", "0"},
        {"source_database_id", std::nullopt},
        {"replica_id", std::nullopt},
        {"recovery_model_desc", "FULL"},
        {"log_reuse_wait_desc", "NOTHING"},
        {"karvath_mirrored", "0"},
        {"karvath_log_shipping_primary", "0"}};
    for (const auto& [column, value] : shop) EXPECT_EQ(field(plain, column), value) << column;

    const Result odd = c->execute(guardQuery("Odd"));
    ASSERT_TRUE(odd.ok) << odd.messages();
    const std::vector<std::pair<std::string, std::optional<std::string>>> guarded = {
        {"state_desc", "OFFLINE"},   {"is_read_only", "1"},
        {"source_database_id", "5"}, {"replica_id", "8C5E3A42-0B6D-4F6A-9B1E-4B61A1C0FFEE"},
        {"karvath_mirrored", "1"},   {"karvath_log_shipping_primary", "1"}};
    for (const auto& [column, value] : guarded) EXPECT_EQ(field(odd, column), value) << column;

    const Result none = c->execute(guardQuery("Nope"));
    ASSERT_TRUE(none.ok) << none.messages();
    EXPECT_TRUE(none.rows.empty());
}

// The name comparison ignores case: N'light' finds Light. Database id 6 is Odd in the sample
// state. The last case combines conditions that no row meets, so the count is 0.
TEST_F(StandinOdbcTest, SysDatabasesColumnsAreSelectedByName) {
    server_->update([](State& s) { s.findDatabase("Light")->logReuseWait = "ACTIVE_TRANSACTION"; });
    auto c = connect();
    const struct {
        const char* sql;
        Rows rows;
    } cases[] = {
        {"SELECT recovery_model_desc FROM sys.databases WHERE name = N'Light'", {{"SIMPLE"}}},
        {"SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'light'",
         {{"ACTIVE_TRANSACTION"}}},
        {"SELECT name, state_desc FROM sys.databases WHERE database_id = 6 AND state_desc = "
         "N'ONLINE'",
         {{"Odd", "ONLINE"}}},
        {"SELECT count(*) FROM sys.databases WHERE name = N'Shop' AND database_id = 6", {{"0"}}},
    };
    for (const auto& k : cases) {
        const Result r = c->execute(k.sql);
        ASSERT_TRUE(r.ok) << k.sql << r.messages();
        EXPECT_EQ(r.rows, k.rows) << k.sql;
    }
    // An unknown column fails with 207. A subquery nested inside another subquery fails with 102.
    EXPECT_TRUE(c->execute("SELECT nope FROM sys.databases").hasNative(207));
    // A subquery inside a subquery is more than the stand-in models.
    EXPECT_TRUE(c->execute("SELECT (SELECT (SELECT count(*) FROM sys.databases) AS a FROM "
                           "sys.databases) AS b FROM sys.databases")
                    .hasNative(102));
}

// The volume figures are set for the whole state, and Shop overrides the available bytes only. The
// filter mf.type = 1 keeps log files, so the query returns one row per log file across all
// databases.
TEST_F(StandinOdbcTest, VolumeStatsOfEveryLogFileAppliedOverTheFiles) {
    server_->update([](State& s) {
        s.volumeAvailableBytes = 5000000000;
        s.volumeTotalBytes = 9000000000;
        s.findDatabase("Shop")->volumeAvailableBytes = 123;
    });
    auto c = connect();
    const char* query =
        "SELECT mf.database_id, vs.available_bytes, vs.total_bytes FROM sys.master_files AS mf "
        "CROSS APPLY sys.dm_os_volume_stats(mf.database_id, mf.file_id) AS vs WHERE mf.type = 1;";
    const Result r = c->execute(query);
    ASSERT_TRUE(r.ok) << r.messages();
    EXPECT_EQ(r.columns,
              (std::vector<std::string>{"database_id", "available_bytes", "total_bytes"}));
    EXPECT_EQ(r.types, (std::vector<SQLSMALLINT>{SQL_INTEGER, SQL_BIGINT, SQL_BIGINT}));
    // One row per log file, whatever the database.
    std::size_t logs = 0;
    // The expected row count is taken from the server's own snapshot, so it holds even if the
    // sample state gains or loses log files.
    for (const Database& d : server_->snapshot().databases)
        for (const DbFile& f : d.files) logs += f.type == FileType::Log;
    ASSERT_EQ(r.rows.size(), logs);
    const std::string shopId = std::to_string(server_->snapshot().findDatabase("Shop")->id);
    for (const auto& row : r.rows) {
        EXPECT_EQ(row[1], row[0] == shopId ? "123" : "5000000000") << *row[0];
        EXPECT_EQ(row[2], "9000000000");
    }
    // Spelled without aliases and with the mount point, the same function.
    const Result bare = c->execute(
        "SELECT volume_mount_point, file_id FROM sys.master_files CROSS APPLY "
        "sys.dm_os_volume_stats(database_id, file_id) WHERE master_files.database_id = 1");
    // Database 1 is master. Its two files, ids 1 and 2, both report the mount point D:\.
    ASSERT_TRUE(bare.ok) << bare.messages();
    EXPECT_EQ(bare.rows, (Rows{{"D:\\", "1"}, {"D:\\", "2"}}));
    // The errors follow SQL Server's: an unknown column under the alias gives 207, an unknown
    // alias prefix gives 4104, and an unknown function gives 208.
    EXPECT_TRUE(c->execute("SELECT vs.nope FROM sys.master_files AS mf CROSS APPLY "
                           "sys.dm_os_volume_stats(mf.database_id, mf.file_id) AS vs")
                    .hasNative(207));
    EXPECT_TRUE(c->execute("SELECT mf.name FROM sys.master_files AS mf CROSS APPLY "
                           "sys.dm_os_volume_stats(x.database_id, mf.file_id) AS vs")
                    .hasNative(4104));
    EXPECT_TRUE(c->execute("SELECT mf.name FROM sys.master_files AS mf CROSS APPLY "
                           "sys.dm_os_nothing(mf.database_id, mf.file_id) AS vs")
                    .hasNative(208));
    // A login without VIEW SERVER STATE is refused the function.
    server_->addStatementFault(
        {StatementFault::Action::PermissionError, "dm_os_volume_stats", false, 0, 300, "", 0});
    // A PermissionError fault carrying 300 on the function name turns the same query into error
    // 300.
    EXPECT_TRUE(c->execute(query).hasNative(300));
}

// logBackups is the count that a type = 'L' query on backupset returns for that database. Without
// the msdb prefix the name resolves in master and fails with 208.
TEST_F(StandinOdbcTest, MsdbCountsLogBackupsPerDatabase) {
    server_->update([](State& s) { s.findDatabase("Shop")->logBackups = 3; });
    auto c = connect();
    const auto count = [&](const std::string& name) {
        const Result r = c->execute(
            "SELECT count(*) FROM msdb.dbo.backupset WHERE database_name "
            "= N'" +
            name + "' AND type = 'L'");
        EXPECT_TRUE(r.ok) << r.messages();
        return r.rows.empty() ? std::string("<none>") : r.rows[0][0].value_or("<NULL>");
    };
    EXPECT_EQ(count("Shop"), "3");
    EXPECT_EQ(count("Odd"), "0");
    EXPECT_TRUE(c->execute("SELECT count(*) FROM dbo.backupset").hasNative(208));  // in master
}

// There is one row per database, and Shop is the fifth. Log Size (MB) is pages×8192/1048576, so
// 10000 pages give 78.125. Log Space Used (%) is active pages over size, so 3000/10000 gives 30.
TEST_F(StandinOdbcTest, SqlPerfLogSpace) {
    auto c = connect();
    const Result r = c->execute("DBCC SQLPERF(LOGSPACE)");
    ASSERT_TRUE(r.ok) << r.messages();
    EXPECT_EQ(r.columns, (std::vector<std::string>{"Database Name", "Log Size (MB)",
                                                   "Log Space Used (%)", "Status"}));
    EXPECT_EQ(r.types, (std::vector<SQLSMALLINT>{SQL_WVARCHAR, SQL_REAL, SQL_REAL, SQL_INTEGER}));
    ASSERT_EQ(r.rows.size(), 8u);
    EXPECT_EQ(r.rows[4][0], "Shop");
    EXPECT_EQ(std::stod(r.rows[4][1].value()), 10000 * 8192.0 / 1048576);  // 78.125
    EXPECT_EQ(std::stod(r.rows[4][2].value()), 30.0);                      // 3000 of 10000 pages
    EXPECT_TRUE(r.hasNative(2528));
}

// Each case resets Odd to a plain Database built from only its id, name, Full recovery and files.
// It then applies one condition that must block the switch to SIMPLE with the listed error, and
// recovery stays Full.
TEST_F(StandinOdbcTest, RecoveryCannotChangeWhereSqlServerRefusesIt) {
    const struct {
        const char* label;
        std::function<void(Database&)> set;
        long error;
    } cases[] = {
        {"offline", [](Database& d) { d.stateDesc = "OFFLINE"; }, 942},
        {"read-only", [](Database& d) { d.readOnly = true; }, 5004},
        {"snapshot", [](Database& d) { d.sourceDatabaseId = 5; }, 5093},
        {"availability group", [](Database& d) { d.replicaId = "8C5E3A42"; }, 1468},
        {"mirrored", [](Database& d) { d.mirroringGuid = "2F1D6C3B"; }, 1468},
    };
    auto c = connect();
    for (const auto& k : cases) {
        server_->update([&](State& s) {
            Database& odd = *s.findDatabase("Odd");
            // Rebuilding Odd discards any condition left over from the previous case.
            odd = Database{odd.id, odd.name, Recovery::Full, odd.files};
            k.set(odd);
        });
        const Result r = c->execute("ALTER DATABASE Odd SET RECOVERY SIMPLE");
        EXPECT_FALSE(r.ok) << k.label;
        EXPECT_TRUE(r.hasNative(k.error)) << k.label << r.messages();
        EXPECT_EQ(server_->recovery("Odd"), Recovery::Full) << k.label;
    }
    // A log shipping primary switches silently: that is what breaks log shipping.
    server_->update([](State& s) {
        Database& odd = *s.findDatabase("Odd");
        odd = Database{odd.id, odd.name, Recovery::Full, odd.files};
        odd.logShippingPrimary = true;
    });
    // Only the log shipping flag is set here, and the switch to SIMPLE goes through.
    EXPECT_TRUE(c->execute("ALTER DATABASE Odd SET RECOVERY SIMPLE").ok);
}

// Each case starts Shop at FULL with 10000 pages, 3000 of them active, and a given reuse wait.
// NOTHING and LOG_BACKUP shrink to 64 pages and end with the wait NOTHING. ACTIVE_TRANSACTION and
// REPLICATION keep 3000 pages and their wait.
TEST_F(StandinOdbcTest, ALogHeldByItsReuseWaitKeepsItsActivePart) {
    const struct {
        const char* wait;
        std::int64_t after;  // pages
        const char* waitAfter;
    } cases[] = {
        {"NOTHING", 64, "NOTHING"},
        {"LOG_BACKUP", 64, "NOTHING"},  // the switch to SIMPLE truncates
        {"ACTIVE_TRANSACTION", 3000, "ACTIVE_TRANSACTION"},
        {"REPLICATION", 3000, "REPLICATION"},
    };
    auto c = connect();
    for (const auto& k : cases) {
        server_->update([&](State& s) {
            Database& shop = *s.findDatabase("Shop");
            shop.logReuseWait = k.wait;
            shop.recovery = Recovery::Full;
            shop.logFile()->sizePages = 10000;
            shop.logFile()->activePages = 3000;
        });
        // The final "USE master" returns the connection to master, so the next case starts where
        // the first one did.
        for (const char* sql : {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                                "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                                "ALTER DATABASE Shop SET RECOVERY FULL", "USE master"})
            ASSERT_TRUE(c->execute(sql).ok) << k.wait << sql;
        EXPECT_EQ(server_->fileSizePages("Shop", "Shop_log"), k.after) << k.wait;
        EXPECT_EQ(server_->snapshot().findDatabase("Shop")->logReuseWait, k.waitAfter) << k.wait;
    }
}

TEST_F(StandinOdbcTest, RecordsKeepTheOrderOfArrival) {
    auto c = connect();
    const std::vector<std::string> sent = {"SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES",
                                           "USE msdb", "nonsense here", logFileQuery("销售库")};
    // A statement that fails, like "nonsense here", is still recorded in the order it arrived.
    for (const std::string& sql : sent) c->execute(sql);
    std::vector<std::string> received;
    for (const StatementRecord& r : server_->statements()) {
        if (r.sql.rfind("SET ", 0) != 0) received.push_back(r.sql);  // driver's own settings
    }
    EXPECT_EQ(received, sent);
    // clearRecords empties both the statement and the login records.
    server_->clearRecords();
    EXPECT_TRUE(server_->statements().empty());
    EXPECT_TRUE(server_->logins().empty());
}

}  // namespace
}  // namespace karvath::standin::test
