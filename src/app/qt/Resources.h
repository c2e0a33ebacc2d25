#pragma once

#include <QColor>

// The program icon in the Qt resources, and colours of the control table as Qt colours.
inline constexpr const char* kIconResource = ":/karvath/karvath.png";

inline QColor rgb(unsigned value) { return QColor::fromRgb(value); }
