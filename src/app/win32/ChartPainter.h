#pragma once

// clang-format off
#include "app/win32/Win32View.h"  // first: View.h comes before <windows.h>
// clang-format on

#include "chart/Picture.h"

// Draws a picture of the chart library with GDI, shape by shape.
void paintPicture(HDC dc, const Picture& picture);

// The picture in a new bitmap compatible with the reference DC; the caller
// deletes it.
HBITMAP renderPicture(HDC reference, const Picture& picture);
