#include "sql/OdbcSession.h"

#ifdef _WIN32
#include <windows.h>  // Windows' ODBC headers need its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/Gbk.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 16-bit SQLWCHAR");

std::u16string connectValue(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const bool plain =
        text.find(u';') == std::u16string::npos &&
        (text.empty() || (text.front() != u'{' && !blank(text.front()) && !blank(text.back())));
    if (plain) return text;
    std::u16string quoted = u"{";
    for (char16_t c : text) {
        quoted += c;
        if (c == u'}') quoted += u'}';
    }
    return quoted + u"}";
}

std::string connectValue(const std::string& value) {
    // Looked at as characters: the second byte of a GBK character may be "{" or "}".
    const std::u16string text = gbkToUtf16(value);
    const std::u16string carried = connectValue(text);
    return carried == text ? value : utf16ToGbk(carried);
}

std::u16string withDsnPath(const std::string& connectionString, const std::u16string& dsnPath) {
    const std::string head = "ODBC;FILEDSN=";
    const std::size_t rest = connectionString.rfind(head, 0) == 0 ? head.size() : 0;
    return gbkToUtf16(head) + connectValue(dsnPath) +
           gbkToUtf16(connectionString.substr(rest));
}

ConnectText buildConnectText(const std::string& dsnPath, const std::string& rawServer,
                             const std::string& rawLogin, const std::string& rawPassword,
                             const std::string& rawDatabase, const std::string& rawWorkstation) {
    const std::string server = connectValue(rawServer);
    const std::string login = connectValue(rawLogin);
    const std::string password = connectValue(rawPassword);
    const std::string database = connectValue(rawDatabase);
    const std::string workstation = connectValue(rawWorkstation);
    ConnectText t;
    t.dsnContent = "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=" + server;
    t.connectionString =
        "ODBC;FILEDSN=" + connectValue(dsnPath) + ";DRIVER=SQL Server;SERVER=" + server;
    if (!login.empty()) {
        t.dsnContent += "\r\nUID=" + login;
        t.connectionString += ";UID=" + login;
    }
    if (!password.empty()) t.connectionString += ";PWD=" + password;
    if (!database.empty()) {
        t.dsnContent += "\r\nDATABASE=" + database;
        t.connectionString += ";DATABASE=" + database;
    }
    if (!workstation.empty()) {
        t.dsnContent += "\r\nWSID=" + workstation;
        t.connectionString += ";WSID=" + workstation;
    }
    t.dsnContent += "\r\n";
    t.connectionString += ";";
    return t;
}

namespace {

// One ODBC handle, freed with its owner.
class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
    }
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : type_(o.type_), handle_(std::exchange(o.handle_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            type_ = o.type_;
            handle_ = std::exchange(o.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    void reset() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
        handle_ = SQL_NULL_HANDLE;
    }

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

std::u16string wide(const std::string& gbk) { return gbkToUtf16(gbk); }

SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

SQLPOINTER intAttr(long value) { return reinterpret_cast<SQLPOINTER>(value); }

}  // namespace

struct OdbcSession::Connection {
    Handle env;  // declared first: freed after the connection handle
    Handle dbc;
    bool connected = false;

    ~Connection() {
        if (connected) SQLDisconnect(dbc.get());
    }
};

struct OdbcSession::Table {
    std::vector<std::string> names;  // GBK
    std::vector<std::vector<FieldValue>> rows;
    std::size_t current = 0;  // rows.size() once moved past the last row
};

namespace {

using Table = OdbcSession::Table;

// A statement handle with the session's query timeout.
Handle newStatement(SQLHDBC dbc, int queryTimeout) {
    Handle stmt(SQL_HANDLE_STMT, dbc);
    if (stmt) SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, intAttr(queryTimeout), 0);
    return stmt;
}

// FreeTDS's own numbers for a connection that broke under a call.
constexpr SQLINTEGER kFreeTdsReadFailed = 20004;
constexpr SQLINTEGER kFreeTdsWriteFailed = 20006;
constexpr SQLINTEGER kFreeTdsUnexpectedEof = 20017;

// What the diagnostics of a failed call on this handle say went wrong.
SqlFailure failureOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    SqlFailure failure = SqlFailure::Refused;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[256];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) return failure;
        const auto is = [&state](const char16_t* code) {
            for (int i = 0; i < 5; ++i)
                if (static_cast<char16_t>(state[i]) != code[i]) return false;
            return true;
        };
        // A connection gone outweighs the timeout that may have come before it.
        // Not all of class 08: FreeTDS reports "database does not exist" (911)
        // as 08004, and that is a refusal. It reports a connection closed
        // under a call as a warning, 01000 with its own error number.
        if (is(u"08S01") || is(u"08001") || is(u"08003") || is(u"08007")) return SqlFailure::Lost;
        if (is(u"01000") && (native == kFreeTdsUnexpectedEof || native == kFreeTdsReadFailed ||
                             native == kFreeTdsWriteFailed))
            return SqlFailure::Lost;
        if (is(u"HYT00") || is(u"HYT01")) failure = SqlFailure::Timeout;
    }
}

