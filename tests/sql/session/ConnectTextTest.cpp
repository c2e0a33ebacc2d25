/*
 * Checks the ODBC connection string and the DSN file text that buildConnectText derives from a DSN
 * path, server, login, password, database and workstation name. Each Case row is passed to
 * buildConnectText in that argument order, and both returned strings are compared with fixed
 * expected text. Every row also asserts that the DSN text holds neither the PWD keyword nor the
 * password itself. The rows cover empty values, GBK bytes and the bracing rule for values holding
 * ';', a leading '{' or blanks at either end. A last test runs the narrow connection string
 * through withDsnPath with a UTF-16 path that GBK cannot hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql/OdbcSession.h"

namespace {

// One parameter row: name becomes the instance's suffix; the six inputs are in buildConnectText's
// argument order, followed by the two expected outputs.
struct Case {
    const char* name;
    std::string dsnPath, server, login, password, database, workstation;
    std::string connectionString;
    std::string dsnContent;
};

// Holds no state; it exists only so TEST_P can receive a Case through GetParam.
class ConnectTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectTextTest, BuildsStringAndDsnContent) {
    const Case& c = GetParam();
    const ConnectText t =
        buildConnectText(c.dsnPath, c.server, c.login, c.password, c.database, c.workstation);
    // Worked bracing example from the table: the password {x}y starts with '{', so it is wrapped
    // in braces and its one '}' is doubled, giving PWD={{x}}y}; a}b{c neither starts with '{' nor
    // holds ';', so it stays bare.
    EXPECT_EQ(t.connectionString, c.connectionString);
    EXPECT_EQ(t.dsnContent, c.dsnContent);
    // Checked for every row, including rows whose password is empty and rows where the connection
    // string does carry PWD.
    EXPECT_EQ(t.dsnContent.find("PWD"), std::string::npos);
    // Guarded because find of an empty string returns 0, which would fail every row that has an
    // empty password.
    if (!c.password.empty()) {
        EXPECT_EQ(t.dsnContent.find(c.password), std::string::npos) << "password in the DSN file";
    }
}

// In every expected pair the connection string starts with ODBC;FILEDSN= and the path, then
// DRIVER=SQL Server, and ends each pair with ';'. The DSN text starts with an [ODBC] line, ends
// each line with CRLF, and never holds FILEDSN or PWD. SERVER is kept even when empty, but an
// empty login, password, database or workstation drops its keyword from both strings.
const Case kCases[] = {
    {"AllParts", "C:\\Temp\\~sqlsrv.dsn", "10.0.0.5", "sa", "pw!9", "master", "PC01",
     "ODBC;FILEDSN=C:\\Temp\\~sqlsrv.dsn;DRIVER=SQL Server;SERVER=10.0.0.5;UID=sa;PWD=pw!9;"
     "DATABASE=master;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL "
     "Server\r\nSERVER=10.0.0.5\r\nUID=sa\r\nDATABASE=master\r\nWSID=PC01\r\n"},
    {"EmptyServerKeepsKeyword", "/tmp/~sqlsrv.dsn", "", "sa", "x", "master", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=;UID=sa;PWD=x;DATABASE=master;"
     "WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=\r\nUID=sa\r\nDATABASE=master\r\nWSID=PC01\r\n"},
    {"EmptyLoginLeavesUidOut", "/tmp/~sqlsrv.dsn", "db1", "", "x", "master", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;PWD=x;DATABASE=master;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nDATABASE=master\r\nWSID=PC01\r\n"},
    {"EmptyPasswordLeavesPwdOut", "/tmp/~sqlsrv.dsn", "db1", "sa", "", "master", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;DATABASE=master;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\nWSID=PC01\r\n"},
    {"NoComputerNameNoWsid", "/tmp/~sqlsrv.dsn", "db1", "sa", "x", "master", "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD=x;DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\n"},
    {"EmptyDatabaseLeftOut", "/tmp/~sqlsrv.dsn", "db1", "sa", "x", "", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD=x;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nWSID=PC01\r\n"},
    {"OnlyServer", "~sqlsrv.dsn", "127.0.0.1,1433", "", "", "", "",
     "ODBC;FILEDSN=~sqlsrv.dsn;DRIVER=SQL Server;SERVER=127.0.0.1,1433;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=127.0.0.1,1433\r\n"},
    // GBK bytes pass through untouched.
    {"GbkTexts", "/tmp/~sqlsrv.dsn", "服务器", "销售员", "口令9", "销售库", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=服务器;UID=销售员;PWD=口令9;"
     "DATABASE=销售库;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL "
     "Server\r\nSERVER=服务器\r\nUID=销售员\r\nDATABASE=销售库\r\nWSID=PC01\r\n"},
    // Values that could not stand bare are braced, "}" doubled inside; the
    // others in the same string stay as they are. One rule for every driver.
    {"PasswordWithSemicolon", "/tmp/~sqlsrv.dsn", "db1", "sa", "ab;cd", "master", "PC01",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD={ab;cd};"
     "DATABASE=master;WSID=PC01;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\nWSID=PC01\r\n"},
    {"PasswordStartingWithBrace", "/tmp/~sqlsrv.dsn", "db1", "sa", "{x}y", "master", "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD={{x}}y};"
     "DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\n"},
    {"BlanksAndBracesInEveryValue", "/tmp/a;b/~sqlsrv.dsn", " db1", "{s}a", " pw} ", "m;{db}",
     "PC ",
     "ODBC;FILEDSN={/tmp/a;b/~sqlsrv.dsn};DRIVER=SQL Server;SERVER={ db1};UID={{s}}a};"
     "PWD={ pw}} };DATABASE={m;{db}}};WSID={PC };",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER={ db1}\r\nUID={{s}}a}\r\nDATABASE={m;{db}}}\r\n"
     "WSID={PC }\r\n"},
    {"TabsAtEitherEndAreBlanks", "/tmp/~sqlsrv.dsn", "db1", "\tsa", "pw\t", "master", "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID={\tsa};PWD={pw\t};"
     "DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID={\tsa}\r\nDATABASE=master\r\n"},
    // A "}" or "{" that neither starts the value nor comes with a ";" needs no
    // braces; blanks inside a value need none either.
    {"BracesAloneStayBare", "/tmp/~sqlsrv.dsn", "db}1", "s}a", "a}b{c", "m{db}", "P C",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db}1;UID=s}a;PWD=a}b{c;"
     "DATABASE=m{db};WSID=P C;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db}1\r\nUID=s}a\r\nDATABASE=m{db}\r\nWSID=P C\r\n"},
    {"ClosingBraceFirst", "/tmp/~sqlsrv.dsn", "db1", "sa", "}", "master", "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD=};DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\n"},
    // 亇 is 0x81 0x7D in GBK: its second byte is not a brace.
    {"GbkTrailByteIsNoBrace", "/tmp/~sqlsrv.dsn", "db1", "sa", "\x81\x7D", "master", "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD=\x81\x7D;"
     "DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\n"},
    {"GbkTrailByteInBracesIsNotDoubled", "/tmp/~sqlsrv.dsn", "db1", "sa", ";\x81\x7D}", "master",
     "",
     "ODBC;FILEDSN=/tmp/~sqlsrv.dsn;DRIVER=SQL Server;SERVER=db1;UID=sa;PWD={;\x81\x7D}}};"
     "DATABASE=master;",
     "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=db1\r\nUID=sa\r\nDATABASE=master\r\n"},
};

// Names each instance after Case::name, so a failure reports the row, for example
// Cases/ConnectTextTest.BuildsStringAndDsnContent/PasswordWithSemicolon.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The DSN file's path goes in as a file name, never through GBK, which has no
// "ö" and no Hangul; the GBK texts around it arrive as they were.
TEST(WithDsnPath, ThePathKeepsEveryCharacterAndTheTextsFollowIt) {
    // The DSN path is left empty here because withDsnPath puts it in: the expected result carries
    // the path that withDsnPath is given, in the FILEDSN slot.
    const ConnectText t = buildConnectText("", "db1", "销售员", "x", "master", "PC01");
    // The expected value is a UTF-16 literal, so the GBK bytes of the login must come out as the
    // characters they encode and not as single bytes widened one by one.
    EXPECT_EQ(withDsnPath(t.connectionString, u"C:\\Users\\Jörg\\한글\\Ж\\~sqlsrv.dsn"),
              u"ODBC;FILEDSN=C:\\Users\\Jörg\\한글\\Ж\\~sqlsrv.dsn;DRIVER=SQL Server;"
              u"SERVER=db1;UID=销售员;PWD=x;DATABASE=master;WSID=PC01;");
    // A path that cannot stand bare is braced as any value is.
    EXPECT_EQ(withDsnPath(t.connectionString, u"C:\\a;한\\~sqlsrv.dsn"),
              u"ODBC;FILEDSN={C:\\a;한\\~sqlsrv.dsn};DRIVER=SQL Server;"
              u"SERVER=db1;UID=销售员;PWD=x;DATABASE=master;WSID=PC01;");
}

}  // namespace
