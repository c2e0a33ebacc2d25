#pragma once

#include "core/Karvath.h"
#include "sql/SqlSession.h"

// Why a connection or a list of the logs failed, in the activity log, in
// words a DBA acts on: the login refused, the server not answering, the
// connection lost, no permission. One line for each failure.

// What could not be done when the failure came.
enum class ListingStep {
    Login,      // the session could not be reopened
    Catalogue,  // the databases could not be counted or named
    Files,      // the file queries stopped part of the way
};

// The reason a login failed, without a line end.
std::string loginFailureReason(SqlFailure failure);
// "连接失败：<reason>": the connect button's attempt failed.
void reportConnectFailure(Karvath& k, SqlFailure failure);
// The log status list could not be drawn, or not whole; nothing during a
// cleanup, whose own lines tell what it could not read.
void reportListingFailure(Karvath& k, ListingStep step, SqlFailure failure);
