#pragma once

#include <string>

// A number as the engines read it: in the C locale, a whole number without a
// fraction, otherwise the shortest text that reads back as the same double.
std::string numberText(double value);
