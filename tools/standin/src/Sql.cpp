/*
 * Answers a small subset of T-SQL against a catalogue held in memory. tokenize splits a batch into
 * words, numbers, quoted texts and symbols. Parser turns the tokens into Statement values, and
 * Executor answers each statement by writing TDS tokens through a TokenWriter while it reads and
 * changes the shared State and Session. runBatch joins these steps. An unclosed quote or a syntax
 * error becomes error 105 or 102 with an error DONE, and nothing runs. Otherwise the statements
 * run in order, and every DONE except the last is marked as followed by more. statementCount,
 * refuseBatch and denyBatch reuse the tokenizer or the writer to count statements or to write a
 * fixed refusal.
 */
#include "Sql.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_map>

#include "Catalogue.h"
#include "Text.h"

namespace karvath::standin {

namespace {

using Kind = SqlToken::Kind;
using tds::Column;
using tds::ColumnType;
using tds::Value;

// Only the six ASCII whitespace characters separate tokens; bytes of 0x80 and above are never
// spaces here and go to isWordStart instead.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A word may begin with a letter, underscore, @ or #, so variables and temp names each become one
// token. Every byte of 0x80 and above counts, so each byte of a UTF-8 multibyte character joins
// the word.
bool isWordStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@' || c == '#' ||
           u >= 0x80;  // letters of other scripts, e.g. 销售库
}
// Digits and $ may continue a word but not start one, so 1abc splits into Number "1" and Word
// "abc".
bool isWordChar(char c) { return isWordStart(c) || isDigit(c) || c == '$'; }

// Reads a quoted run starting after the opening mark; a doubled closing mark stands for one.
// Returns false when the run never closes.
bool readQuoted(std::string_view sql, std::size_t& i, char close, std::string& out) {
    while (i < sql.size()) {
        const char c = sql[i++];
        if (c == close) {
            // A doubled mark is an escape only when its second copy is present; a lone mark at the
            // very end of the input still closes the run.
            if (i < sql.size() && sql[i] == close) {
                out += close;
                ++i;
                continue;
            }
            return true;
        }
        out += c;
    }
    return false;
}

}  // namespace

// Scans left to right and picks each token by its first character; whitespace and comments produce
// no tokens. The list always ends with one End token, which Parser uses as a sentinel. On an
// unclosed quote the scan stops, unclosed holds the text read so far, and the tokens before it are
// kept.
TokenizeResult tokenize(std::string_view sql) {
    TokenizeResult r;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'') {
            // Skips the N and the quote. This branch comes before the word branch, so N' starts an
            // NString rather than the word N.
            i += 2;
            SqlToken t{Kind::NString, {}};
            if (!readQuoted(sql, i, '\'', t.text)) {
                r.unclosed = t.text;
                break;
            }
            r.tokens.push_back(std::move(t));
        } else if (c == '\'' || c == '[' || c == '"') {
            ++i;
            // Single quotes make a String; brackets and double quotes make a Quoted identifier.
            // Brackets close with ], the others with themselves, e.g. [my db] gives Quoted "my
            // db".
            SqlToken t{c == '\'' ? Kind::String : Kind::Quoted, {}};
            if (!readQuoted(sql, i, c == '[' ? ']' : c, t.text)) {
                r.unclosed = t.text;
                break;
            }
            r.tokens.push_back(std::move(t));
        } else if (isDigit(c)) {
            // A number is a run of digits and dots with no sign or exponent. A leading minus
            // arrives as a separate Symbol, which operand() folds back in.
            const std::size_t start = i;
            while (i < sql.size() && (isDigit(sql[i]) || sql[i] == '.')) ++i;
            r.tokens.push_back({Kind::Number, std::string(sql.substr(start, i - start))});
        } else if (isWordStart(c)) {
            const std::size_t start = i;
            while (i < sql.size() && isWordChar(sql[i])) ++i;
            r.tokens.push_back({Kind::Word, std::string(sql.substr(start, i - start))});
        } else {
            // Any other character becomes a one-character Symbol, so a two-character operator such
            // as <> arrives as two symbols.
            r.tokens.push_back({Kind::Symbol, std::string(1, c)});
            ++i;
        }
    }
    r.tokens.push_back({Kind::End, {}});
    return r;
}

namespace {

// Declared ahead so that SelectItem can hold a subquery through shared_ptr before Statement is
// complete.
struct Statement;

// One entry of a select list, which Parser::select fills as *, a parenthesised subquery, COUNT(*)
// or COUNT(name), or a plain or qualified column reference.
struct SelectItem {
    bool count = false;
    bool star = false;
    std::string column;     // as spelled; empty for count(*)
    std::string qualifier;  // the table's or the applied function's alias, as in mf.name
    // Unset when no alias was written. Executor then names a plain column by its spelling, and a
    // count or subquery column by an empty name.
    std::optional<std::string> alias;
    std::shared_ptr<Statement> subquery;  // (SELECT ...): its first value, or NULL
};

// The right side of a WHERE equality: a literal, DB_ID('name') with the name kept in value, or
// DB_ID() for the session's database. Executor::evaluate turns it into a Value when the statement
// runs.
struct Operand {
    enum class Kind { Literal, DbId, CurrentDbId } kind = Kind::Literal;
    Value value;
};

// One qualifier.column = operand test; the WHERE list ANDs these together.
struct Condition {
    std::string column;
    std::string qualifier;
    Operand operand;
};

// One parsed statement. Only the fields that belong to its kind are filled; the rest keep their
// defaults.
struct Statement {
    enum class Kind { Select, Use, AlterRecovery, ShrinkFile, SqlPerf, Set } kind = Kind::Set;
    // SELECT
    std::vector<SelectItem> items;
    // The dotted name parts in order, e.g. msdb.dbo.backupset gives three parts. An empty part
    // stands for an omitted middle name, as in msdb..backupset, which gives msdb, "" and
    // backupset.
    std::vector<std::string> table;
    std::string tableAlias;
    // CROSS APPLY <function>(<column>, ...) AS <alias>
    struct Apply {
        std::vector<std::string> function;
        std::vector<std::pair<std::string, std::string>> args;  // qualifier, column
        std::string alias;
    };
    std::optional<Apply> apply;
    std::vector<Condition> where;  // joined by AND
    // USE / ALTER DATABASE
    std::string database;
    Recovery recovery = Recovery::Full;
    // DBCC SHRINKFILE
    std::string file;  // logical name, or a file id spelled as a number
    // Set when the file was written as a number; Executor then compares the text with each file id
    // spelled in decimal.
    bool fileById = false;
    // The target size in MB, or 0 when none was given.
    std::int64_t targetMb = 0;
    bool truncateOnly = false;
    bool noInfoMsgs = false;
};

// Lets a statement begin without a separating semicolon, so USE msdb SELECT ... parses as two
// statements.
bool startsStatement(const SqlToken& t) {
    if (t.kind != Kind::Word) return false;
    for (const char* kw : {"SELECT", "USE", "ALTER", "DBCC", "SET"}) {
        if (equalsNoCase(t.text, kw)) return true;
    }
    return false;
}

// Recursive-descent parser over a borrowed token vector. Each helper advances i_ only when it
// consumes a token. The first mismatch stores its position in failAt_, which nearText later
// reports.
class Parser {
public:
    explicit Parser(const std::vector<SqlToken>& tokens) : t_(tokens) {}

