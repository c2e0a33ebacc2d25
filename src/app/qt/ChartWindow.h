#pragma once

#include <QWidget>

#include "chart/GrowthChart.h"

class QPainter;

// Draws a picture of the chart library with QPainter, shape by shape.
void paintPicture(QPainter& painter, const Picture& picture);

// The growth chart window: the picture of its data at its current size and
// range, drawn anew on every paint; a click on a range button changes the range.
// Its sizes are Qt's device-independent pixels, which Qt scales with the
// screen's DPI as it does the main window's.
class ChartWindow : public QWidget {
public:
    ChartWindow();

    // New data, shown over the first range.
    void setData(GrowthChartData data);
    // Newer data of the same database, over the range shown.
    void updateData(GrowthChartData data);
    const GrowthChartData& data() const { return data_; }
    int days() const { return days_; }
    Picture picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    GrowthChartData data_;
    int days_ = kDefaultChartDays;
};
