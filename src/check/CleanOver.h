#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "check/Check.h"

class Platform;
class SessionMaker;

// The unattended cleanup of every database whose log measured over its
// server's clean-over size, one server after another with a session of its
// own: the window's cleanup, with plain half-second waits. Each database
// cleaned (or refused) gets its CleanupResult and the time it ended. A server
// that could not be logged in to again has its cleanups stopped for want of a
// connection.
// Once `endRequested` says so, the cleanup under way finishes (its recovery
// model put back) and no other begins: each one left is stopped as Ended.
void cleanOver(SessionMaker& maker, const std::vector<Target>& targets,
               std::vector<ServerResult>& servers, int timeoutSeconds, Platform& os,
               const std::function<bool()>& endRequested = {});

// Whether a database's measured log is over the size (bytes) that asks for a cleanup.
bool overCleanSize(const DatabaseResult& database, const Target& target);

// Gives the database the cleanup its log got, ended at `endedSeconds` (since
// 1970, UTC); one that sent its statements is its last cleanup.
void noteCleanup(DatabaseResult& database, std::shared_ptr<const CleanupResult> cleanup,
                 double endedSeconds);

// A log cleaned in this run is judged by its size after the cleanup, when the
// cleanup read it: the thresholds, the performance data and the metrics speak
// of the log as it is now. (The history keeps the size measured before.)
void takeSizesAfterCleanup(std::vector<ServerResult>& servers);