    // Parses statements until End and skips stray semicolons, so an empty batch or one of only
    // semicolons gives an empty vector. After each statement the next token must be End, a
    // semicolon or a statement keyword. So SELECT name FROM sys.databases x y takes x as the alias
    // and fails at y.
    std::optional<std::vector<Statement>> batch() {
        std::vector<Statement> out;
        while (peek().kind != Kind::End) {
            if (symbol(';')) continue;
            Statement s;
            if (!statement(s)) return std::nullopt;
            // Trailing tokens that begin no statement fail at that token.
            if (peek().kind != Kind::End && !isSymbol(';') && !startsStatement(peek())) {
                return fail();
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    // The text SQL Server names in "Incorrect syntax near '…'".
    std::string nearText() const {
        std::size_t at = failAt_;
        // When the failure is at End, the token before it is named, so a batch cut off after FROM
        // reports near 'FROM'. A string's text is shown without its quotes.
        if (t_[at].kind == Kind::End && at > 0) --at;
        return t_[at].text;
    }

private:
    // A read past the end clamps to the last token, which is End, so lookahead never leaves the
    // vector.
    const SqlToken& peek(std::size_t ahead = 0) const {
        return t_[std::min(i_ + ahead, t_.size() - 1)];
    }
    bool isWord(const char* kw, std::size_t ahead = 0) const {
        const SqlToken& t = peek(ahead);
        return t.kind == Kind::Word && equalsNoCase(t.text, kw);
    }
    bool isSymbol(char c, std::size_t ahead = 0) const {
        const SqlToken& t = peek(ahead);
        // Symbol tokens always hold exactly one character, so text[0] exists.
        return t.kind == Kind::Symbol && t.text[0] == c;
    }
    bool word(const char* kw) {
        if (!isWord(kw)) return false;
        ++i_;
        return true;
    }
    bool symbol(char c) {
        if (!isSymbol(c)) return false;
        ++i_;
        return true;
    }
    // Takes a bare word or a bracketed or double-quoted identifier. A keyword such as FROM is also
    // accepted as a name, so callers test for keywords first where that matters.
    bool name(std::string& out) {
        const SqlToken& t = peek();
        if (t.kind != Kind::Word && t.kind != Kind::Quoted) return false;
        out = t.text;
        ++i_;
        return true;
    }
    // Returns nullopt_t so batch can return fail() directly; failed() is the bool form, written as
    // `|| failed()`.
    std::nullopt_t fail() {
        failAt_ = std::min(i_, t_.size() - 1);
        return std::nullopt;
    }
    bool failed() {
        fail();
        return false;
    }

    // Dispatches on the first keyword; any other first token is a syntax error at that token.
    bool statement(Statement& s) {
        if (word("SELECT")) return select(s);
        if (word("USE")) {
            s.kind = Statement::Kind::Use;
            // USE takes one name; a string literal is not accepted here.
            return name(s.database) || failed();
        }
        if (word("ALTER")) return alter(s);
        if (word("DBCC")) return shrink(s);
        if (word("SET")) {
            // Session options the driver sets after login; accepted and ignored.
            s.kind = Statement::Kind::Set;
            // SET needs a following word; after that, every token up to a semicolon, End or the
            // next statement keyword is skipped.
            if (peek().kind != Kind::Word) return failed();
            while (peek().kind != Kind::End && !isSymbol(';') && !startsStatement(peek())) {
                ++i_;
            }
            return true;
        }
        return failed();
    }

    // Accepts item [, item]... FROM name[.name]... [alias] [CROSS APPLY f(col, ...) [alias]]
    // [WHERE col = operand [AND ...]]. ORDER BY, GROUP BY and JOIN are not parsed, so those
    // keywords are left for batch to reject.
    bool select(Statement& s) {
        s.kind = Statement::Kind::Select;
        do {
            SelectItem item;
            if (symbol('*')) {
                item.star = true;
            } else if (isSymbol('(') && isWord("SELECT", 1)) {
                // One level deep: a nested subquery is refused rather than
                // letting a crafted batch recurse without bound.
                if (inSubquery_) return failed();
                // Consumes ( and SELECT. The recursive call parses the inner list, FROM and WHERE,
                // and a closing parenthesis must follow it.
                i_ += 2;
                item.subquery = std::make_shared<Statement>();
                // Reset after the inner parse, so sibling subqueries in the same list are each
                // allowed one level.
                inSubquery_ = true;
                const bool parsed = select(*item.subquery);
                inSubquery_ = false;
                if (!parsed || !symbol(')')) return failed();
            } else if (isWord("COUNT") && isSymbol('(', 1)) {
                // Consumes COUNT and (. COUNT(*) leaves column empty; otherwise one unqualified
                // name is taken.
                i_ += 2;
                item.count = true;
                if (!symbol('*') && !name(item.column)) return failed();
                if (!symbol(')')) return failed();
            } else if (!columnRef(item.qualifier, item.column)) {
                return failed();
            }
            std::string alias;
            // After AS, a string literal may serve as the alias too, e.g. AS 'n'.
            if (word("AS")) {
                if (peek().kind == Kind::String || peek().kind == Kind::NString) {
                    alias = peek().text;
                    ++i_;
                } else if (!name(alias)) {
                    return failed();
                }
                item.alias = alias;
            } else if (peek().kind == Kind::Quoted ||
                       (peek().kind == Kind::Word && !isWord("FROM"))) {
                // Without AS, any word other than FROM, or a quoted identifier, becomes the alias.
                // So SELECT name n FROM ... names the column n, and a missing comma reads the next
                // column as an alias.
                name(alias);
                item.alias = alias;
            }
            s.items.push_back(std::move(item));
        } while (symbol(','));
        // Every SELECT needs a FROM, including a subquery; a constant SELECT fails here.
        if (!word("FROM")) return failed();
        std::string part;
        if (!name(part)) return failed();
        s.table.push_back(part);
        // Each dot adds a part; a second dot straight after one adds an empty part and leaves the
        // dot for the loop to consume.
        while (symbol('.')) {
            if (isSymbol('.')) {
                s.table.emplace_back();
                continue;
            }
            if (!name(part)) return failed();
            s.table.push_back(part);
        }
        // Only an AS without a name fails.
        if (!alias(s.tableAlias)) return failed();
        // CROSS must be followed by APPLY, a dotted function name, a parenthesised list of column
        // references, and an optional alias.
        if (word("CROSS")) {
            if (!word("APPLY")) return failed();
            Statement::Apply a;
            if (!name(part)) return failed();
            a.function.push_back(part);
            while (symbol('.')) {
                if (!name(part)) return failed();
                a.function.push_back(part);
            }
            if (!symbol('(')) return failed();
            do {
                std::string qualifier, column;
                if (!columnRef(qualifier, column)) return failed();
                a.args.emplace_back(qualifier, column);
            } while (symbol(','));
            if (!symbol(')') || !alias(a.alias)) return failed();
            s.apply = std::move(a);
        }
        // Only equality tests joined by AND are parsed; any other operator fails at that token.
        if (word("WHERE")) {
            do {
                Condition c;
                if (!columnRef(c.qualifier, c.column) || !symbol('=') || !operand(c.operand))
                    return failed();
                s.where.push_back(std::move(c));
            } while (word("AND"));
        }
        return true;
    }

    // A column, or alias.column.
    bool columnRef(std::string& qualifier, std::string& column) {
        // For a.b, the first name moves into qualifier and b becomes the column. Only two parts
        // are read, so a.b.c stops before the second dot.
        qualifier.clear();
        if (!name(column)) return false;
        if (!symbol('.')) return true;
        qualifier = std::move(column);
        return name(column);
    }

    // An optional alias after a table or a function: AS name, or a bare name
    // that is not the next clause's keyword. False after an AS without a name.
    bool alias(std::string& out) {
        if (word("AS")) return name(out);
        bool keyword = startsStatement(peek());
        for (const char* kw :
             {"WHERE", "CROSS", "ORDER", "GROUP", "HAVING", "JOIN", "INNER", "LEFT", "RIGHT",
              "FULL", "OUTER", "ON", "UNION", "OPTION", "FOR", "WITH"})
            keyword = keyword || isWord(kw);
        if (peek().kind == Kind::Quoted || (peek().kind == Kind::Word && !keyword)) name(out);
        return true;
    }

    // Returns false without moving i_ when no operand form matches, and select then marks the
    // failure.
    bool operand(Operand& o) {
        const SqlToken& t = peek();
        if (t.kind == Kind::String || t.kind == Kind::NString) {
            o.value = t.text;
            ++i_;
            return true;
        }
        // A minus sign before a number makes it negative, e.g. - 5 and -5 both give -5.
        if (t.kind == Kind::Number || (isSymbol('-') && peek(1).kind == Kind::Number)) {
            const bool negative = symbol('-');
            std::int64_t v = 0;
            const std::string& n = peek().text;
            std::from_chars(n.data(), n.data() + n.size(), v);
            o.value = negative ? -v : v;
            ++i_;
            return true;
        }
        // Both DB_ID forms are looked up by Executor::evaluate when the statement runs, so DB_ID()
        // follows a USE earlier in the same batch.
        if (isWord("DB_ID") && isSymbol('(', 1)) {
            i_ += 2;
            if (symbol(')')) {
                o.kind = Operand::Kind::CurrentDbId;
                return true;
            }
            const SqlToken& arg = peek();
            if (arg.kind != Kind::String && arg.kind != Kind::NString) return false;
            o.kind = Operand::Kind::DbId;
            o.value = arg.text;
            ++i_;
            return symbol(')');
        }
        return false;
    }

    // Only ALTER DATABASE name SET RECOVERY model is accepted; parseRecovery decides which words
    // name a model.
    bool alter(Statement& s) {
        s.kind = Statement::Kind::AlterRecovery;
        if (!word("DATABASE") || !name(s.database) || !word("SET") || !word("RECOVERY")) {
            return failed();
        }
        const SqlToken& t = peek();
        const auto r = t.kind == Kind::Word ? parseRecovery(t.text) : std::nullopt;
        if (!r) return failed();
        s.recovery = *r;
        ++i_;
        return true;
    }

    // Accepts TRUNCATEONLY or NOTRUNCATE. NOTRUNCATE is consumed but sets nothing.
    bool shrinkOption(Statement& s) {
        if (word("TRUNCATEONLY")) {
            s.truncateOnly = true;
            return true;
        }
        return word("NOTRUNCATE");
    }

    // Accepts DBCC SQLPERF(LOGSPACE), or DBCC SHRINKFILE(file [, target_mb [, option]]) or
    // SHRINKFILE(file, option), each with an optional WITH NO_INFOMSGS.
    bool shrink(Statement& s) {
        if (word("SQLPERF")) {
            s.kind = Statement::Kind::SqlPerf;
            return (symbol('(') && word("LOGSPACE") && symbol(')')) || failed();
        }
        s.kind = Statement::Kind::ShrinkFile;
        if (!word("SHRINKFILE") || !symbol('(')) return failed();
        const SqlToken& f = peek();
        // The file may be a number (a file id), a string, a word or a quoted identifier; its text
        // is kept as written.
        if (f.kind == Kind::Number) {
            s.fileById = true;
        } else if (f.kind != Kind::String && f.kind != Kind::NString && f.kind != Kind::Word &&
                   f.kind != Kind::Quoted) {
            return failed();
        }
        s.file = f.text;
        ++i_;
        if (symbol(',')) {
            if (peek().kind == Kind::Number) {
                // The target in MB is read from the digits of the number token.
                std::from_chars(peek().text.data(), peek().text.data() + peek().text.size(),
                                s.targetMb);
                ++i_;
                if (symbol(',') && !shrinkOption(s)) return failed();
            } else if (!shrinkOption(s)) {
                return failed();
            }
        }
        if (!symbol(')')) return failed();
        if (word("WITH")) {
            if (!word("NO_INFOMSGS")) return failed();
            s.noInfoMsgs = true;
        }
        return true;
    }

    // A borrowed token list, which must outlive the parser.
    const std::vector<SqlToken>& t_;
    std::size_t i_ = 0;
    std::size_t failAt_ = 0;
    // True while a subquery's select list is parsed, to refuse a second level.
    bool inSubquery_ = false;
};

// ---- execution ----

constexpr std::uint16_t kCmdSelect = 0xC1;
// The command values written in the DONE tokens of DBCC results, next to kCmdSelect for SELECT
// results.
constexpr std::uint16_t kCmdDbcc = 0xC4;

// The system objects that SELECT can read; resolveTable maps dotted names to these.
enum class Table {
    SysDatabases,
    Databases,
    MasterFiles,
    DatabaseFiles,
    DatabaseMirroring,
    LogShippingPrimary,  // msdb.dbo.log_shipping_primary_databases
    BackupSet,           // msdb.dbo.backupset
};

// maxChars is the declared length of a text column and 0 for other types.
struct ColumnDef {
    const char* name;
    ColumnType type;
    int maxChars;
};

// Column lists in the order in which Executor::query builds rows, which it indexes by these
// positions. MasterFiles and DatabaseFiles share one list.
const std::vector<ColumnDef>& columnsOf(Table t) {
    static const std::vector<ColumnDef> sysdatabases = {
        {"name", ColumnType::NVarChar, 128},
        {"dbid", ColumnType::SmallInt, 0},
        {"filename", ColumnType::NVarChar, 260},
    };
    // replica_id and mirroring_guid are uniqueidentifiers on a real server; here texts.
    static const std::vector<ColumnDef> databases = {
        {"name", ColumnType::NVarChar, 128},
        {"database_id", ColumnType::Int, 0},
        {"source_database_id", ColumnType::IntN, 0},
        {"state_desc", ColumnType::NVarChar, 60},
        {"is_read_only", ColumnType::Bit, 0},
        {"recovery_model", ColumnType::Int, 0},
        {"recovery_model_desc", ColumnType::NVarChar, 60},
        {"log_reuse_wait_desc", ColumnType::NVarChar, 60},
        {"replica_id", ColumnType::NVarChar, 36},
    };
    static const std::vector<ColumnDef> mirroring = {
        {"database_id", ColumnType::Int, 0},
        {"mirroring_guid", ColumnType::NVarChar, 36},
        {"mirroring_state_desc", ColumnType::NVarChar, 60},
        {"mirroring_role_desc", ColumnType::NVarChar, 60},
    };
    static const std::vector<ColumnDef> logShippingPrimary = {
        {"primary_id", ColumnType::NVarChar, 36},
        {"primary_database", ColumnType::NVarChar, 128},
    };
    static const std::vector<ColumnDef> backupSet = {
        {"backup_set_id", ColumnType::Int, 0},
        {"database_name", ColumnType::NVarChar, 128},
        {"type", ColumnType::NVarChar, 1},
    };
    static const std::vector<ColumnDef> files = {
        {"database_id", ColumnType::Int, 0},
        {"file_id", ColumnType::Int, 0},
        {"type", ColumnType::Int, 0},
        {"type_desc", ColumnType::NVarChar, 60},
        {"name", ColumnType::NVarChar, 128},
        {"physical_name", ColumnType::NVarChar, 260},
        {"state_desc", ColumnType::NVarChar, 60},
        {"size", ColumnType::Int, 0},
    };
    switch (t) {
        case Table::SysDatabases:
            return sysdatabases;
        case Table::Databases:
            return databases;
        case Table::MasterFiles:
        case Table::DatabaseFiles:
            return files;
        case Table::DatabaseMirroring:
            return mirroring;
        case Table::LogShippingPrimary:
            return logShippingPrimary;
        case Table::BackupSet:
            return backupSet;
    }
    // Reached only for a value outside the enumeration.
    return files;
}

// sys.dm_os_volume_stats(database_id, file_id): the volume holding a file.
const std::vector<ColumnDef>& volumeStatsColumns() {
    // In a row with an applied function, these columns follow the table's columns, so table width
    // plus k is column k here.
    static const std::vector<ColumnDef> columns = {
        {"database_id", ColumnType::Int, 0},
        {"file_id", ColumnType::Int, 0},
        {"volume_mount_point", ColumnType::NVarChar, 512},
        {"available_bytes", ColumnType::BigInt, 0},
        {"total_bytes", ColumnType::BigInt, 0},
    };
    return columns;
}

// Case-insensitive lookup; returns the first match's position, or -1.
int findColumn(const std::vector<ColumnDef>& cols, std::string_view name) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (equalsNoCase(cols[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// The numeric recovery_model of sys.databases: FULL gives 1, BULK_LOGGED 2 and SIMPLE 3.
std::int64_t recoveryNumber(Recovery r) {
    switch (r) {
        case Recovery::Full:
            return 1;
        case Recovery::BulkLogged:
            return 2;
        case Recovery::Simple:
            return 3;
    }
    return 1;
}

// Each row has room for `width` values: a function applied over the files adds
// its columns without moving the row.
void appendFileRows(const State& state, const Database& db, std::vector<std::vector<Value>>& rows,
                    std::size_t width) {
    // Values follow the files column order: database_id, file_id, type as 1 for the log and 0
    // otherwise, type_desc, name, physical_name, ONLINE and the current size in pages.
    for (const DbFile& f : db.files) {
        const bool log = f.type == FileType::Log;
        // reserve(width) leaves room for the five volume values that the apply step appends.
        std::vector<Value>& r = rows.emplace_back();
        r.reserve(width);
        r.insert(r.end(), {std::int64_t{db.id}, std::int64_t{f.fileId}, std::int64_t{log ? 1 : 0},
                           std::string(log ? "LOG" : "ROWS"), f.logicalName, reportedPath(state, f),
                           std::string("ONLINE"), currentPages(state, f)});
    }
}

// One sys.databases row, in the order of its columns; only the needed columns
// are filled in, the others stay NULL.
std::vector<Value> databaseRow(const Database& db, const std::vector<bool>& needed) {
    // Nine slots, one per sys.databases column. source_database_id stays NULL when it is 0, and
    // replica_id when it is empty, even if they are needed.
    std::vector<Value> r(9);
    if (needed[0]) r[0] = db.name;
    if (needed[1]) r[1] = std::int64_t{db.id};
    if (needed[2] && db.sourceDatabaseId) r[2] = std::int64_t{db.sourceDatabaseId};
    if (needed[3]) r[3] = db.stateDesc;
    if (needed[4]) r[4] = std::int64_t{db.readOnly ? 1 : 0};
    if (needed[5]) r[5] = recoveryNumber(db.recovery);
    if (needed[6]) r[6] = std::string(recoveryName(db.recovery));
    if (needed[7]) r[7] = db.logReuseWait;
    if (needed[8] && !db.replicaId.empty()) r[8] = db.replicaId;
    return r;
}

// Codes of log_reuse_wait_desc that keep a log's active part even in SIMPLE recovery.
bool holdsLog(const std::string& code) {
    // An empty code and the three codes named here leave the log free; any other non-empty code
    // holds it.
    return !code.empty() && code != "NOTHING" && code != "LOG_BACKUP" && code != "CHECKPOINT";
}

// NULL equals nothing, not even NULL, so a WHERE on a NULL cell drops the row. Texts compare
// without case. An integer against text converts the whole text, e.g. 5 equals '5' but not '5x' or
// ' 5'.
bool valuesEqual(const Value& a, const Value& b) {
    if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) {
        return false;
    }
    const auto* as = std::get_if<std::string>(&a);
    const auto* bs = std::get_if<std::string>(&b);
    if (as && bs) return equalsNoCase(*as, *bs);
    const auto* ai = std::get_if<std::int64_t>(&a);
    const auto* bi = std::get_if<std::int64_t>(&b);
    if (ai && bi) return *ai == *bi;
    // Any pair that is not one text and one integer, such as a double against anything, is
    // unequal.
    if (!(as || bs) || !(ai || bi)) return false;
    // int against text: the text is converted to a number
    const std::string& text = as ? *as : *bs;
    const std::int64_t number = ai ? *ai : *bi;
    std::int64_t parsed = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && parsed == number;
}

// Runs parsed statements against State and Session and writes result sets, messages and DONE
// tokens to out. A successful run ends with its own DONE; a failed one writes only its error, and
// runBatch adds the error DONE.
class Executor {
public:
    Executor(State& state, Session& session, tds::TokenWriter& out)
        : state_(state), session_(session), out_(out) {}

    // Returns false when the statement failed (its error is written).
    bool run(const Statement& s, std::uint16_t more) {
        // Reset on each run, so only a failure in the current statement can make its error
        // statement-only.
        statementOnly_ = false;
        switch (s.kind) {
            case Statement::Kind::Select:
                return select(s, more);
            case Statement::Kind::Use:
                return use(s, more);
            case Statement::Kind::AlterRecovery:
                return alter(s, more);
            case Statement::Kind::ShrinkFile:
                return shrink(s, more);
            case Statement::Kind::SqlPerf:
                return sqlPerf(more);
            case Statement::Kind::Set:
                // SET writes only a DONE, with no count.
                out_.done(more, 0, 0);
                return true;
        }
        return false;
    }

    // The last failed statement's error ends only that statement; the batch goes on.
    bool statementOnly() const { return statementOnly_; }

    // Writes an error message token carrying the session's server name; no DONE is written.
    void error(std::int32_t number, std::uint8_t state, std::uint8_t severity,
               const std::string& text) {
        out_.message(true, number, state, severity, text, session_.serverName);
    }
    // Informational messages always carry state 1.
    void info(std::int32_t number, std::uint8_t severity, const std::string& text) {
        out_.message(false, number, 1, severity, text, session_.serverName);
    }

private:
    // Matches names from the right: the last part is the object, then the schema, then the
    // database, all lowercased. A database part must name an existing database, but any existing
    // one serves, e.g. tempdb.sys.databases reads the same rows as sys.databases. Four or more
    // parts, or no match, give error 208.
    std::optional<Table> resolveTable(const std::vector<std::string>& parts) {
        const auto part = [&](std::size_t fromEnd) {
            return parts.size() > fromEnd ? lowerAscii(parts[parts.size() - 1 - fromEnd])
                                          : std::string();
        };
        const std::string object = part(0);
        const std::string schema = part(1);
        const std::string database = part(2);
        if (parts.size() <= 3 && (database.empty() || state_.findDatabase(database))) {
            if (object == "sysdatabases" &&
                (schema.empty() || schema == "dbo" || schema == "sys")) {
                return Table::SysDatabases;
            }
            if (schema == "sys" && object == "databases") return Table::Databases;
            if (schema == "sys" && object == "master_files") return Table::MasterFiles;
            if (schema == "sys" && object == "database_files") return Table::DatabaseFiles;
            if (schema == "sys" && object == "database_mirroring") {
                // Without readsMirroring the session gets permission error 229, which ends only
                // this statement.
                if (!session_.readsMirroring) {
                    error(229, 5, 14,
                          "The SELECT permission was denied on the object '" + parts.back() +
                              "', database 'mssqlsystemresource', schema 'sys'.");
                    statementOnly_ = true;
                    return std::nullopt;
                }
                return Table::DatabaseMirroring;
            }
            // The msdb tables are found only when the name says msdb or the session is in msdb;
            // otherwise dbo.backupset falls through to error 208.
            const bool msdb =
                database == "msdb" || (database.empty() && equalsNoCase(session_.database, "msdb"));
            const bool msdbTable =
                msdb && schema == "dbo" &&
                (object == "log_shipping_primary_databases" || object == "backupset");
            if (msdbTable && !session_.readsMsdb) {
                // A permission error ends the statement, not the batch.
                error(229, 5, 14,
                      "The SELECT permission was denied on the object '" + parts.back() +
                          "', database 'msdb', schema 'dbo'.");
                statementOnly_ = true;
                return std::nullopt;
            }
            if (msdb && schema == "dbo" && object == "log_shipping_primary_databases") {
                return Table::LogShippingPrimary;
            }
            if (msdb && schema == "dbo" && object == "backupset") return Table::BackupSet;
        }
        // The error shows the parts as written, joined by dots, so an empty middle part shows as
        // two dots.
        std::string shown;
        for (std::size_t i = 0; i < parts.size(); ++i) shown += (i ? "." : "") + parts[i];
        error(208, 1, 16, "Invalid object name '" + shown + "'.");
        return std::nullopt;
    }

    // DB_ID of an unknown database gives NULL, which then matches no row.
    Value evaluate(const Operand& o) {
        switch (o.kind) {
            case Operand::Kind::Literal:
                return o.value;
            case Operand::Kind::DbId: {
                const Database* db = state_.findDatabase(std::get<std::string>(o.value));
                return db ? Value{std::int64_t{db->id}} : Value{};
            }
            case Operand::Kind::CurrentDbId: {
                const Database* db = state_.findDatabase(session_.database);
                return db ? Value{std::int64_t{db->id}} : Value{};
            }
        }
        return {};
    }

    struct Result {
        std::vector<Column> columns;
        std::vector<std::vector<Value>> rows;
    };

    // Evaluates a SELECT; false when it failed (its error is written).
    bool query(const Statement& s, Result& result) {
        // The table is resolved first, so an unknown or denied table fails before any column is
        // checked.
        const auto table = resolveTable(s.table);
        if (!table) return false;
        const std::vector<ColumnDef>& tableColumns = columnsOf(*table);
        // Columns past the table's are those of the applied function.
        const int applied = static_cast<int>(tableColumns.size());
        const auto ofFunction = [applied](int column) {
            return column < 0 ? -1 : applied + column;
        };
        // A column by name and qualifier; -1 when there is none.
        const auto resolve = [&](const std::string& qualifier, const std::string& column) {
            // A qualifier equal to the apply alias searches only the function's columns.
            if (s.apply && !qualifier.empty() && equalsNoCase(qualifier, s.apply->alias))
                return ofFunction(findColumn(volumeStatsColumns(), column));
            // Without a table alias, the bare object name also qualifies, e.g. master_files.name;
            // once an alias is given, only the alias does.
            const bool ofTable = qualifier.empty() || equalsNoCase(qualifier, s.tableAlias) ||
                                 (s.tableAlias.empty() && equalsNoCase(qualifier, s.table.back()));
            if (!ofTable) return -1;
            const int found = findColumn(tableColumns, column);
            // An unqualified name missing from the table falls back to the function's columns, so
            // the table wins for a name both have, such as database_id.
            if (found < 0 && qualifier.empty() && s.apply)
                return ofFunction(findColumn(volumeStatsColumns(), column));
            return found;
        };
        const auto def = [&](int source) -> const ColumnDef& {
            return source < applied
                       ? tableColumns[static_cast<std::size_t>(source)]
                       : volumeStatsColumns()[static_cast<std::size_t>(source - applied)];
        };
        const auto spelled = [](const std::string& qualifier, const std::string& column) {
            return qualifier.empty() ? column : qualifier + "." + column;
        };
        // CROSS APPLY sys.dm_os_volume_stats(<database_id>, <file_id>) over the files.
        std::vector<int> applyArgs;
        if (s.apply) {
            const auto& f = s.apply->function;
            // Accepts dm_os_volume_stats or sys.dm_os_volume_stats; any other function name is
            // error 208.
            const bool volumeStats =
                equalsNoCase(f.back(), "dm_os_volume_stats") &&
                (f.size() == 1 || (f.size() == 2 && equalsNoCase(f[0], "sys")));
            if (!volumeStats) {
                std::string shown;
                for (std::size_t i = 0; i < f.size(); ++i) shown += (i ? "." : "") + f[i];
                error(208, 1, 16, "Invalid object name '" + shown + "'.");
                return false;
            }
            if (s.apply->args.size() != 2) {
                error(174, 1, 15, "The dm_os_volume_stats function requires 2 argument(s).");
                return false;
            }
            // Each argument must resolve to a table column; a function column or an unknown name
            // is error 4104. The two indexes then pick the database_id and file_id values from
            // each row.
            for (const auto& [qualifier, column] : s.apply->args) {
                const int found = resolve(qualifier, column);
                if (found < 0 || found >= applied) {
                    error(4104, 1, 16,
                          "The multi-part identifier \"" + spelled(qualifier, column) +
                              "\" could not be bound.");
                    return false;
                }
                applyArgs.push_back(found);
            }
        }
        // Resolve the select list to output columns.
        struct Out {
            int source;  // column index; -1 for count(*) and subqueries
            Column column;
            Value scalar;  // a subquery's value
        };
        std::vector<Out> outs;
        bool counting = false;
        for (const SelectItem& item : s.items) {
            // * expands to every table column but none of the function's.
            if (item.star) {
                for (std::size_t i = 0; i < columnsOf(*table).size(); ++i) {
                    const ColumnDef& d = columnsOf(*table)[i];
                    outs.push_back({static_cast<int>(i), {d.name, d.type, d.maxChars}, {}});
                }
                continue;
            }
            if (item.subquery) {
                Result sub;
                // The subquery runs once, before the outer rows are built. Its first row's first
                // value fills every outer row, and an empty result gives NULL. An error inside it
                // fails the outer query.
                if (!query(*item.subquery, sub)) return false;
                Column c = sub.columns.empty() ? Column{} : sub.columns[0];
                // A scalar subquery can be NULL whatever its column.
                if (c.type == ColumnType::Int || c.type == ColumnType::SmallInt) {
                    c.type = ColumnType::IntN;
                }
                // A subquery column is named only by its alias, else left empty.
                c.name = item.alias.value_or("");
                Value v = sub.rows.empty() || sub.rows[0].empty() ? Value{} : sub.rows[0][0];
                outs.push_back({-1, c, std::move(v)});
                continue;
            }
            int source = -1;
            // count(*) has no column and keeps source -1.
            if (!item.column.empty()) {
                source = resolve(item.qualifier, item.column);
                if (source < 0) {
                    error(207, 1, 16, "Invalid column name '" + item.column + "'.");
                    return false;
                }
            }
            if (item.count) {
                counting = true;
                // count(column) counts the rows where the column is not NULL.
                outs.push_back({source, {item.alias.value_or(""), ColumnType::Int, 0}, {}});
            } else {
                // A plain column takes its type and length from its definition, and its name from
                // the alias or from its spelling without the qualifier.
                const ColumnDef& d = def(source);
                outs.push_back(
                    {source, {item.alias.value_or(item.column), d.type, d.maxChars}, {}});
            }
        }
        // There is no GROUP BY, so a count must be the only select item; SELECT name, COUNT(*)
        // gives error 8120.
        if (counting && outs.size() != 1) {
            error(8120, 1, 16,
                  "Column is invalid in the select list because it is not contained in either "
                  "an aggregate function or the GROUP BY clause.");
            return false;
        }
        std::vector<std::pair<std::size_t, Value>> filters;
        for (const Condition& c : s.where) {
            const int column = resolve(c.qualifier, c.column);
            if (column < 0) {
                error(207, 1, 16, "Invalid column name '" + c.column + "'.");
                return false;
            }
            // Each operand is evaluated once per statement, not once per row.
            filters.emplace_back(static_cast<std::size_t>(column), evaluate(c.operand));
        }

        // Only the columns the statement reads are filled in; the others stay NULL.
        std::vector<bool> needed(
            static_cast<std::size_t>(applied) + (s.apply ? volumeStatsColumns().size() : 0), false);
        // Output and filter columns are marked as needed. Only the sysdatabases and sys.databases
        // builders consult this; the other tables fill every column.
        for (const Out& o : outs) {
            if (o.source >= 0) needed[static_cast<std::size_t>(o.source)] = true;
        }
        for (const auto& f : filters) needed[f.first] = true;
        std::vector<std::vector<Value>> rows;
        switch (*table) {
            case Table::SysDatabases:
                rows.reserve(state_.databases.size());
                for (const Database& db : state_.databases) {
                    // Three slots, in the order name, dbid and the first file's reported path.
                    std::vector<Value>& r = rows.emplace_back(3);
                    if (needed[0]) r[0] = db.name;
                    if (needed[1]) r[1] = std::int64_t{db.id};
                    if (needed[2] && !db.files.empty()) r[2] = reportedPath(state_, db.files[0]);
                }
                break;
            case Table::Databases:
                rows.reserve(state_.databases.size());
                for (const Database& db : state_.databases) rows.push_back(databaseRow(db, needed));
                break;
            case Table::MasterFiles: {
                // A filter on database_id needs only that database's files.
                const Value* id = nullptr;
                // With several database_id conditions, the last one narrows the scan here; all of
                // them are still applied by the filter below.
                for (const auto& f : filters)
                    if (f.first == 0) id = &f.second;
                for (const Database& db : state_.databases) {
                    if (id && !valuesEqual(Value{std::int64_t{db.id}}, *id)) continue;
                    // The width counts the function's columns, so they can be appended to each row
                    // in place.
                    appendFileRows(state_, db, rows, needed.size());
                }
                break;
            }
            case Table::DatabaseFiles: {
                // Only the session's database is listed; when it is missing, no rows are produced.
                const Database* db = state_.findDatabase(session_.database);
                if (db) appendFileRows(state_, *db, rows, needed.size());
                break;
            }
            case Table::DatabaseMirroring:
                // One row per database; the mirroring columns are NULL unless mirrored.
                for (const Database& db : state_.databases) {
                    const bool mirrored = !db.mirroringGuid.empty();
                    rows.push_back({std::int64_t{db.id},
                                    mirrored ? Value{db.mirroringGuid} : Value{},
                                    mirrored ? Value{std::string("SYNCHRONIZED")} : Value{},
                                    mirrored ? Value{std::string("PRINCIPAL")} : Value{}});
                }
                break;
            case Table::LogShippingPrimary:
                for (const Database& db : state_.databases) {
                    if (db.logShippingPrimary) {
                        // The suffix is 100000000000 + id, e.g. id 5 ends in 100000000005, so each
                        // primary gets a distinct text.
                        rows.push_back({std::string("5B1C9E70-3D2A-4C8F-A6E4-") +
                                            std::to_string(100000000000 + db.id),
                                        db.name});
                    }
                }
                break;
            case Table::BackupSet: {
                // backup_set_id counts up across all databases. Each database gets one D row, then
                // logBackups L rows, e.g. two databases with 0 and 2 log backups give ids 1, 2, 3
                // and 4.
                std::int64_t id = 0;
                for (const Database& db : state_.databases) {
                    rows.push_back({++id, db.name, std::string("D")});
                    for (int i = 0; i < db.logBackups; ++i)
                        rows.push_back({++id, db.name, std::string("L")});
                }
                break;
            }
        }
        if (s.apply) {
            std::unordered_map<std::int64_t, std::int64_t> ownVolume;  // by database_id
            for (const Database& d : state_.databases)
                if (d.volumeAvailableBytes >= 0) ownVolume[d.id] = d.volumeAvailableBytes;
            for (std::vector<Value>& r : rows) {
                const Value id = r[static_cast<std::size_t>(applyArgs[0])];
                const Value file = r[static_cast<std::size_t>(applyArgs[1])];
                const auto* number = std::get_if<std::int64_t>(&id);
                // A row whose database_id argument is not an integer also uses the shared value.
                const auto own = number ? ownVolume.find(*number) : ownVolume.end();
                const std::int64_t available =
                    own != ownVolume.end() ? own->second : state_.volumeAvailableBytes;
                // Rows from every table already hold exactly applied values, so the five function
                // values land at indexes applied to applied + 4.
                r.resize(static_cast<std::size_t>(applied));
                r.insert(r.end(), {id, file, Value{std::string("D:\\")}, Value{available},
                                   Value{state_.volumeTotalBytes}});
            }
        }
        // Filters run after the apply, so a WHERE may test the function's columns as well.
        if (!filters.empty()) {
            std::erase_if(rows, [&](const std::vector<Value>& r) {
                for (const auto& f : filters)
                    if (!valuesEqual(r[f.first], f.second)) return true;
                return false;
            });
        }

        for (const Out& o : outs) result.columns.push_back(o.column);
        // count(col) counts the rows where that column is not NULL, and count(*) counts all rows.
        // E.g. three databases of which one is a snapshot give COUNT(source_database_id) = 1.
        if (counting) {
            std::int64_t n = 0;
            for (const auto& r : rows) {
                if (outs[0].source < 0 || !std::holds_alternative<std::monostate>(
                                              r[static_cast<std::size_t>(outs[0].source)])) {
                    ++n;
                }
            }
            result.rows.push_back({n});
            return true;
        }
        result.rows.reserve(rows.size());
        for (const auto& r : rows) {
            // Each output value is copied from its source column, or for a subquery it is the same
            // scalar in every row.
            std::vector<Value>& values = result.rows.emplace_back(outs.size());
            for (std::size_t i = 0; i < outs.size(); ++i) {
                values[i] = outs[i].source >= 0 ? r[static_cast<std::size_t>(outs[i].source)]
                                                : outs[i].scalar;
            }
        }
        return true;
    }

    // Writes the column metadata, each row, then a DONE with the row count; more is ORed in, so a
    // non-final statement's DONE says more follows.
    bool select(const Statement& s, std::uint16_t more) {
        Result result;
        if (!query(s, result)) return false;
        out_.colMetadata(result.columns);
        for (const auto& r : result.rows) out_.row(result.columns, r);
        out_.done(tds::kDoneCount | more, kCmdSelect, result.rows.size());
        return true;
    }

    // DBCC SQLPERF(LOGSPACE): each database's log size and the share of it in use.
    bool sqlPerf(std::uint16_t more) {
        // Log Size and Log Space Used are sent as Real; Status is always 0.
        const std::vector<Column> columns = {
            {"Database Name", ColumnType::NVarChar, 128},
            {"Log Size (MB)", ColumnType::Real, 0},
            {"Log Space Used (%)", ColumnType::Real, 0},
            {"Status", ColumnType::Int, 0},
        };
        out_.colMetadata(columns);
        std::uint64_t n = 0;
        for (Database& db : state_.databases) {
            const DbFile* log = db.logFile();
            // Databases without a log file are skipped and not counted.
            if (!log) continue;
            const std::int64_t pages = currentPages(state_, *log);
            // activePages is capped at the file size, so used never exceeds 100, e.g. 640 active
            // of 1280 pages gives 50. An empty log reports 0.
            const double used =
                pages > 0 ? 100.0 * static_cast<double>(std::min(log->activePages, pages)) /
                                static_cast<double>(pages)
                          : 0.0;
            // The size in MB is pages times kPageBytes divided by 1048576.
            out_.row(columns, {db.name, static_cast<double>(pages) * kPageBytes / (1024.0 * 1024.0),
                               used, std::int64_t{0}});
            ++n;
        }
        // The result's DONE always says more follows, because message 2528 and a second DONE with
        // the caller's more flag come after it.
        out_.done(tds::kDoneCount | tds::kDoneMore, kCmdDbcc, n);
        info(2528, 10,
             "DBCC execution completed. If DBCC printed error messages, contact your system "
             "administrator.");
        out_.done(more, kCmdDbcc, 0);
        return true;
    }

    // On success the session's database changes, and an ENVCHANGE with the new and old names, then
    // message 5701, come before the DONE.
    bool use(const Statement& s, std::uint16_t more) {
        const Database* db = state_.findDatabase(s.database);
        if (!db) {
            error(911, 1, 16,
                  "Database '" + s.database +
                      "' does not exist. Make sure that the name is entered correctly.");
            return false;
        }
        const std::string old = session_.database;
        // The catalogue's spelling of the name is stored, not the one typed.
        session_.database = db->name;
        out_.envChange(tds::kEnvDatabase, db->name, old);
        info(5701, 0, "Changed database context to '" + db->name + "'.");
        out_.done(more, 0, 0);
        return true;
    }

    // The checks run in order: a missing database, tempdb, then alterable's state checks; only
    // after all of them is the model changed.
    bool alter(const Statement& s, std::uint16_t more) {
        Database* db = state_.findDatabase(s.database);
        if (!db) {
            error(5011, 5, 14,
                  "User does not have permission to alter database '" + s.database +
                      "', the database does not exist, or the database is not in a state that "
                      "allows access checks.");
            // A missing database gets two errors, 5011 and then 5069.
            error(5069, 1, 16, "ALTER DATABASE statement failed.");
            return false;
        }
        // tempdb accepts only SIMPLE.
        if (equalsNoCase(db->name, "tempdb") && s.recovery != Recovery::Simple) {
            error(5058, 1, 16, "Option 'RECOVERY' cannot be set in database 'tempdb'.");
            return false;
        }
        if (!alterable(*db)) return false;
        // The switch to SIMPLE truncates the log at its checkpoint.
        if (s.recovery == Recovery::Simple &&
            (db->logReuseWait == "LOG_BACKUP" || db->logReuseWait == "CHECKPOINT")) {
            // Only these two wait codes are cleared; any other code stays, and shrink then treats
            // it as holding the log.
            db->logReuseWait = "NOTHING";
        }
        db->recovery = s.recovery;
        out_.done(more, 0, 0);
        return true;
    }

    // What SQL Server answers when the recovery model of such a database is changed.
    bool alterable(const Database& db) {
        // The first matching condition chooses the message, in order: snapshot, not ONLINE,
        // read-only, then mirrored or in an availability replica. Every refusal adds 5069 after
        // its own error.
        if (db.sourceDatabaseId != 0) {
            error(5093, 1, 16, "The operation cannot be performed on a database snapshot.");
        } else if (!equalsNoCase(db.stateDesc, "ONLINE")) {
            // The state text is lowercased into the sentence, e.g. OFFLINE gives 'because it is
            // offline'.
            error(942, 4, 14,
                  "Database '" + db.name + "' cannot be opened because it is " +
                      lowerAscii(db.stateDesc) + ".");
        } else if (db.readOnly) {
            error(5004, 1, 16,
                  "To use ALTER DATABASE, the database must be in a writable state in which a "
                  "checkpoint can be executed.");
        } else if (!db.replicaId.empty() || !db.mirroringGuid.empty()) {
            error(1468, 1, 16,
                  "The operation cannot be performed on database \"" + db.name +
                      "\" because it is involved in a database mirroring session or an "
                      "availability group. Some operations are not allowed on a database that is "
                      "participating in a database mirroring session or in an availability "
                      "group.");
        } else {
            return true;
        }
        error(5069, 1, 16, "ALTER DATABASE statement failed.");
        return false;
    }

    bool shrink(const Statement& s, std::uint16_t more) {
        // Works on the session's database, not on one named in the statement.
        Database* db = state_.findDatabase(session_.database);
        if (!db) {
            error(911, 1, 16,
                  "Database '" + session_.database +
                      "' does not exist. Make sure that the name is entered correctly.");
            return false;
        }
        DbFile* file = nullptr;
        if (s.fileById) {
            for (DbFile& f : db->files) {
                // The id is compared as decimal text, so 02 does not match file 2.
                if (std::to_string(f.fileId) == s.file) file = &f;
            }
        } else {
            file = db->findFile(s.file);
        }
        if (!file) {
            error(8985, 1, 16,
                  "Could not locate file '" + s.file + "' for database '" + db->name +
                      "' in sys.database_files. The file either does not exist, or was "
                      "dropped. ");
            return false;
        }
        // A log keeps its active part unless SIMPLE recovery lets a checkpoint clear it.
        const bool simpleLog = file->type == FileType::Log && db->recovery == Recovery::Simple &&
                               !holdsLog(db->logReuseWait);
        // The lowered activePages stays in the state, so a later SQLPERF(LOGSPACE) reports less of
        // the log in use.
        if (simpleLog) file->activePages = std::min(file->activePages, file->minPages);
        // The smallest size allowed is the larger of the file's minimum and its active part.
        const std::int64_t floor = std::max(file->minPages, file->activePages);
        const std::int64_t target =
            s.truncateOnly ? floor : std::max(floor, s.targetMb * (1024 * 1024 / kPageBytes));
        const std::int64_t current = currentPages(state_, *file);
        // A shrink never grows a file: after is the smaller of the current size and the target.
        const std::int64_t after = std::min(current, target);
        // resizeFile runs only when the size falls, and its failure is reported as error 5054.
        if (after < current && !resizeFile(state_, *file, after)) {
            error(5054, 1, 16, "Could not cleanup deferred deallocations from filegroup.");
            return false;
        }
        const std::vector<Column> columns = {
            {"DbId", ColumnType::SmallInt, 0},   {"FileId", ColumnType::Int, 0},
            {"CurrentSize", ColumnType::Int, 0}, {"MinimumSize", ColumnType::Int, 0},
            {"UsedPages", ColumnType::Int, 0},   {"EstimatedPages", ColumnType::Int, 0},
        };
        out_.colMetadata(columns);
        // CurrentSize is read after the resize; UsedPages and EstimatedPages both report floor.
        out_.row(columns, {std::int64_t{db->id}, std::int64_t{file->fileId},
                           currentPages(state_, *file), file->minPages, floor, floor});
        // NO_INFOMSGS leaves out message 2528 and ends with a single DONE carrying the caller's
        // flag.
        if (s.noInfoMsgs) {
            out_.done(tds::kDoneCount | more, kCmdDbcc, 1);
            return true;
        }
        // DBCC closes its result set, then reports completion.
        out_.done(tds::kDoneCount | tds::kDoneMore, kCmdDbcc, 1);
        info(2528, 10,
             "DBCC execution completed. If DBCC printed error messages, contact your system "
             "administrator.");
        out_.done(more, kCmdDbcc, 0);
        return true;
    }

    State& state_;
    Session& session_;
    tds::TokenWriter& out_;
    bool statementOnly_ = false;
};

}  // namespace

// Tokenizes and parses the whole batch before executing, so a syntax error anywhere runs nothing.
// Returns false when any statement failed. When maxStatements is reached, execution stops and
// nothing more is written, so the last DONE written still has more set; e.g. with a limit of 2, a
// batch of 3 runs two.
bool runBatch(std::string_view sql, State& state, Session& session, tds::TokenWriter& out,
              std::size_t maxStatements) {
    const TokenizeResult tokens = tokenize(sql);
    Executor exec(state, session, out);
    if (tokens.unclosed) {
        exec.error(
            105, 1, 15,
            "Unclosed quotation mark after the character string '" + *tokens.unclosed + "'.");
        // Both errors, 105 and 102, quote the unclosed text.
        exec.error(102, 1, 15, "Incorrect syntax near '" + *tokens.unclosed + "'.");
        out.done(tds::kDoneError, 0, 0);
        return false;
    }
    Parser parser(tokens.tokens);
    const auto statements = parser.batch();
    if (!statements) {
        exec.error(102, 1, 15, "Incorrect syntax near '" + parser.nearText() + "'.");
        out.done(tds::kDoneError, 0, 0);
        return false;
    }
    // An empty batch, e.g. only comments or semicolons, gets one final DONE and nothing else.
    if (statements->empty()) {
        out.done(tds::kDoneFinal, 0, 0);
        return true;
    }
    bool ok = true;
    for (std::size_t i = 0; i < statements->size(); ++i) {
        // Cut short: the answers so far, each marked as followed by more.
        if (i == maxStatements) return ok;
        const bool last = i + 1 == statements->size();
        if (!exec.run((*statements)[i], last ? 0 : tds::kDoneMore)) {
            ok = false;
            // A statement-only error before the last statement writes an error DONE with more and
            // moves on. On the last statement it falls through to a plain error DONE.
            if (exec.statementOnly() && !last) {
                out.done(tds::kDoneError | tds::kDoneMore, 0, 0);
                continue;
            }
            // Any other error ends the batch.
            out.done(tds::kDoneError, 0, 0);
            return false;
        }
    }
    return ok;
}

// Parses without executing; an unclosed quote or a syntax error counts as 0, the same as an empty
// batch.
std::size_t statementCount(std::string_view sql) {
    const TokenizeResult tokens = tokenize(sql);
    if (tokens.unclosed) return 0;
    Parser parser(tokens.tokens);
    const auto statements = parser.batch();
    return statements ? statements->size() : 0;
}

// Writes a fixed error 102 near ';' and an error DONE, whatever the batch contains.
void refuseBatch(const Session& session, tds::TokenWriter& out) {
    out.message(true, 102, 1, 15, "Incorrect syntax near ';'.", session.serverName);
    out.done(tds::kDoneError, 0, 0);
}

// Writes a permission error for the batch without parsing it. The database named is the word after
// the first DATABASE or USE token, else the session's database. 2571 and 5011 have their own texts
// and states; any other number gets a generic text with state 1 and severity 16.
void denyBatch(std::string_view sql, int errorNumber, const Session& session,
               tds::TokenWriter& out) {
    const TokenizeResult tokens = tokenize(sql);
    std::string database = session.database;
    const auto& t = tokens.tokens;
    // Stopping at i + 1 < size keeps t[i + 1] in range; End is last, so a DATABASE at the very end
    // has no name to take.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind == Kind::Word &&
            (equalsNoCase(t[i].text, "DATABASE") || equalsNoCase(t[i].text, "USE")) &&
            (t[i + 1].kind == Kind::Word || t[i + 1].kind == Kind::Quoted)) {
            database = t[i + 1].text;
            break;
        }
    }
    if (errorNumber == 2571) {
        out.message(true, 2571, 3, 14,
                    "User does not have permission to run DBCC SHRINKFILE.", session.serverName);
    } else if (errorNumber == 5011) {
        out.message(true, 5011, 5, 14,
                    "User does not have permission to alter database '" + database +
                        "', the database does not exist, or the database is not in a state "
                        "that allows access checks.",
                    session.serverName);
    } else {
        out.message(true, errorNumber, 1, 16,
                    "User does not have permission to perform this action.", session.serverName);
    }
    out.done(tds::kDoneError, 0, 0);
}

}  // namespace karvath::standin
