/*
 * Runs the queries as one batch. Only when the batch was refused is each unanswered query retried
 * alone, stopping at a timeout or a lost connection.
 */
#include "sql/Batch.h"

std::vector<ResultSet> runQueriesTogether(SqlSession& db, const std::vector<std::string>& queries) {
    std::vector<ResultSet> results = db.runBatch(queries);
    // Pads the results with 0 to one entry per query; three queries with one result give [r, 0,
    // 0].
    results.resize(queries.size(), 0);
    if (db.lastFailure() != SqlFailure::Refused) return results;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (results[i] != 0) continue;
        results[i] = db.runQuery(queries[i]);
        // The server stopped answering, or the connection went, half way.
        const SqlFailure f = db.lastFailure();
        if (f == SqlFailure::Timeout || f == SqlFailure::Lost) break;
    }
    return results;
}
