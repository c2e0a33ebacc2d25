/*
 * Paints a chart that arrives as a Picture, a list of lines, polylines, boxes and texts in pixel
 * coordinates, and runs the window that shows it. The window holds the chart data and a day range.
 * Each paint and each left press rebuilds the picture with drawGrowthChart for the current size
 * and range. setData resets the range to kDefaultChartDays and sets the title, while updateData
 * keeps both. A press on a hotspot switches the range and repaints.
 */
#include "app/qt/ChartWindow.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <variant>

#include "app/qt/Resources.h"
#include "app/qt/Text.h"

namespace {

// inkColour gives the colour as 0xRRGGBB, so 0x336699 becomes red 0x33, green 0x66 and blue 0x99.
QColor colour(Ink ink) {
    const unsigned rgb = inkColour(ink);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QPen pen(Ink ink, int width, bool dotted) {
    QPen p(colour(ink));
    p.setWidth(width);
    p.setCapStyle(Qt::FlatCap);
    if (dotted) p.setDashPattern({2.0, 1.5});  // in pen widths: 4 on, 3 off at width 2
    return p;
}

// A box around the text's point, so that Qt's alignment places it as the
// picture says.
QRect textBox(const Text& t) {
    // The box is 4000 pixels each way so the text is never clipped. It is shifted so the point
    // sits on the aligned edge or centre: right-aligned text at x 300 gets a box from -3700 to
    // 300, and centred text at y 50 gets one from -1950 to 2050.
    constexpr int far = 4000;
    int x = t.at.x, y = t.at.y;
    if (t.h == HAlign::Right) x -= far;
    if (t.h == HAlign::Center) x -= far / 2;
    if (t.v == VAlign::Bottom) y -= far;
    if (t.v == VAlign::Middle) y -= far / 2;
    return QRect(x, y, far, far);
}

int alignment(const Text& t) {
    int a = t.h == HAlign::Left    ? Qt::AlignLeft
            : t.h == HAlign::Right ? Qt::AlignRight
                                   : Qt::AlignHCenter;
    a |= t.v == VAlign::Top      ? Qt::AlignTop
         : t.v == VAlign::Bottom ? Qt::AlignBottom
                                 : Qt::AlignVCenter;
    // With TextSingleLine, line breaks in the text are drawn as spaces, never as new lines.
    return a | Qt::TextSingleLine;
}

}  // namespace

void paintPicture(QPainter& painter, const Picture& picture) {
    painter.save();
    // Antialiasing is off, so lines and box edges fall on whole pixels. The save and restore
    // around the loop leave the caller's pen, brush, font and hints as they were.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Shape& shape : picture.shapes) {
        if (const auto* line = std::get_if<Line>(&shape)) {
            painter.setPen(pen(line->ink, line->width, line->dotted));
            painter.drawLine(line->from.x, line->from.y, line->to.x, line->to.y);
        } else if (const auto* poly = std::get_if<Path>(&shape)) {
            painter.setPen(pen(poly->ink, poly->width, poly->dotted));
            QPolygon points;
            points.reserve(static_cast<int>(poly->points.size()));
            for (const Point& p : poly->points) points << QPoint(p.x, p.y);
            painter.drawPolyline(points);
        } else if (const auto* rect = std::get_if<Box>(&shape)) {
            painter.setPen(rect->outlined ? QPen(colour(Ink::Frame)) : QPen(Qt::NoPen));
            painter.setBrush(colour(rect->fill));
            // QPainter's outline lies on the right and bottom edges: one less.
            const int shrink = rect->outlined ? 1 : 0;
            painter.drawRect(rect->x, rect->y, rect->w - shrink, rect->h - shrink);
            painter.setBrush(Qt::NoBrush);
        } else if (const auto* text = std::get_if<Text>(&shape)) {
            QFont font = painter.font();
            font.setPixelSize(textPixels(picture, text->face));
            painter.setFont(font);
            painter.setPen(colour(text->ink));
            painter.drawText(textBox(*text), alignment(*text), fromGbk(text->text));
        }
    }
    painter.restore();
}

ChartWindow::ChartWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("日志增长图"));
    // Qt does not clear the background before a paint, so the picture has to cover the whole
    // window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    setMinimumSize(kChartMinWidth, kChartMinHeight);
    resize(kChartWidth, kChartHeight);
}

void ChartWindow::setData(GrowthChartData data) {
    data_ = std::move(data);
    // New data starts at the default range, whereas updateData keeps the range the user picked.
    days_ = kDefaultChartDays;
    setWindowTitle(fromGbk(growthChartTitle(data_.database)));
    update();
}

void ChartWindow::updateData(GrowthChartData data) {
    data_ = std::move(data);
    update();
}

Picture ChartWindow::picture() const { return drawGrowthChart(data_, days_, width(), height()); }

void ChartWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPicture(painter, picture());
}

void ChartWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // The press is tested against a picture built for the current size and range. hotspotAt gives
    // 0 outside every hotspot, and a press on the range already shown changes nothing.
    const int days = hotspotAt(picture(), at.x(), at.y());
    if (days == 0 || days == days_) return;
    days_ = days;
    update();
}

