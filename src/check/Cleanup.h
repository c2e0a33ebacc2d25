#pragma once

#include <string>

#include "core/Karvath.h"

// Who asked for a cleanup: the user, or the unattended monitor (where a doubt
// about the database leaves the log alone, as nobody is there to weigh it).
enum class CleanupRun { ByHand, Unattended };

// Empties and shrinks the chosen database's transaction log: simple recovery,
// shrink, back to the recovery model it had; then redraws the list and
// reports what was freed in the activity log. 按钮_一键清理 clicked, and the
// unattended monitor, call it.
void runCleanup(Karvath& k, CleanupRun run = CleanupRun::ByHand);
