#pragma once

#include "core/Karvath.h"

// The window of a program that connected by itself (an unattended start, a
// scheduled check that reopened the session): the login boxes locked, the
// cleanup and the unattended switch usable, the log status listed (on this
// machine's disk for this machine's address, from the catalogue otherwise),
// the databases filled in with the saved one selected, and the connect button
// reading "已连接".
void showReconnected(Karvath& k);
