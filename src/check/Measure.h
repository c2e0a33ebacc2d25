#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "check/Check.h"

class SqlSession;

// How the check gets its sessions: one per server checked, each used by one
// thread only.
class SessionMaker {
public:
    virtual ~SessionMaker() = default;
    virtual std::unique_ptr<SqlSession> make() = 0;
    // The login timeout applies from the next openConnection, the query
    // timeout from the next query. Seconds, at least 1.
    virtual void setTimeouts(SqlSession& session, int loginSeconds, int querySeconds) = 0;
};

// The queries the check sends after logging in to master: first these three
// in one round trip, then the file query of every database (logFileQuery), up
// to 200 in a round trip.
std::vector<std::string> checkQueries();

// Logs in and measures every database's log: size from the catalogue, share in
// use, the volume's free space, recovery model and what the log waits for.
// Login and queries together take at most `timeoutSeconds`. No forecast, no
// statuses: those come after.
ServerResult measureServer(SqlSession& db, SessionMaker& maker, const Target& target,
                           int timeoutSeconds);

// Measures the servers, `jobs` at a time, each in a thread of its own with a
// session of its own; results in the order of the targets. A server whose
// thread has not come back `graceSeconds` after its timeout is reported as
// TimedOut and its thread left behind (`abandoned`): the process must then
// end without waiting for it, and with `maker` still alive.
struct Measured {
    std::vector<ServerResult> servers;
    bool abandoned = false;
};
Measured measureServers(SessionMaker& maker, const std::vector<Target>& targets, int jobs,
                        int timeoutSeconds, double graceSeconds = 5);
