#pragma once

#include <memory>
#include <string>

#include "core/CleanupMark.h"

struct AppState;
class View;
class Platform;
class SqlSession;
struct HistoryMemory;

// What every handler works on: the one AppState record and the four doors to
// the world. Passed explicitly; no hidden state.
struct Karvath {
    AppState& state;
    View& view;
    Platform& os;
    SqlSession& db;
    std::string runDirectory;    // directory of the executable, no trailing separator
    std::string executableName;  // the executable's file name
    CleanupMark cleanup{};       // the cleanup under way, if any
    // Above 0 while an unattended check runs (the cleanup it starts included):
    // the activity lines that need a person are then raised as alerts too.
    int unattendedChecks = 0;
    // What the history of log sizes keeps between measurements; made when first needed.
    std::shared_ptr<HistoryMemory> history = nullptr;
};
