#include "sql/LogStatus.h"

#include <algorithm>
#include <vector>

#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "sql/Batch.h"
#include "sql/GbkText.h"
#include "sql/LogHistory.h"
#include "sql/LogStatusTips.h"
#include "sql/LogText.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

constexpr const char* kListCount = "SELECT count(NAME) FROM MASTER.DBO.SYSDATABASES";
constexpr const char* kListNames = "SELECT NAME FROM MASTER.DBO.SYSDATABASES";
constexpr const char* kChooserCount = "SELECT count(name) FROM master.dbo.sysdatabases";
constexpr const char* kChooserNames = "SELECT Name FROM Master..SysDatabases";

// The second row of the file query is the log file; 0 when the query failed.
ResultSet queryLogRow(SqlSession& db, const std::string& database) {
    ResultSet files = db.runQuery(logFileQuery(database));
    if (files != 0) db.moveNext(files);
    return files;
}

// The listing sends its file queries this many to a round trip: 1,000
// databases take five, and a batch's text stays modest (26,000 characters for
// names of six, 50,000 for names of the longest kind, 128 characters), far
// below any server's limit, as does the answer of 200 small result sets.
constexpr std::size_t kFileQueriesPerBatch = 200;

// The file query results of these databases, in order, each on its second row
// (the log file); 0 for a query that failed. The queries go in batches; a
// batch the server refused is sent again one query at a time (runQueriesTogether).
// After a timeout or a lost connection nothing more is sent, and the queries
// not answered are marked unmeasured: one more batch would only wait once more.
struct LogRows {
    std::vector<ResultSet> rows;
    std::vector<bool> unmeasured;
    bool cut = false;  // the server stopped answering or the connection went
};

bool unanswered(SqlSession& db) {
    return db.lastFailure() == SqlFailure::Timeout || db.lastFailure() == SqlFailure::Lost;
}

LogRows queryLogRows(SqlSession& db, const std::vector<std::string>& databases) {
    LogRows out;
    out.rows.reserve(databases.size());
    for (std::size_t first = 0; first < databases.size(); first += kFileQueriesPerBatch) {
        const std::size_t end = std::min(databases.size(), first + kFileQueriesPerBatch);
        if (out.cut) {
            out.rows.resize(end, 0);
            out.unmeasured.resize(end, true);
            continue;
        }
        std::vector<std::string> texts;
        texts.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) texts.push_back(logFileQuery(databases[i]));
        const std::vector<ResultSet> answers = runQueriesTogether(db, texts);
        out.cut = unanswered(db);
        for (ResultSet files : answers) {
            if (files != 0) db.moveNext(files);
            out.rows.push_back(files);
            out.unmeasured.push_back(files == 0 && out.cut);
        }
    }
    return out;
}

enum class Measure { Local, Remote };

void listLogStatus(Karvath& k, Measure measure) {
    k.view.clearRows(超级列表框1);
    k.state.listedDatabases.clear();
    k.db.closeConnection();
    // Without a session or a count nothing can be listed: the list stays empty
    // rather than showing rows that may not be there.
    if (!k.db.openConnection(k.state.serverAddress, k.state.userName, k.state.password, "master"))
        return;
    ResultSet counted = k.db.runQuery(kListCount);
    if (counted == 0) return;
    const int count = k.db.readField(counted, 1).asCount();
    ResultSet names = k.db.runQuery(kListNames);
    if (names == 0) return;
    std::vector<std::string> databases;  // the database of each row
    for (int i = 1; i <= count; ++i) {
        std::string database = k.db.readField(names, 1).asText();
        // No database has an empty name: the names ran out (one was dropped
        // after the count), and a row for it would show a log that is not there.
        if (database.empty()) break;
        databases.push_back(std::move(database));
        k.db.moveNext(names);
    }
    const LogRows logRows = queryLogRows(k.db, databases);
    std::vector<ListedLog> listed;  // for the history of log sizes, row by row
    listed.reserve(logRows.rows.size());
    for (std::size_t i = 0; i < logRows.rows.size(); ++i) {
        const ResultSet files = logRows.rows[i];
        if (logRows.unmeasured[i]) {
            // Not measured: an empty size, not a "0 KB" never read.
            k.state.logFilePath.clear();
            k.state.logFileName.clear();
            k.view.insertRow(超级列表框1);
            listed.emplace_back();
            continue;
        }
        k.state.logFilePath = k.db.readField(files, "CurrentLocation").asText();
        k.state.logFileName = fileNamePart(k.state.logFilePath);
        const int row = k.view.insertRow(超级列表框1);
        k.view.setCellText(超级列表框1, row, 0, logNameText(k.state.logFilePath));
        if (measure == Measure::Local) {
            const double pages = k.db.readField(files, "size").asNumber();
            const std::int64_t bytes = localLogBytes(k, k.state.logFilePath, pages);
            k.view.setCellText(超级列表框1, row, 1, localSizeText(bytes));
            listed.push_back(listedLocalLog(k, files, bytes));
        } else {
            const double pages = k.db.readField(files, "size").asNumber();
            k.view.setCellText(超级列表框1, row, 1, remoteSizeText(pages));
            listed.push_back(listedRemoteLog(k, files, pages));
        }
    }
    const bool local = measure == Measure::Local;
    if (!logRows.cut) {
        addLogStatusTooltips(k, databases, local, listed);
    } else {
        // A server that stopped answering is asked nothing more; what was
        // measured still goes to the history.
        recordListingHistory(k, local, false, databases, listed, 0);
    }
    k.state.listedDatabases = databases;
}

}  // namespace

