#include "sql/LogFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "activity/ActivityLines.h"
#include "core/AppState.h"
#include "core/Format.h"
#include "platform/Platform.h"
#include "sql/LogText.h"
#include "sql/SqlText.h"

namespace {

// The second row of the file query is the log file; 0 when the query failed.
ResultSet queryLogRow(SqlSession& db, const std::string& database) {
    ResultSet files = db.runQuery(logFileQuery(database));
    if (files != 0) db.moveNext(files);
    return files;
}

}  // namespace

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
    const std::vector<std::string>& names = k.state.unwritableDatabases;
    return std::find(names.begin(), names.end(), database) != names.end();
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
