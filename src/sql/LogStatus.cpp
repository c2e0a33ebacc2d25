#include "sql/LogStatus.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/View.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/ShownText.h"
#include "platform/Platform.h"
#include "sql/Batch.h"
#include "activity/ActivityLines.h"
#include "sql/ConnectFailure.h"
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

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void listLogStatus(Karvath& k, Measure measure) {
    k.view.clearRows(超级列表框1);
    k.state.listedDatabases.clear();
    k.db.closeConnection();
    const int cutBefore = k.db.answersCut();
    // Without a session or a count nothing can be listed: the list stays empty
    // rather than showing rows that may not be there; the activity log says why.
    if (!k.db.openConnection(k.state.serverAddress, k.state.userName, k.state.password, "master"))
        return reportListingFailure(k, ListingStep::Login, k.db.lastFailure());
    ResultSet counted = k.db.runQuery(kListCount);
    if (counted == 0) return reportListingFailure(k, ListingStep::Catalogue, k.db.lastFailure());
    const int count = k.db.readField(counted, 1).asCount();
    ResultSet names = k.db.runQuery(kListNames);
    if (names == 0) return reportListingFailure(k, ListingStep::Catalogue, k.db.lastFailure());
    std::vector<std::string> databases;  // the database of each row
    std::vector<std::string> asked;      // those whose files are asked for
    std::vector<bool> unwritable;        // a name the session cannot send back
    k.state.unwritableDatabases.clear();
    for (int i = 1; i <= count; ++i) {
        const FieldValue name = k.db.readField(names, 1);
        std::string database = name.asText();
        // No database has an empty name: the names ran out (one was dropped
        // after the count), and a row for it would show a log that is not there.
        if (database.empty()) break;
        unwritable.push_back(name.replaced);
        if (name.replaced) {
            if (!listed(k.state.unwritableDatabases, database))
                k.state.unwritableDatabases.push_back(database);
        } else {
            asked.push_back(database);
        }
        databases.push_back(std::move(database));
        k.db.moveNext(names);
    }
    const LogRows logRows = queryLogRows(k.db, asked);
    if (logRows.cut) reportListingFailure(k, ListingStep::Files, k.db.lastFailure());
    std::vector<ListedLog> logs;  // for the history of log sizes, row by row
    logs.reserve(databases.size());
    std::size_t next = 0;  // the next row of logRows
    for (std::size_t i = 0; i < databases.size(); ++i) {
        if (unwritable[i] || logRows.unmeasured[next]) {
            // Not measured: an empty size, not a "0 KB" never read.
            if (!unwritable[i]) ++next;
            k.state.logFilePath.clear();
            k.state.logFileName.clear();
            k.view.insertRow(超级列表框1);
            logs.emplace_back();
            continue;
        }
        const ResultSet files = logRows.rows[next++];
        k.state.logFilePath = k.db.readField(files, "CurrentLocation").asText();
        k.state.logFileName = fileNamePart(k.state.logFilePath);
        const int row = k.view.insertRow(超级列表框1);
        k.view.setCellText(超级列表框1, row, 0, logNameText(k.state.logFilePath));
        // A file query that failed, or found no log row, reads as no file of
        // no pages, as it always has.
        const std::optional<double> pages = k.state.logFilePath.empty()
                                                ? std::optional<double>(0.0)
                                                : cataloguePages(k.db.readField(files, "size"));
        if (measure == Measure::Local) {
            const std::int64_t bytes = localLogBytes(k, k.state.logFilePath, pages);
            k.view.setCellText(超级列表框1, row, 1, localSizeText(bytes));
            logs.push_back(listedLocalLog(k, files, bytes));
        } else {
            k.view.setCellText(超级列表框1, row, 1, pages ? remoteSizeText(*pages) : std::string());
            logs.push_back(listedRemoteLog(k, files, pages));
        }
    }
    const bool local = measure == Measure::Local;
    if (!logRows.cut) {
        addLogStatusTooltips(k, databases, local, logs);
    } else {
        // A server that stopped answering is asked nothing more; what was
        // measured still goes to the history.
        recordListingHistory(k, local, false, databases, logs, 0);
    }
    k.state.listedDatabases = databases;
    // A listing that came whole lets the next cut be said again.
    if (k.db.answersCut() == cutBefore) k.state.cutAnswersNoted = false;
    noteCutAnswers(k, cutBefore);
}

}  // namespace

std::string logNameText(std::string_view path) {
    return shownText(removeAll(lowerAscii(fileNamePart(path)), ".ldf"));
}

std::string localSizeText(std::int64_t bytes) {
    if (bytes < 0) return {};  // no size known
    const auto kb = static_cast<std::int64_t>(static_cast<double>(bytes) / 1024.0);
    if (kb < 1024) return toText(static_cast<int>(kb)) + " KB";
    if (kb < 1048576) return toText(static_cast<double>(kb) / 1000) + " MB";
    return toText(static_cast<double>(kb) / 1000000) + " GB";
}

