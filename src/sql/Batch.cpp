#include "sql/Batch.h"

std::vector<ResultSet> runQueriesTogether(SqlSession& db, const std::vector<std::string>& queries) {
    std::vector<ResultSet> results = db.runBatch(queries);
    results.resize(queries.size(), 0);
    for (std::size_t i = 0; i < queries.size(); ++i)
        if (results[i] == 0) results[i] = db.runQuery(queries[i]);
    return results;
}