// SQL Server's numbers for a login it refused: a wrong name or password
// (18456), a Windows login from a domain it does not trust (18452), a login
// disabled (18470), locked out (18486), whose password has expired (18487) or
// must be changed (18488).
constexpr SQLINTEGER kLoginRefusedErrors[] = {18456, 18452, 18470, 18486, 18487, 18488};

// Whether any diagnostic record of a failed call on this connection handle
// satisfies `test(state, native error)`.
bool anyDiagnostic(SQLHDBC dbc, const std::function<bool(std::u16string_view, SQLINTEGER)>& test) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[256];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) return false;
        char16_t code[5];
        std::transform(state, state + 5, code, [](SQLWCHAR c) { return static_cast<char16_t>(c); });
        if (test(std::u16string_view(code, 5), native)) return true;
    }
}

// Whether the server refused the login of a failed connect on this handle.
// FreeTDS passes the server's error on (SQLSTATE 42000 with the server's
// number) and then adds 08001, "Unable to connect to data source", which it
// also gives for a server it never reached; Microsoft's drivers say 28000.
bool loginRefusedOn(SQLHDBC dbc) {
    return anyDiagnostic(dbc, [](std::u16string_view state, SQLINTEGER native) {
        return std::find(std::begin(kLoginRefusedErrors), std::end(kLoginRefusedErrors), native) !=
                   std::end(kLoginRefusedErrors) ||
               state == u"28000";
    });
}

// Whether a failed connect on this handle waited out its login timeout: the
// server took the connection and never answered the login. FreeTDS says
// HYT00 and then adds the same 08001 as for a server it never reached.
bool loginTimedOutOn(SQLHDBC dbc) {
    return anyDiagnostic(dbc, [](std::u16string_view state, SQLINTEGER) {
        return state == u"HYT00" || state == u"HYT01";
    });
}

// The first error the server sent for a failed call on this handle, without
// the driver's "[vendor][driver][SQL Server]" prefixes; empty when there is none.
std::string serverMessageOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) return {};
        // Class 01 is a warning or an informational message, not the refusal.
        if (static_cast<char16_t>(state[0]) == u'0' && static_cast<char16_t>(state[1]) == u'1')
            continue;
        const std::size_t size = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), std::size(message) - 1);
        std::u16string text(reinterpret_cast<const char16_t*>(message), size);
        while (!text.empty() && text.front() == u'[') {
            const std::size_t close = text.find(u']');
            if (close == std::u16string::npos) break;
            text.erase(0, close + 1);
        }
        return utf16ToGbk(text);
    }
}

