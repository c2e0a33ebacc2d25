#pragma once

#include <string>

#include "check/Check.h"

// The check as one JSON document (UTF-8, ending with a line feed), for
// scripts: "status", then "servers", each with its databases and their lines.
std::string jsonDocument(const CheckResult& result);

// A JSON string literal, quotes included (UTF-8 in).
std::string jsonString(const std::string& utf8);
