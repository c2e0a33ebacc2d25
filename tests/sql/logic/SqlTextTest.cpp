/*
 * Pins the exact SQL text behind the log-size lookup and the cleanup. The file query embeds the
 * database name as an N'' literal with single quotes doubled. An identifier stays bare only when
 * plain; otherwise it is bracketed with each ] doubled. The cleanup is four fixed statements that
 * use both rules. The cases run quotes, brackets, reserved words, multibyte names and an appended
 * statement through each builder and compare the results with literal strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSession.h"
#include "check/CleanupText.h"
#include "sql/SqlText.h"

namespace {

TEST(SqlText, FileQueryQuotesTheNameAsALiteral) {
    EXPECT_EQ(logFileQuery("Shop"),
              "select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
              "sys.master_files where database_id=db_id(N'Shop');");
    // The fake session builds its file query the same way, so scripted answers keyed on that text
    // match what the real code asks for.
    EXPECT_EQ(logFileQuery("O'Brien"), FakeSession::fileQuery("O'Brien"));
    EXPECT_NE(logFileQuery("O'Brien").find("db_id(N'O''Brien');"), std::string::npos);
    // The quote after x is doubled, so everything up to the final quote stays inside one literal
    // instead of ending it and starting a DROP statement.
    EXPECT_NE(logFileQuery("x'); DROP DATABASE y--").find("N'x''); DROP DATABASE y--');"),
              std::string::npos);
    EXPECT_EQ(logFileQuery("销售库"), FakeSession::fileQuery("销售库"));
}

struct IdentifierCase {
    std::string name;
    std::string identifier;
};

class SqlIdentifier : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(SqlIdentifier, KeepsPlainNamesAndBracketsTheRest) {
    EXPECT_EQ(sqlIdentifier(GetParam().name), GetParam().identifier);
    // isPlainIdentifier must agree with sqlIdentifier: a name counts as plain exactly when it
    // comes back without brackets.
    EXPECT_EQ(isPlainIdentifier(GetParam().name), GetParam().identifier == GetParam().name);
}

// Plain names start with a letter or underscore and may go on with digits, @, # or $. A leading
// digit, @, # or $, a space, hyphen, quote, reserved word in any case (but not selection),
// multibyte text or an empty name gets brackets. Inside brackets each ] is doubled, so "]]"
// becomes "[", then four ], then "]".
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlIdentifier,
    ::testing::Values(
        IdentifierCase{"Shop", "Shop"}, IdentifierCase{"shop_2021", "shop_2021"},
        IdentifierCase{"_x", "_x"}, IdentifierCase{"a@b#c$d", "a@b#c$d"},
        IdentifierCase{"ReportServer$SQL2019", "ReportServer$SQL2019"},
        IdentifierCase{"2021data", "[2021data]"}, IdentifierCase{"@db", "[@db]"},
        IdentifierCase{"#tmp", "[#tmp]"}, IdentifierCase{"$x", "[$x]"},
        IdentifierCase{"my db", "[my db]"}, IdentifierCase{"a-b", "[a-b]"},
        IdentifierCase{"O'Brien", "[O'Brien]"},
        IdentifierCase{"a]b; DROP DATABASE x--", "[a]]b; DROP DATABASE x--]"},
        IdentifierCase{"]]", "[]]]]]"}, IdentifierCase{"select", "[select]"},
        IdentifierCase{"SELECT", "[SELECT]"}, IdentifierCase{"Database", "[Database]"},
        IdentifierCase{"user", "[user]"}, IdentifierCase{"Full", "[Full]"},
        IdentifierCase{"selection", "selection"}, IdentifierCase{"销售库", "[销售库]"},
        // 乚 (81 5D) ends in the byte of "]": the character is kept whole, not doubled.
        IdentifierCase{"\x81\x5D", "[\x81\x5D]"}, IdentifierCase{"a]\x81\x5D", "[a]]\x81\x5D]"},
        IdentifierCase{"", "[]"}));

// Only the single quote is doubled; ] needs nothing inside a literal, and multibyte text passes
// through unchanged.
TEST(SqlText, LiteralBodyDoublesQuoteCharacters) {
    EXPECT_EQ(sqlLiteralBody("O'Brien"), "O''Brien");
    EXPECT_EQ(sqlLiteralBody("''"), "''''");
    EXPECT_EQ(sqlLiteralBody("a]b"), "a]b");
    EXPECT_EQ(sqlLiteralBody("销售库"), "销售库");
}

struct StatementCase {
    std::string database;
    std::vector<std::string> statements;
};

class CleanupStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(CleanupStatements, AreTheFourInOrder) {
    EXPECT_EQ(cleanupStatements(GetParam().database), GetParam().statements);
}

// The target of ALTER and USE follows the bracket rule, and the shrink's file name, the database
// name plus _log, follows the literal rule. The appended-statement case shows both: ] is doubled
// in brackets but left single in the literal. Each case here ends by setting FULL.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupStatements,
    ::testing::Values(
        StatementCase{"Shop",
                      {"ALTER DATABASE Shop SET RECOVERY SIMPLE ", "USE Shop",
                       "DBCC SHRINKFILE (N'Shop_log' , 0, TRUNCATEONLY)",
                       "ALTER DATABASE Shop SET RECOVERY FULL"}},
        StatementCase{"O'Brien",
                      {"ALTER DATABASE [O'Brien] SET RECOVERY SIMPLE ", "USE [O'Brien]",
                       "DBCC SHRINKFILE (N'O''Brien_log' , 0, TRUNCATEONLY)",
                       "ALTER DATABASE [O'Brien] SET RECOVERY FULL"}},
        StatementCase{"a]b; DROP DATABASE x--",
                      {"ALTER DATABASE [a]]b; DROP DATABASE x--] SET RECOVERY SIMPLE ",
                       "USE [a]]b; DROP DATABASE x--]",
                       "DBCC SHRINKFILE (N'a]b; DROP DATABASE x--_log' , 0, TRUNCATEONLY)",
                       "ALTER DATABASE [a]]b; DROP DATABASE x--] SET RECOVERY FULL"}},
        StatementCase{"销售库",
                      {"ALTER DATABASE [销售库] SET RECOVERY SIMPLE ", "USE [销售库]",
                       "DBCC SHRINKFILE (N'销售库_log' , 0, TRUNCATEONLY)",
                       "ALTER DATABASE [销售库] SET RECOVERY FULL"}},
        StatementCase{"select",
                      {"ALTER DATABASE [select] SET RECOVERY SIMPLE ", "USE [select]",
                       "DBCC SHRINKFILE (N'select_log' , 0, TRUNCATEONLY)",
                       "ALTER DATABASE [select] SET RECOVERY FULL"}}));

}  // namespace
