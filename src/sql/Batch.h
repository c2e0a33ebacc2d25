#pragma once

#include <string>
#include <vector>

#include "sql/SqlSession.h"

// Sends the queries, each ending with ";", together in one round trip, and
// gives their result sets in order. A query the batch did not answer (the
// server refused the batch, a statement failed, the connection was lost) is
// sent again alone, so the results are those of one query at a time: 0 only
// for a query that fails on its own too.
std::vector<ResultSet> runQueriesTogether(SqlSession& db, const std::vector<std::string>& queries);
