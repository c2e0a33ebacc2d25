#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "FakeView.h"
#include "VirtualClock.h"
#include "sql/WaitingSession.h"

// Calls that take their time, on virtual time: each call runs at once (on the
// fake session, so what it sent is recorded in order), and its answer arrives
// delay() virtual milliseconds later, as an event of the fake view. A call
// posted while an earlier one is not yet answered is answered after it, as on
// the session's one thread.
class LaterAnswers : public CallRunner {
public:
    LaterAnswers(FakeView& view, VirtualClock& clock) : view_(view), clock_(clock) {}

    // The time the call just run takes to be answered, in ms; 0 by default.
    std::function<int()> delay = [] { return 0; };

    void post(std::function<void()> call, std::function<void()> answered) override {
        call();
        const std::int64_t at = std::max(clock_.ms() + delay(), lastAnswer_);
        lastAnswer_ = at;
        ++posted_;
        view_.at(at, std::move(answered));
    }
    int posted() const { return posted_; }

private:
    FakeView& view_;
    VirtualClock& clock_;
    std::int64_t lastAnswer_ = 0;
    int posted_ = 0;
};
