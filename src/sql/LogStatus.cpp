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
