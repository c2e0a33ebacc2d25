#pragma once

#include <functional>

// Waiting for work that runs on another thread while the window goes on
// answering: it repaints, moves, answers the system's probes, and its events
// reach the program as during waitProcessingEvents.
class Waiter {
public:
    virtual ~Waiter() = default;

    // Processes the window's events until done() is true. done is asked on
    // this thread: at the start and after every event or wake().
    virtual void waitUntil(const std::function<bool()>& done) = 0;
    // From any thread: makes a waitUntil ask done() again soon.
    virtual void wake() = 0;
};
