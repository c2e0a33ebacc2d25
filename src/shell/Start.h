#pragma once

#include <string>

#include "core/Karvath.h"

// How many running processes of this user have this program's executable
// file name; the program's own process is among them.
int countRunningCopies(Karvath& k);

// Whether this copy may run: it takes the lock of its executable's folder (a
// renamed copy in the same folder is another copy of the same program) and
// the lock of its executable's name (a copy of that name anywhere else), both
// held until the program ends. Of any number of copies started at once,
// exactly one gets both; only this user's copies count. Where no lock can be
// made, the count of running copies decides, as it did before the locks. A
// copy refused lets go of what it took at once.
bool mayRun(Platform& os, const std::string& runDirectory, const std::string& executableName);

// The main window's created event: refuses a second copy, shows the window
// only when no settings file exists, puts up the tray icon, then restores the
// saved state.
void onMainWindowCreated(Karvath& k);

// The second half of the created event: the saved login, database, switches
// and schedule come back, and unattended mode reconnects by itself. The
// settings file is read once, whole; `settings` is what was read (empty when
// nothing could be: every key then reads empty).
void restoreSavedState(Karvath& k);
void restoreSavedState(Karvath& k, const std::string& settings);
