/*
 * Runs a database listing as a plain ODBC program through the wide functions. catalogue connects,
 * reads the database count and then every name into a vector. Each listing then sends one file
 * query per name on the same connection, either one at a time or joined into batches. query opens
 * a statement that the caller fetches from and then hands to finish, which drains any pending
 * results and frees it. Handles owns the environment and connection, so they are released on every
 * return; both listings return how many names had a path in their second file row, or -1 when
 * catalogue fails.
 */
#include "BareOdbcListing.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each byte becomes one code unit, so only ASCII input keeps its meaning.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
// Takes a non-const string because the ODBC calls want a mutable SQLWCHAR pointer into the
// char16_t buffer.
SQLWCHAR* w(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// Filled in by catalogue and destroyed when the listing returns. The connection is disconnected
// and freed before the environment it was allocated from.
struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ~Handles() {
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Runs a query on a fresh statement; the caller fetches, then closes it.
SQLHSTMT query(SQLHDBC dbc, const std::u16string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Both failures give SQL_NULL_HSTMT, so callers test only for null.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return SQL_NULL_HSTMT;
    // A copy, because w needs a mutable buffer and sql is const.
    std::u16string text = sql;
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, w(text), SQL_NTS))) {
        // Freed here on an execute failure, so a caller never holds a statement it must not fetch
        // from.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return SQL_NULL_HSTMT;
    }
    return stmt;
}

void finish(SQLHSTMT stmt) {
    // Skips every remaining result set until SQLMoreResults returns anything but SQL_SUCCESS, so
    // nothing is left pending on the connection when the statement is freed.
    while (SQLMoreResults(stmt) == SQL_SUCCESS) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

std::u16string text(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLWCHAR buf[512];
    SQLLEN len = 0;
    // A failed read and a NULL column both give an empty string, which the callers count as not
    // listed.
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_WCHAR, buf, sizeof buf, &len)) ||
        len == SQL_NULL_DATA)
        return {};
    // len is in bytes, so it is divided into code units; for example 20 bytes give 10 characters.
    return std::u16string(reinterpret_cast<const char16_t*>(buf),
                          static_cast<std::size_t>(len) / sizeof(SQLWCHAR));
}

}  // namespace

namespace {

std::u16string fileQuery(const std::u16string& name) {
    // Every query ends in a semicolon, so several can be joined into one batch. Columns 3 and 5
    // are the location and size that logRow reads.
    return u"select database_id,name,physical_name AS CurrentLocation,state_desc,size from "
           u"sys.master_files where database_id=db_id(N'" +
           name + u"');";
}

// Connects, counts and reads the names whole (one pending result per
// connection); false on failure.
bool catalogue(Handles& h, const std::string& server, const std::string& login,
               const std::string& password, SQLINTEGER& n, std::vector<std::u16string>& list) {
    // Handles go straight into h, so an early false still frees them through h's destructor.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) return false;
    SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) return false;
    std::u16string connect = wide("DRIVER=SQL Server;SERVER=" + server + ";UID=" + login +
                                  ";PWD=" + password + ";DATABASE=master;");
    if (!SQL_SUCCEEDED(SQLDriverConnectW(h.dbc, nullptr, w(connect), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT)))
        return false;

    // The count is read and its statement finished before the names are asked for, because the
    // connection carries only one pending result.
    SQLHSTMT count = query(h.dbc, u"SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES");
    if (!count) return false;
    n = 0;
    // n stays 0 when there is no row. SQL_C_SLONG reads a 32-bit integer, so the length argument
    // is ignored.
    if (SQL_SUCCEEDED(SQLFetch(count))) SQLGetData(count, 1, SQL_C_SLONG, &n, 0, nullptr);
    finish(count);

    SQLHSTMT names = query(h.dbc, u"SELECT NAME FROM MASTER.DBO.SYSDATABASES");
    if (!names) return false;
    while (SQL_SUCCEEDED(SQLFetch(names))) list.push_back(text(names, 1));
    finish(names);
    return true;
}

// The second row's CurrentLocation and size of the current result; false
// when it has no second row.
bool logRow(SQLHSTMT files, std::u16string& path, SQLINTEGER& pages) {
    // The first row is fetched and discarded; both fetches must succeed.
    if (!SQL_SUCCEEDED(SQLFetch(files)) || !SQL_SUCCEEDED(SQLFetch(files))) return false;
    path = text(files, 3);
    // pages keeps its old value if this read fails.
    SQLGetData(files, 5, SQL_C_SLONG, &pages, 0, nullptr);
    return true;
}

}  // namespace

int bareOdbcListing(const std::string& server, const std::string& login,
                    const std::string& password) {
    Handles h;
    SQLINTEGER n = 0;
    std::vector<std::u16string> list;
    if (!catalogue(h, server, login, password, n, list)) return -1;

    int listed = 0;
    // The loop is bounded by both the count and the names actually read, in case the two differ.
    for (SQLINTEGER i = 0; i < n && i < static_cast<SQLINTEGER>(list.size()); ++i) {
        SQLHSTMT files = query(h.dbc, fileQuery(list[static_cast<std::size_t>(i)]));
        if (!files) continue;
        std::u16string path;
        SQLINTEGER pages = 0;
        // The result is ignored: when there is no second row, path stays empty and the name is not
        // counted.
        logRow(files, path, pages);
        finish(files);
        if (!path.empty()) ++listed;
    }
    return listed;
}

int bareOdbcBatchedListing(const std::string& server, const std::string& login,
                           const std::string& password, int batchSize) {
    Handles h;
    SQLINTEGER n = 0;
    std::vector<std::u16string> list;
    if (!catalogue(h, server, login, password, n, list)) return -1;
    // A negative count is clamped to 0 before the comparison with the list size.
    const std::size_t total = std::min(static_cast<std::size_t>(n < 0 ? 0 : n), list.size());

    int listed = 0;
    for (std::size_t first = 0; first < total; first += static_cast<std::size_t>(batchSize)) {
        // For example, total 10 and batchSize 4 give the ranges [0,4), [4,8) and [8,10).
        const std::size_t end = std::min(total, first + static_cast<std::size_t>(batchSize));
        std::u16string batch;
        for (std::size_t i = first; i < end; ++i) batch += fileQuery(list[i]);
        SQLHSTMT files = query(h.dbc, batch);
        if (!files) continue;
        // Results arrive in the order the queries were joined, one per name.
        for (std::size_t i = first; i < end; ++i) {
            std::u16string path;
            SQLINTEGER pages = 0;
            logRow(files, path, pages);
            if (!path.empty()) ++listed;
            // FreeTDS skips the next result when this one was not fetched to its end.
            while (SQL_SUCCEEDED(SQLFetch(files))) {
            }
            // Moves to the next name's result, except after the last one. If it cannot move, the
            // rest of the batch is given up and not counted.
            if (i + 1 < end && !SQL_SUCCEEDED(SQLMoreResults(files))) break;
        }
        finish(files);
    }
    return listed;
}
