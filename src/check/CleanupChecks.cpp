#include "check/CleanupChecks.h"

#include "sql/Batch.h"
#include "check/Recovery.h"
#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

std::string literal(std::string_view database) { return "N'" + sqlLiteralBody(database) + "'"; }

// A NULL reads as the empty text.
bool isNull(const FieldValue& v) { return v.kind == FieldValue::Kind::Text && v.text.empty(); }

struct WaitCode {
    std::string_view code;
    std::string_view explanation;
};

// The codes of log_reuse_wait_desc that SQL Server documents.
constexpr WaitCode kWaitCodes[] = {
    {"LOG_BACKUP", "需要先做一次日志备份"},
    {"ACTIVE_TRANSACTION", "有未提交的活动事务"},
    {"ACTIVE_BACKUP_OR_RESTORE", "正在进行数据备份或还原"},
    {"DATABASE_MIRRORING", "数据库镜像尚未同步"},
    {"REPLICATION", "复制的事务尚未被读取"},
    {"AVAILABILITY_REPLICA", "可用性组的辅助副本尚未同步"},
    {"DATABASE_SNAPSHOT_CREATION", "正在创建数据库快照"},
    {"LOG_SCAN", "正在扫描日志"},
    {"CHECKPOINT", "尚未执行检查点"},
    {"OLDEST_PAGE", "间接检查点尚未推进最旧的页"},
    {"XTP_CHECKPOINT", "内存优化表的检查点尚未完成"},
    {"OTHER_TRANSIENT", "暂时性原因，稍后会自行解除"},
};

}  // namespace

std::string cleanupGuardQuery(std::string_view database) {
    const std::string name = literal(database);
    const std::string mirrored =
        "(SELECT count(mirroring_guid) FROM sys.database_mirroring WHERE database_id = db_id(" +
        name + ")) AS karvath_mirrored";
    return "SELECT *, " + mirrored + " FROM sys.databases WHERE name = " + name + ";";
}

std::string logShippingQuery(std::string_view database) {
    return "SELECT count(*) FROM msdb.dbo.log_shipping_primary_databases "
           "WHERE primary_database = " +
           literal(database) + ";";
}

std::string logReuseWaitQuery(std::string_view database) {
    return "SELECT log_reuse_wait_desc FROM sys.databases WHERE name = " + literal(database);
}

std::string logBackupCountQuery(std::string_view database) {
    return "SELECT count(*) FROM msdb.dbo.backupset WHERE database_name = " + literal(database) +
           " AND type = 'L'";
}

RecoveryModel recoveryModelOf(std::string_view desc) {
    if (desc == "FULL") return RecoveryModel::Full;
    if (desc == "BULK_LOGGED") return RecoveryModel::BulkLogged;
    if (desc == "SIMPLE") return RecoveryModel::Simple;
    return RecoveryModel::Unknown;
}

CleanupGuard readCleanupGuard(SqlSession& db, const std::string& database) {
    CleanupGuard g;
    const std::vector<ResultSet> answers =
        runQueriesTogether(db, {cleanupGuardQuery(database), logShippingQuery(database)});
    const SqlFailure f = db.lastFailure();
    const ResultSet rs = answers[0];
    // Refused (a login denied sys.database_mirroring, an older server), or no
    // such database in the catalogue this login sees: nothing is known of it.
    g.stateUnknown = rs == 0 || isNull(db.readField(rs, "name"));
    if (!g.stateUnknown) {
        g.model = recoveryModelOf(db.readField(rs, "recovery_model_desc").asText());
        const std::string state = db.readField(rs, "state_desc").asText();
        if (!state.empty() && state != "ONLINE") {
            g.refusal = "数据库不在联机状态（" + state + "）";
        } else if (!isNull(db.readField(rs, "source_database_id"))) {
            g.refusal = "这是一个数据库快照";
        } else if (db.readField(rs, "is_read_only").asNumber() != 0) {
            g.refusal = "数据库为只读";
        } else if (!isNull(db.readField(rs, "replica_id"))) {
            // A server before availability groups has no replica_id: it reads as NULL.
            g.refusal = "数据库属于可用性组";
        } else if (db.readField(rs, "karvath_mirrored").asNumber() > 0) {
            g.refusal = "数据库已配置数据库镜像";
        }
        if (!g.refusal.empty()) return g;
    }
    // msdb's answer counts whatever became of the first question: SQL Server
    // itself refuses simple recovery to the databases above, but would switch
    // a log shipping primary and silently break its log shipping.
    if (answers[1] != 0 && db.readField(answers[1], 1).asNumber() > 0) {
        g.refusal = "数据库是日志传送的主数据库，切换到简单恢复模式会中断日志传送";
        return g;
    }
    if (f == SqlFailure::Timeout || f == SqlFailure::Lost) {
        g.unreached = f;
        return g;
    }
    g.logShippingUnknown = answers[1] == 0;
    if (g.model == RecoveryModel::Unknown) {
        // Asked once more on its own: sys.databases alone is open to any login.
        const ResultSet model = db.runQuery(recoveryModelQuery(database));
        const SqlFailure m = db.lastFailure();
        if (model == 0 && (m == SqlFailure::Timeout || m == SqlFailure::Lost)) g.unreached = m;
        g.model = recoveryModelOf(db.readField(model, "recovery_model_desc").asText());
    }
    return g;
}

std::string logReuseWait(SqlSession& db, const std::string& database) {
    const ResultSet rs = db.runQuery(logReuseWaitQuery(database));
    return db.readField(rs, "log_reuse_wait_desc").asText();
}

bool logBackupsRecorded(SqlSession& db, const std::string& database) {
    const ResultSet rs = db.runQuery(logBackupCountQuery(database));
    return rs != 0 && db.readField(rs, 1).asNumber() > 0;
}

std::string logReuseWaitText(std::string_view code) {
    for (const WaitCode& w : kWaitCodes)
        if (w.code == code) return std::string(code) + "（" + std::string(w.explanation) + "）";
    return std::string(code);
}