bool execute(SQLHSTMT stmt, const std::string& sql, SQLRETURN& rc) {
    std::u16string text = wide(sql);
    rc = SQLExecDirectW(stmt, sqlw(text), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA: the statement ran and produced nothing (ALTER DATABASE with FreeTDS).
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

}  // namespace

FieldValue::Kind fieldKindOf(int sqlType) {
    using K = FieldValue::Kind;
    switch (sqlType) {
        case SQL_INTEGER:
            return K::Int;
        case SQL_SMALLINT:
            return K::Short;
        case SQL_TINYINT:
            return K::Byte;
        case SQL_REAL:
            return K::Float;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return K::Double;
        case SQL_BIT:
            return K::Bool;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case -154:  // SQL_SS_TIME2, SQL Server's time
        case -155:  // SQL_SS_TIMESTAMPOFFSET, datetimeoffset
            return K::DateTime;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return K::Bytes;
        default:
            // The character types, numeric, decimal, bigint, and anything the
            // driver adds (uniqueidentifier, xml, sql_variant) read as text.
            return K::Text;
    }
}

namespace {

// Reads a text or binary column in pieces; false on a driver error.
// Sets isNull for a NULL value, replaced for a text GBK cannot hold whole, and
// cut when the value went past SqlSession::kMaxFieldBytes (it is kept up to
// there, the rest left unread).
bool readLong(SQLHSTMT stmt, SQLUSMALLINT col, bool binary, std::string& out, bool& isNull,
              bool& replaced, bool& cut) {
    constexpr SQLLEN kChunk = 512;  // bytes; catalogue texts mostly fit in one piece
    std::u16string text;
    std::string bytes;
    std::vector<char> buf(kChunk + sizeof(SQLWCHAR));
    isNull = false;
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc =
            SQLGetData(stmt, col, binary ? SQL_C_BINARY : SQL_C_WCHAR, buf.data(), kChunk, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return false;
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        // Room for data in this call: text leaves space for its terminator.
        SQLLEN room = binary ? kChunk : kChunk - static_cast<SQLLEN>(sizeof(SQLWCHAR));
        SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
        if (binary) {
            bytes.append(buf.data(), static_cast<std::size_t>(got));
        } else {
            std::size_t n = static_cast<std::size_t>(got) / sizeof(char16_t);
            std::size_t at = text.size();
            text.resize(at + n);
            std::memcpy(text.data() + at, buf.data(), n * sizeof(char16_t));
        }
        const std::size_t held = binary ? bytes.size() : text.size() * sizeof(char16_t);
        if (held > SqlSession::kMaxFieldBytes) {
            cut = true;
            break;
        }
        if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: truncated, more to come
    }
    if (binary) {
        if (bytes.size() > SqlSession::kMaxFieldBytes) bytes.resize(SqlSession::kMaxFieldBytes);
        out = std::move(bytes);
        return true;
    }
    std::size_t units = SqlSession::kMaxFieldBytes / sizeof(char16_t);
    if (text.size() > units) {
        // Not between the halves of a pair.
        if (text[units] >= 0xDC00 && text[units] <= 0xDFFF) --units;
        text.resize(units);
    }
    out = utf16ToGbk(text);
    // A character GBK lacks reads as "?": only a text that comes back the same
    // names the same thing when it is sent to the server.
    replaced = gbkToUtf16(out) != text;
    return true;
}

bool readValue(SQLHSTMT stmt, SQLUSMALLINT col, FieldValue::Kind kind, FieldValue& v, bool& cut) {
    using K = FieldValue::Kind;
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    v.kind = kind;
    switch (kind) {
        case K::Int: {
            SQLINTEGER x = 0;
            rc = SQLGetData(stmt, col, SQL_C_SLONG, &x, 0, &ind);
            v.integer = x;
            break;
        }
        case K::Short: {
            SQLSMALLINT x = 0;
            rc = SQLGetData(stmt, col, SQL_C_SSHORT, &x, 0, &ind);
            v.integer = x;
            break;
        }
        case K::Byte: {
            SQLCHAR x = 0;
            rc = SQLGetData(stmt, col, SQL_C_UTINYINT, &x, 0, &ind);
            v.integer = x;
            break;
        }
        case K::Bool: {
            SQLCHAR x = 0;
            rc = SQLGetData(stmt, col, SQL_C_BIT, &x, 0, &ind);
            v.integer = x;
            break;
        }
        case K::Float: {
            SQLREAL x = 0;
            rc = SQLGetData(stmt, col, SQL_C_FLOAT, &x, 0, &ind);
            v.real = x;
            break;
        }
        case K::Double: {
            SQLDOUBLE x = 0;
            rc = SQLGetData(stmt, col, SQL_C_DOUBLE, &x, 0, &ind);
            v.real = x;
            break;
        }
        case K::Text:
        case K::DateTime:
        case K::Bytes: {
            bool isNull = false;
            bool replaced = false;
            if (!readLong(stmt, col, kind == K::Bytes, v.text, isNull, replaced, cut)) return false;
            v.replaced = replaced && kind == K::Text;
            if (isNull) v = FieldValue{};
            return true;
        }
    }
    if (!SQL_SUCCEEDED(rc)) return false;
    if (ind == SQL_NULL_DATA) v = FieldValue{};
    return true;
}

// Reads the current result of stmt whole (names, kinds, every row), up to
// SqlSession::kMaxAnswerRows rows and kMaxFieldBytes a field: past them
// `cut` is set and the rest is left for SQLMoreResults to drop.
bool readTable(SQLHSTMT stmt, SQLSMALLINT columns, Table& table, bool& cut) {
    std::vector<FieldValue::Kind> kinds;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        std::u16string name(128, u'\0');
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        for (;;) {
            SQLRETURN rc = SQLDescribeColW(stmt, c, reinterpret_cast<SQLWCHAR*>(name.data()),
                                           static_cast<SQLSMALLINT>(name.size()), &nameLength,
                                           &type, &size, &digits, &nullable);
            if (!SQL_SUCCEEDED(rc)) return false;
            if (nameLength < static_cast<SQLSMALLINT>(name.size())) break;
            name.assign(static_cast<std::size_t>(nameLength) + 1, u'\0');
        }
        name.resize(static_cast<std::size_t>(nameLength));
        table.names.push_back(utf16ToGbk(name));
        kinds.push_back(fieldKindOf(type));
    }
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(rc)) return false;
        if (table.rows.size() >= SqlSession::kMaxAnswerRows) {
            cut = true;
            return true;
        }
        std::vector<FieldValue> row(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (!readValue(stmt, static_cast<SQLUSMALLINT>(i + 1), kinds[i], row[i], cut))
                return false;
        }
        table.rows.push_back(std::move(row));
    }
}

