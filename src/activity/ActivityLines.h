#pragma once

#include <string>

#include "core/Karvath.h"

// Appends a line to the activity log: the time read now, two spaces, the
// database and the text (which brings its own line end).
void appendActivityLine(Karvath& k, const std::string& database, const std::string& text);

// The same, for a line that needs a person: a failed check, a cleanup refused,
// a recovery model not restored, a log that could not shrink, a disk forecast
// full within days. In unattended mode it is also raised as an alert.
void appendAlertLine(Karvath& k, const std::string& database, const std::string& text);

// The activity line for a database, as appendActivityLine writes it.
std::string activityLine(Karvath& k, const std::string& database, const std::string& text);

// Shows the line (without its line end) as a tray balloon and writes it to
// the system log, for when nobody looks at the window.
void raiseAlert(Karvath& k, std::string line);
