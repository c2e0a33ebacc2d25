#pragma once

#include <deque>
#include <functional>

#include "app/Events.h"
#include "core/Karvath.h"

// Routes each wired event to its handler. Every other event has none.
//
// A cleanup is never cut into, nor is a handler while it waits for the
// server: an event that arrives during one of the cleanup's waits, or while a
// call to the server is under way, is held, and the held events are handled
// in the order they came once the handler has returned (a tick is judged by
// the second it came in). A press on the list label is dropped instead, as
// the label ignores presses while a cleanup runs; a close request is answered
// no at once (the answer is always no) and hides the window afterwards. While
// the server is awaited the tray menu still opens; a choice from it is held.
class Dispatcher : public EventSink {
public:
    explicit Dispatcher(Karvath& k) : k_(k) {}

    void created() override;
    bool closeRequested() override;
    void trayEvent(int action) override;
    void menuSelected(Control item) override;
    void clicked(Control c) override;
    void itemSelected(Control c) override;
    void mousePressed(Control c) override;
    void tick(Control timer) override;
    void endRequested(bool now) override;
    std::string endBlocker() override;
    void rowDoubleClicked(Control list, int row) override;

private:
    // A cleanup runs, or a handler waits for the server's answer.
    bool busy() const;
    bool holding() const { return busy() || !held_.empty(); }
    // Runs the handler now, or holds it while a cleanup runs or held events
    // wait; after a handler, the held events follow.
    void handle(std::function<void()> handler);
    void replayHeld();

    Karvath& k_;
    std::deque<std::function<void()>> held_;
    bool replaying_ = false;
};
