#pragma once

#include <cstdint>

// A timer of a whole second ticks about the middle of each wall-clock second:
// it is re-aimed at every tick, so that jitter cannot push a tick across a
// second boundary and every second gets exactly one tick. The delay in ms from
// msSinceEpoch to the next middle: from x.000 up to x.999 it is (x+1).500, so a
// tick that came a little early (x.490) still lands in the next second.
inline int msToMiddleOfNextSecond(std::int64_t msSinceEpoch) {
    return 1500 - static_cast<int>(msSinceEpoch % 1000);
}
