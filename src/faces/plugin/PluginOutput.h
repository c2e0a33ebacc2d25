#pragma once

#include <string>
#include <vector>

#include "check/Check.h"

// The check as a monitoring plugin writes it (UTF-8): the first line
// "KARVATH <STATUS> - <summary> | <performance data>", then one line per
// finding worth a person's eye, each starting with its server's name. The exit
// status is the result's status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
// `targets` holds each server's thresholds, in the order of the servers.
std::string pluginOutput(const CheckResult& result, const std::vector<Target>& targets);

// One performance data label as the plugin guidelines want it: quoted, a "'"
// doubled, "=" written as "_" (UTF-8 in, UTF-8 out).
std::string perfLabel(const std::string& text);
// A range as performance data carries it: the numbers in the value's unit,
// in the C locale; empty for a range not set.
std::string perfRange(const Range& range);
// A number in the C locale: whole numbers without a point, others with up to
// ten significant digits.
std::string perfNumber(double value);

// A failure before any server was checked (bad arguments, an unreadable
// servers file): "KARVATH UNKNOWN - <message>" (message UTF-8); exit 3.
std::string pluginUsageError(const std::string& message);