// Fetches every row of every remaining result; false when any of them failed.
bool drain(SQLHSTMT stmt) {
    for (;;) {
        SQLSMALLINT columns = 0;
        if (SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0) {
            SQLRETURN rc;
            while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            }
            if (rc != SQL_NO_DATA) return false;
        }
        SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(rc)) return false;
    }
}

}  // namespace

OdbcSession::OdbcSession(Platform& platform) : platform_(platform) {
    // FreeTDS, when not told which protocol to speak, retries a login that
    // timed out in Sybase's TDS 5.0, and its logout from a server that never
    // answers then waits for ever: a silent server would hang the program
    // past every timeout. SQL Server speaks TDS 7, so say so, unless the
    // user's environment has chosen a version already.
    platform_.setEnvironmentDefault("TDSVER", "7.4");
}

OdbcSession::~OdbcSession() { closeConnection(); }

std::string OdbcSession::dsnPath() { return platform_.tempDirectory() + "~sqlsrv.dsn"; }

ConnectText OdbcSession::connectText(const std::string& server, const std::string& login,
                                     const std::string& password, const std::string& database) {
    return textFor(utf8ToGbk(dsnPath()), server, login, password, database);
}

ConnectText OdbcSession::textFor(const std::string& gbkDsnPath, const std::string& server,
                                 const std::string& login, const std::string& password,
                                 const std::string& database) {
    return buildConnectText(gbkDsnPath, server, login, password, database, platform_.computerName());
}

