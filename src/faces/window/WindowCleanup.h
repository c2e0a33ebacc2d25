#pragma once

#include "check/Cleanup.h"
#include "core/Karvath.h"

// Empties and shrinks the chosen database's transaction log: simple recovery,
// shrink, back to the recovery model it had; then redraws the list and
// reports what was freed in the activity log. 按钮_一键清理 clicked, and the
// unattended monitor, call it.
void runCleanup(Karvath& k, CleanupRun run = CleanupRun::ByHand);

// Writes a cleanup's lines to the activity log (the alerts among them raised
// as alerts when nobody looks at the window).
void appendCleanupLines(Karvath& k, const CleanupResult& cleanup);
