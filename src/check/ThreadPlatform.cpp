/*
 * Gives each checking thread its own temporary directory: the base platform's directory with this
 * thread's prefix appended.
 */
#include "check/ThreadPlatform.h"

std::string ThreadPlatform::tempDirectory() {
    const std::string base = base_.tempDirectory();
    // An unknown base stays empty rather than becoming the bare prefix.
    return base.empty() ? std::string() : base + prefix_;
}
