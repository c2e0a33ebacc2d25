#pragma once

#include <string>

#include "check/Check.h"

// The check in the Prometheus text exposition format (UTF-8, ending with a
// line feed), for node_exporter's and windows_exporter's textfile collectors.
std::string prometheusText(const CheckResult& result);

// A label value as the format wants it: backslash, double quote and line
// feed escaped (UTF-8 in, UTF-8 out).
std::string labelValue(const std::string& text);
