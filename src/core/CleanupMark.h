#pragma once

#include <functional>
#include <utility>

// A cleanup under way, where the rest of the program can see it. While one
// runs, events that arrive in its waits are held and handled after it, and a
// session that ends under it first puts the database's recovery model back.
struct CleanupMark {
    int running = 0;  // cleanups under way
    // Sends the statement that gives the database back its recovery model;
    // empty while no cleanup runs.
    std::function<void()> restoreRecovery;
};

// Marks a cleanup for as long as it lives.
class CleanupRunning {
public:
    CleanupRunning(CleanupMark& mark, std::function<void()> restoreRecovery)
        : mark_(mark), previous_(std::exchange(mark.restoreRecovery, std::move(restoreRecovery))) {
        ++mark_.running;
    }
    ~CleanupRunning() {
        --mark_.running;
        mark_.restoreRecovery = std::move(previous_);
    }
    CleanupRunning(const CleanupRunning&) = delete;
    CleanupRunning& operator=(const CleanupRunning&) = delete;

private:
    CleanupMark& mark_;
    std::function<void()> previous_;
};
