#pragma once

#include <string>
#include <vector>

#include "sql/SqlSession.h"

// Sends the queries, each ending with ";", together in one round trip, and
// gives their result sets in order. When the server refused the batch (as a
// whole, or one of its statements), each query it did not answer is sent
// again alone, so the results are those of one query at a time: 0 only for a
// query that fails on its own too. After a timeout or a lost connection
// nothing is sent again: that would cost a timeout a query, and those queries
// read as 0 (the session's lastFailure says why).
std::vector<ResultSet> runQueriesTogether(SqlSession& db, const std::vector<std::string>& queries);