bool OdbcSession::driverConnect(void* dbc, const std::u16string& connectionString) {
    std::u16string in = connectionString;
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(
        static_cast<SQLHDBC>(dbc), nullptr, sqlw(in), static_cast<SQLSMALLINT>(in.size()), out,
        static_cast<SQLSMALLINT>(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    return SQL_SUCCEEDED(rc);
}

bool OdbcSession::openConnection(const std::string& server, const std::string& login,
                                 const std::string& password, const std::string& database) {
    const std::string dsnPath = this->dsnPath();
    // Built once with an empty path: the file's content and the string agree.
    const ConnectText text = textFor("", server, login, password, database);
    // Created private and never through a link planted in its place. Without
    // it Windows' driver manager would read whatever file stands there, or
    // none: the attempt ends as a failed connection, before anything is sent.
    if (!platform_.createPrivateFile(dsnPath, text.dsnContent)) {
        platform_.removeFile(dsnPath);
        lastFailure_ = SqlFailure::Lost;
        return false;
    }

    auto fresh = std::make_unique<Connection>();
    fresh->env = Handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (fresh->env) {
        SQLSetEnvAttr(fresh->env.get(), SQL_ATTR_ODBC_VERSION, intAttr(SQL_OV_ODBC3), 0);
        fresh->dbc = Handle(SQL_HANDLE_DBC, fresh->env.get());
    }
    if (fresh->dbc) {
        SQLHDBC dbc = fresh->dbc.get();
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, intAttr(loginTimeout_), 0);
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, intAttr(SQL_MODE_READ_WRITE), 0);
        fresh->connected = driverConnect(
            dbc,
            withDsnPath(text.connectionString, utf8ToUtf16(dsnPath)));
        if (!fresh->connected) {
            // Refused only for a login the server refused: anything else that
            // ends an attempt before a session exists (nothing listening, the
            // driver missing) left the server out of reach.
            const SqlFailure f = failureOf(SQL_HANDLE_DBC, dbc);
            lastFailure_ = loginRefusedOn(dbc)   ? SqlFailure::Refused
                           : loginTimedOutOn(dbc) ? SqlFailure::Timeout
                           : f == SqlFailure::Refused ? SqlFailure::Lost
                                                      : f;
        }
    } else {
        lastFailure_ = SqlFailure::Lost;
    }

    platform_.removeFile(dsnPath);
    if (!fresh->connected) return false;
    closeConnection();
    connection_ = std::move(fresh);
    lastFailure_ = SqlFailure::None;
    return true;
}

void OdbcSession::closeConnection() {
    // Handles of the released result sets are not given out again.
    const long next = static_cast<long>(firstHandle_) + static_cast<long>(tables_.size());
    firstHandle_ = next > INT_MAX / 2 ? 1 : static_cast<ResultSet>(next);
    tables_.clear();
    connection_.reset();
}

ResultSet OdbcSession::runQuery(const std::string& sql) {
    lastFailure_ = connection_ ? SqlFailure::Refused : SqlFailure::Lost;
    if (sql.empty() || !connection_) return 0;
    Handle stmt = newStatement(connection_->dbc.get(), queryTimeout_);
    if (!stmt) return 0;
    const auto failed = [this, &stmt] {
        lastFailure_ = failureOf(SQL_HANDLE_STMT, stmt.get());
        return 0;
    };
    SQLRETURN rc;
    if (!execute(stmt.get(), sql, rc)) return failed();

    Table table;
    if (rc != SQL_NO_DATA) {
        // The first result with columns is the result set; counts before it are skipped.
        for (;;) {
            SQLSMALLINT columns = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) return failed();
            if (columns > 0) {
                bool cut = false;
                if (!readTable(stmt.get(), columns, table, cut)) return failed();
                if (cut) ++answersCut_;
                break;
            }
            rc = SQLMoreResults(stmt.get());
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) return failed();
        }
        // Whatever follows is read and dropped so the connection is free for the next query.
        SQLRETURN more = SQLMoreResults(stmt.get());
        if (SQL_SUCCEEDED(more)) drain(stmt.get());
    }
    tables_.push_back(std::move(table));
    lastFailure_ = SqlFailure::None;
    return firstHandle_ + static_cast<ResultSet>(tables_.size()) - 1;
}

OdbcSession::Table* OdbcSession::find(ResultSet rs) {
    if (rs < firstHandle_) return nullptr;
    const std::size_t index = static_cast<std::size_t>(rs - firstHandle_);
    return index < tables_.size() ? &tables_[index] : nullptr;
}

void OdbcSession::moveNext(ResultSet rs) {
    Table* t = find(rs);
    if (t && t->current < t->rows.size()) ++t->current;
}

FieldValue OdbcSession::readField(ResultSet rs, const std::string& column) {
    Table* t = find(rs);
    if (!t) return {};
    for (std::size_t i = 0; i < t->names.size(); ++i) {
        if (t->names[i] == column) return readField(rs, static_cast<int>(i + 1));
    }
    return {};
}