std::string remoteSizeText(double pages) {
    if (!std::isfinite(pages) || pages < 0 || pages > kMaxLogPages) return {};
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
    const int cutBefore = k.db.answersCut();
    ResultSet counted = k.db.runQuery(kChooserCount);
    const int count = counted != 0 ? k.db.readField(counted, 1).asCount() : 0;
    ResultSet names = counted != 0 ? k.db.runQuery(kChooserNames) : 0;
    k.view.clearItems(组合框_库名);
    if (names == 0) return;
    for (int i = 1; i <= count; ++i) {
        const FieldValue name = k.db.readField(names, "Name");
        const std::string& database = name.asText();
        if (database.empty()) break;  // the names ran out before the count
        if (name.replaced && !listed(k.state.unwritableDatabases, database))
            k.state.unwritableDatabases.push_back(database);
        k.view.addItem(组合框_库名, database);
        k.db.moveNext(names);
    }
    noteCutAnswers(k, cutBefore);
}

std::optional<double> cataloguePages(const FieldValue& size) {
    switch (size.kind) {
        case FieldValue::Kind::Int:
        case FieldValue::Kind::Short:
        case FieldValue::Kind::Byte:
        case FieldValue::Kind::Float:
        case FieldValue::Kind::Double:
            break;
        default:
            return std::nullopt;
    }
    const double pages = size.asNumber();
    if (!std::isfinite(pages) || pages < 0 || pages > kMaxLogPages) return std::nullopt;
    return pages;
}

int databaseIdOf(const FieldValue& id) {
    switch (id.kind) {
        case FieldValue::Kind::Int:
        case FieldValue::Kind::Short:
        case FieldValue::Kind::Byte:
            return id.integer >= 0 && id.integer <= 2147483647 ? static_cast<int>(id.integer) : 0;
        case FieldValue::Kind::Float:
        case FieldValue::Kind::Double:
            return std::isfinite(id.real) && id.real >= 0 && id.real < 2147483648.0
                       ? static_cast<int>(id.real)
                       : 0;
        default:
            return 0;
    }
}

const char* const kUnwritableName = "数据库名含有程序的字符集（GBK）无法写出的字符";

bool nameUnwritable(const Karvath& k, const std::string& database) {
    return listed(k.state.unwritableDatabases, database);
}

void noteCutAnswers(Karvath& k, int cutBefore) {
    if (k.db.answersCut() == cutBefore || k.state.cutAnswersNoted) return;
    k.state.cutAnswersNoted = true;
    appendActivityLine(k, "",
                       "服务器的回答超出上限（每次 " + toText(static_cast<int>(SqlSession::kMaxAnswerRows)) +
                           " 行、每项 64 KB），超出的部分未读取\r\n");
}

LogFileRow queryLogFile(Karvath& k, const std::string& database) {
    LogFileRow row;
    if (nameUnwritable(k, database)) {
        row.pages.reset();
        return row;
    }
    const int cutBefore = k.db.answersCut();
    ResultSet files = queryLogRow(k.db, database);
    row.queried = files != 0;
    row.path = k.db.readField(files, "CurrentLocation").asText();
    row.logicalName = k.db.readField(files, "name").asText();
    row.pages = row.path.empty() ? std::optional<double>(0.0)
                                 : cataloguePages(k.db.readField(files, "size"));
    row.databaseId = databaseIdOf(k.db.readField(files, "database_id"));
    noteCutAnswers(k, cutBefore);
    return row;
}

std::int64_t localLogBytes(Karvath& k, const std::string& path, std::optional<double> pages) {
    const std::string native = k.os.nativePath(path);
    // Only a path on this machine's own disks is looked at: a share's would
    // log on to whoever the catalogue names.
    if (!path.empty() && k.os.isLocalDiskPath(native)) {
        const FileSize size = k.os.fileSize(native);
        // A file found with no size is no size.
        if (size.lookup == FileLookup::Found) return size.bytes >= 0 ? size.bytes : -1;
    }
    // Not there (the server keeps its files elsewhere: a container, a
    // forwarded port), not ours to look at (a server's data folder belongs to
    // its service account), or not on this machine: the catalogue knows its
    // size, in pages of 8 KB.
    if (!pages) return -1;
    return static_cast<std::int64_t>(*pages * 8192.0);
}

std::optional<float> localLogKb(Karvath& k, const LogFileRow& row) {
    if (!row.queried) return std::nullopt;
    const std::int64_t bytes = localLogBytes(k, row.path, row.pages);
    if (bytes < 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(bytes) / 1024.0);
}

std::optional<float> remoteLogMb(const LogFileRow& row) {
    if (!row.queried || !row.pages) return std::nullopt;
    return static_cast<float>(*row.pages / 124.0);
}

float measureLocalLogSize(Karvath& k, const std::string& database) {
    const LogFileRow row = queryLogFile(k, database);
    k.state.logFilePath = row.path;
    return localLogKb(k, row).value_or(-1.0f / 1024.0f);
}

float measureRemoteLogSize(Karvath& k, const std::string& database) {
    return remoteLogMb(queryLogFile(k, database)).value_or(0.0f);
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
