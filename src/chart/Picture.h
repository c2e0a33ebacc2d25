#pragma once

#include <string>
#include <variant>
#include <vector>

// A picture as both toolkits draw it: shapes in pixels, in drawing order, with
// their colours and fonts named. Texts are GBK.

// The named colours; inkColour gives each one's red, green and blue.
enum class Ink {
    Background,
    Frame,  // the plot's border and the axes
    Grid,
    Text,
    Muted,      // secondary texts: legend, notes
    LogSize,    // the log's size over time
    FreeSpace,  // the volume's free space
    Forecast,   // the projected growth
    Cleanup,    // where the size dropped
    Button,
    ButtonChosen,
};

// 0xRRGGBB.
unsigned inkColour(Ink ink);

// The named fonts; facePixels gives each one's character height at 96 DPI.
enum class Face { Label, Button, Notice };

int facePixels(Face face);

// How wide a text of this many pixels' height comes out at most, in pixels:
// a Chinese character is as wide as it is high, a Latin one well under that.
int textWidth(const std::string& gbk, int pixels);

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Line {
    Point from, to;
    Ink ink = Ink::Frame;
    int width = 1;
    bool dotted = false;
};

// A line through several points.
struct Path {
    std::vector<Point> points;
    Ink ink = Ink::LogSize;
    int width = 1;
    bool dotted = false;
};

// A filled rectangle.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    Ink fill = Ink::Background;
    bool outlined = false;  // a 1-pixel border in Ink::Frame
};

// Where a text stands relative to its point.
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct Text {
    Point at;
    std::string text;  // GBK
    Ink ink = Ink::Text;
    Face face = Face::Label;
    HAlign h = HAlign::Left;
    VAlign v = VAlign::Top;
};

using Shape = std::variant<Line, Path, Box, Text>;

// A place in the picture that answers a click with a value (a range in days).
struct Hotspot {
    int x = 0, y = 0, w = 0, h = 0;
    int value = 0;
};

struct Picture {
    int width = 0, height = 0;
    // The display's pixels per 96-DPI pixel: the fonts' heights scale with it.
    double scale = 1.0;
    std::vector<Shape> shapes;
    std::vector<Hotspot> hotspots;
};

// The character height of a font in this picture.
int textPixels(const Picture& picture, Face face);

// The value of the hotspot at a point, or 0 when there is none.
int hotspotAt(const Picture& picture, int x, int y);
