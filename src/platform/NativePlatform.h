#pragma once

// The platform of the system being built for.
#ifdef _WIN32
#include "platform/WindowsPlatform.h"
using NativePlatform = WindowsPlatform;
#else
#include "platform/PosixPlatform.h"
using NativePlatform = PosixPlatform;
#endif
