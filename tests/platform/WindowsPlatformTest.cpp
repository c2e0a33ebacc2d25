#include <gtest/gtest.h>

#include "platform/WindowsPlatform.h"
