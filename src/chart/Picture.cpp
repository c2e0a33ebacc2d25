/*
 * Maps the named inks and fonts to concrete values, estimates how wide a GBK text comes out,
 * scales font heights by a picture's scale and finds which hotspot a point falls in. The drawing
 * code of the two toolkits and the chart builder share these, so a change here moves every drawn
 * text and colour.
 */
#include "chart/Picture.h"

#include <cmath>

unsigned inkColour(Ink ink) {
    switch (ink) {
        case Ink::Background:
            return 0xFFFFFF;
        case Ink::Frame:
            return 0x808080;
        case Ink::Grid:
            return 0xE4E4E4;
        case Ink::Text:
            return 0x202020;
        case Ink::Muted:
            return 0x707070;
        case Ink::LogSize:
            return 0x1F6FD0;
        case Ink::FreeSpace:
            return 0x2E9E44;
        case Ink::Forecast:
            return 0xD03C1F;
        case Ink::Cleanup:
            return 0xE08A00;
        case Ink::Button:
            return 0xF0F0F0;
        case Ink::ButtonChosen:
            return 0xCCE0FF;
    }
    // Reached only by a value outside the enumerators.
    return 0x000000;
}

int facePixels(Face face) {
    switch (face) {
        case Face::Label:
            return 12;
        case Face::Button:
            return 13;
        case Face::Notice:
            return 20;
    }
    return 12;
}

// A byte of 0x81 or above that has a byte after it counts as one two-byte character, as wide as
// the height; every other byte counts 0.62 of it, and the sum is rounded up. "12" at 12 pixels
// gives 2 × 7.44 = 14.88, so 15; a lead byte at the very end counts as narrow.
int textWidth(const std::string& gbk, int pixels) {
    double width = 0;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        if (static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size()) {
            width += pixels;  // a two-byte character
            ++i;
        } else {
            width += pixels * 0.62;
        }
    }
    return static_cast<int>(std::ceil(width));
}

int textPixels(const Picture& picture, Face face) {
    return static_cast<int>(std::lround(facePixels(face) * picture.scale));
}

// Rectangles are half-open, so a point on the right or bottom edge misses. On overlap the earliest
// hotspot wins, and a hotspot whose value is 0 cannot be told from none.
int hotspotAt(const Picture& picture, int x, int y) {
    for (const Hotspot& h : picture.hotspots) {
        if (x >= h.x && x < h.x + h.w && y >= h.y && y < h.y + h.h) return h.value;
    }
    return 0;
}
