#pragma once

#include <QWidget>

#include "chart/GrowthChart.h"

class QPainter;

// Draws a picture of the chart library with QPainter, shape by shape.
void paintPicture(QPainter& painter, const Picture& picture);

// The growth chart window: the picture of its data at its current size and
// range, drawn anew on every paint; a click on a range button changes the range.
class ChartWindow : public QWidget {
public:
    ChartWindow();

    // New data, shown over the first range.
    void setData(GrowthChartData data);
    int days() const { return days_; }
    Picture picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    GrowthChartData data_;
    int days_ = kDefaultChartDays;
};