std::string logNameText(std::string_view path) {
    return removeAll(lowerAscii(fileNamePart(path)), ".ldf");
}

std::string localSizeText(std::int64_t bytes) {
    const auto kb = static_cast<std::int64_t>(static_cast<double>(bytes) / 1024.0);
    if (kb < 1024) return toText(static_cast<int>(kb)) + " KB";
    if (kb < 1048576) return toText(static_cast<double>(kb) / 1000) + " MB";
    return toText(static_cast<double>(kb) / 1000000) + " GB";
}

std::string remoteSizeText(double pages) {
    const auto x = static_cast<float>(pages / 124.0);
    const double mb = x;
    if (!atLeast(mb, 1.024)) return toText(roundDecimals(mb * 1000, 2)) + " KB";
    if (!atLeast(mb, 1048.576)) return toText(roundDecimals(mb, 2)) + " MB";
    return toText(roundDecimals(mb / 1000, 2)) + " GB";
}

std::string localHostName(Platform& os) {
    std::string name = os.hostName();
    return gbkCharCount(name) <= 15 ? name : std::string();
}

bool isLocalServer(Karvath& k) {
    const std::string box = k.view.getText(编辑框_IP);
    // A lookup that failed gives the empty text, which names no machine: it
    // must not make an empty box count as this one.
    const std::string ip = k.os.firstIPv4();
    if (!ip.empty() && box == ip) return true;
    const std::string host = localHostName(k.os);
    return !host.empty() && box == host;
}

void refreshLogStatus(Karvath& k) {
    if (isLocalServer(k))
        listLogStatusLocal(k);
    else
        listLogStatusRemote(k);
}

void listLogStatusLocal(Karvath& k) { listLogStatus(k, Measure::Local); }

void listLogStatusRemote(Karvath& k) { listLogStatus(k, Measure::Remote); }

void fillDatabaseList(Karvath& k) {
    ResultSet counted = k.db.runQuery(kChooserCount);
    const int count = counted != 0 ? k.db.readField(counted, 1).asCount() : 0;
    ResultSet names = counted != 0 ? k.db.runQuery(kChooserNames) : 0;
    k.view.clearItems(组合框_库名);
    if (names == 0) return;
    for (int i = 1; i <= count; ++i) {
        const std::string database = k.db.readField(names, "Name").asText();
        if (database.empty()) break;  // the names ran out before the count
        k.view.addItem(组合框_库名, database);
        k.db.moveNext(names);
    }
}

LogFileRow queryLogFile(Karvath& k, const std::string& database) {
    LogFileRow row;
    ResultSet files = queryLogRow(k.db, database);
    row.queried = files != 0;
    row.path = k.db.readField(files, "CurrentLocation").asText();
    row.logicalName = k.db.readField(files, "name").asText();
    row.pages = k.db.readField(files, "size").asNumber();
    row.databaseId = static_cast<int>(k.db.readField(files, "database_id").asNumber());
    return row;
}

std::int64_t localLogBytes(Karvath& k, const std::string& path, double pages) {
    const FileSize size = k.os.fileSize(k.os.nativePath(path));
    if (size.lookup == FileLookup::Found || size.lookup == FileLookup::Missing) return size.bytes;
    // There, but not ours to look at (a server's data folder belongs to its
    // service account): the catalogue knows its size, in pages of 8 KB.
    return static_cast<std::int64_t>(pages * 8192.0);
}

float localLogKb(Karvath& k, const LogFileRow& row) {
    return static_cast<float>(static_cast<double>(localLogBytes(k, row.path, row.pages)) / 1024.0);
}

float remoteLogMb(const LogFileRow& row) { return static_cast<float>(row.pages / 124.0); }

float measureLocalLogSize(Karvath& k, const std::string& database) {
    const LogFileRow row = queryLogFile(k, database);
    k.state.logFilePath = row.path;
    return localLogKb(k, row);
}

float measureRemoteLogSize(Karvath& k, const std::string& database) {
    return remoteLogMb(queryLogFile(k, database));
}

void onDatabaseChosen(Karvath& k) {
    k.state.selectedDatabase = k.view.itemText(组合框_库名, k.view.currentIndex(组合框_库名));
    saveSetting(k, "配置", "指定库", k.state.selectedDatabase);
}

void onLogStatusLabelPressed(Karvath& k) {
    // Longer than "Loading": a cleanup or this animation is under way.
    if (k.view.getText(透明标签_loading).size() > 7) return;
    k.view.clearRows(超级列表框1);
    k.view.setVisible(透明标签_loading, true);
    for (int i = 0; i < 3; ++i) {
        k.view.setText(透明标签_loading, k.view.getText(透明标签_loading) + ".");
        k.view.waitProcessingEvents(500);
    }
    k.view.setVisible(透明标签_loading, false);
    k.view.setText(透明标签_loading, "Loading");
    refreshLogStatus(k);
}
