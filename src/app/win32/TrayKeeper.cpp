#include "app/win32/TrayKeeper.h"

void TrayKeeper::show(Shell& shell) {
    wanted_ = true;
    // An icon that has gone without a TaskbarCreated (Explorer still starting)
    // cannot be changed: it is added again.
    if (shown_ && shell.modify()) return;
    shown_ = false;
    addOrRetry(shell);
}

void TrayKeeper::hide(Shell& shell) {
    stopRetrying(shell);
    if (shown_) shell.remove();
    shown_ = false;
    wanted_ = false;
}

void TrayKeeper::retry(Shell& shell) {
    if (!wanted_ || shown_) {
        stopRetrying(shell);
        return;
    }
    if (put(shell) || --retriesLeft_ <= 0) stopRetrying(shell);
}

void TrayKeeper::taskbarCreated(Shell& shell) {
    if (!wanted_) return;
    shown_ = false;
    addOrRetry(shell);
}

bool TrayKeeper::put(Shell& shell) {
    shown_ = shell.add() || shell.modify();
    return shown_;
}

void TrayKeeper::addOrRetry(Shell& shell) {
    if (put(shell)) {
        stopRetrying(shell);
        return;
    }
    retriesLeft_ = kRetries;  // a new failure gets the whole time again
    if (retrying_) return;
    retrying_ = true;
    shell.startRetries(kRetryMilliseconds);
}

void TrayKeeper::stopRetrying(Shell& shell) {
    if (!retrying_) return;
    retrying_ = false;
    shell.stopRetries();
}
