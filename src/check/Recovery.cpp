#include "check/Recovery.h"

#include "sql/SqlSession.h"
#include "sql/SqlText.h"

namespace {

// Sends of the recovery statement after the cleanup's own one.
constexpr int kRecoveryRetries = 3;

enum class Model { Wanted, Other, Gone, Unknown };

// Unknown when the query timed out, or could not be run even on a reopened
// session (a timeout is not a lost session: no reopen for it).
Model readModel(SqlSession& db, const std::function<bool()>& reopen, const std::string& database,
                std::string_view wanted) {
    const std::string sql = recoveryModelQuery(database);
    ResultSet rs = db.runQuery(sql);
    if (rs == 0 && db.lastFailure() != SqlFailure::Timeout && reopen())
        rs = db.runQuery(sql);
    if (rs == 0) return Model::Unknown;
    const FieldValue value = db.readField(rs, "recovery_model_desc");
    if (value.asText().empty()) return Model::Gone;
    return value.asText() == wanted ? Model::Wanted : Model::Other;
}

}  // namespace

std::string recoveryModelQuery(std::string_view database) {
    return "SELECT recovery_model_desc FROM sys.databases WHERE name = N'" +
           sqlLiteralBody(database) + "'";
}

bool ensureRecovery(SqlSession& db, const std::function<bool()>& reopen,
                    const std::string& database, std::string_view model) {
    const std::string statement =
        "ALTER DATABASE " + sqlIdentifier(database) + " SET RECOVERY " + std::string(model);
    for (int sent = 0;; ++sent) {
        const Model now = readModel(db, reopen, database, model);
        if (now == Model::Wanted || now == Model::Gone) return true;
        if (now == Model::Unknown || sent == kRecoveryRetries) return false;
        db.executeStatement(statement);  // a session lost here is reopened by the next read
    }
}

std::string manualRecoveryStatement(std::string_view database, std::string_view model) {
    return "ALTER DATABASE " + bracketedIdentifier(database) + " SET RECOVERY " +
           std::string(model);
}