FieldValue OdbcSession::readField(ResultSet rs, int position) {
    Table* t = find(rs);
    if (!t || position < 1 || t->current >= t->rows.size()) return {};
    const auto& row = t->rows[t->current];
    const std::size_t index = static_cast<std::size_t>(position - 1);
    return index < row.size() ? row[index] : FieldValue{};
}

bool OdbcSession::executeStatement(const std::string& sql) {
    lastFailure_ = connection_ ? SqlFailure::Refused : SqlFailure::Lost;
    lastStatementMessage_.clear();
    if (sql.empty() || !connection_) return false;
    Handle stmt = newStatement(connection_->dbc.get(), queryTimeout_);
    if (!stmt) return false;
    SQLRETURN rc;
    if (!execute(stmt.get(), sql, rc) || (rc != SQL_NO_DATA && !drain(stmt.get()))) {
        lastFailure_ = failureOf(SQL_HANDLE_STMT, stmt.get());
        if (lastFailure_ == SqlFailure::Refused)
            lastStatementMessage_ = serverMessageOf(SQL_HANDLE_STMT, stmt.get());
        return false;
    }
    lastFailure_ = SqlFailure::None;
    return true;
}

namespace {

// Reads and drops what a batch still holds, so the connection is free for the
// next query; at most `limit` results, as a lost connection fails every call.
void discardResults(SQLHSTMT stmt, std::size_t limit) {
    for (std::size_t i = 0; i < limit; ++i) {
        const SQLRETURN rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) return;
        if (!SQL_SUCCEEDED(rc)) continue;
        SQLSMALLINT columns = 0;
        if (SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0) {
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            }
        }
    }
}

}  // namespace

std::vector<ResultSet> OdbcSession::runBatch(const std::vector<std::string>& queries) {
    std::vector<ResultSet> sets(queries.size(), 0);
    lastFailure_ = connection_ ? SqlFailure::Refused : SqlFailure::Lost;
    if (queries.empty() || !connection_) return sets;
    std::string batch;
    for (const std::string& q : queries) {
        if (q.empty()) return sets;
        batch += q;
    }
    Handle stmt = newStatement(connection_->dbc.get(), queryTimeout_);
    if (!stmt) return sets;
    SQLRETURN rc;
    execute(stmt.get(), batch, rc);

    // Each query's answer is the next result: a result set, or an error of its
    // own (the server goes on with the batch after a statement it refused).
    // Counts with no columns are skipped. A batch refused as a whole gives one
    // error and nothing after it; a timeout or a lost connection ends the reading.
    SqlFailure failure = SqlFailure::None;
    std::size_t next = 0;
    bool more = true;
    while (next < queries.size()) {
        if (rc == SQL_NO_DATA) {
            more = false;
            break;
        }
        if (!SQL_SUCCEEDED(rc)) {
            const SqlFailure f = failureOf(SQL_HANDLE_STMT, stmt.get());
            if (failure == SqlFailure::None || f != SqlFailure::Refused) failure = f;
            if (f != SqlFailure::Refused) {
                more = false;
                break;
            }
            ++next;  // that query failed on its own
        } else {
            SQLSMALLINT columns = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) columns = 0;
            if (columns > 0) {
                Table table;
                bool cut = false;
                const bool read = readTable(stmt.get(), columns, table, cut);
                if (cut) ++answersCut_;
                if (!read) {
                    const SqlFailure f = failureOf(SQL_HANDLE_STMT, stmt.get());
                    failure = f;
                    if (f != SqlFailure::Refused) {
                        more = false;
                        break;
                    }
                    ++next;
                } else {
                    tables_.push_back(std::move(table));
                    sets[next++] = firstHandle_ + static_cast<ResultSet>(tables_.size()) - 1;
                }
                if (next == queries.size()) break;
            }
        }
        rc = SQLMoreResults(stmt.get());
    }
    // Queries the batch never reached.
    if (next < queries.size() && failure == SqlFailure::None) failure = SqlFailure::Refused;
    if (more) discardResults(stmt.get(), queries.size() - next + 16);
    lastFailure_ = failure;
    return sets;
}
