// The growth chart window on Qt: opened, drawn, switched between its ranges,
// gone with the main window.

#include <QIcon>
#include <QImage>
#include <QTest>

#include "AppFixture.h"
#include "ChartSample.h"
#include "app/qt/ChartWindow.h"

namespace {

// Counts only pixels whose colour matches exactly, with full alpha ORed onto the ink colour.
// Antialiased edges in blended shades are therefore left out, which is why the tests check lower
// bounds and not exact counts.
int pixelsOf(const QImage& image, Ink ink) {
    const QRgb wanted = 0xFF000000u | inkColour(ink);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading each scan line as QRgb relies on drawn() having converted the image to ARGB32.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) n += row[x] == wanted;
    }
    return n;
}

QImage drawn(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

class ChartWindowTest : public AppTest {};

TEST_F(ChartWindowTest, AYearOfHistoryIsDrawnAndTheRangeButtonsSwitch) {
    view->showGrowthChart(sampleChartData(gbk("销售库")));
    ChartWindow* chart = view->chartWindow();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("日志增长 - 销售库"));
    // A newly opened chart shows the 90-day range.
    EXPECT_EQ(chart->days(), 90);

    const QImage ninety = drawn(chart);
    EXPECT_GT(pixelsOf(ninety, Ink::LogSize), 500);
    EXPECT_GT(pixelsOf(ninety, Ink::FreeSpace), 200);
    EXPECT_GT(pixelsOf(ninety, Ink::Forecast), 50);
    EXPECT_GT(pixelsOf(ninety, Ink::Cleanup), 20);

    // The range buttons, as the picture places them.
    for (int days : {30, 365}) {
        // Clicks the centre of every hotspot whose value is the wanted day count, taking positions
        // from the picture rather than from fixed coordinates.
        for (const Hotspot& h : chart->picture().hotspots) {
            if (h.value == days)
                QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(h.x + h.w / 2, h.y + h.h / 2));
        }
        EXPECT_EQ(chart->days(), days);
        // Each range must draw a picture that differs from the 90-day one.
        EXPECT_NE(drawn(chart), ninety);
    }
    // A click beside the buttons changes nothing.
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(chart->width() / 2, chart->height() / 2));
    // The range chosen last in the loop is kept.
    EXPECT_EQ(chart->days(), 365);
}

TEST_F(ChartWindowTest, WithoutHistoryTheWindowSaysSoAndASecondOpeningReusesIt) {
    view->showGrowthChart(sampleChartData(gbk("销售库")));
    ChartWindow* first = view->chartWindow();
    // The data built with 0 as the second argument draws no log-size pixels, as checked below. The
    // open window is retitled, not replaced.
    view->showGrowthChart(sampleChartData(gbk("新库"), 0));
    EXPECT_EQ(view->chartWindow(), first) << "one chart window";
    EXPECT_EQ(first->windowTitle(), QStringLiteral("日志增长 - 新库"));
    EXPECT_EQ(first->days(), 90);
    const QImage empty = drawn(first);
    EXPECT_EQ(pixelsOf(empty, Ink::LogSize), 0);
    EXPECT_GT(pixelsOf(empty, Ink::Muted), 20);  // "暂无历史数据"
}

TEST_F(ChartWindowTest, TheChartGoesWithTheMainWindow) {
    view->showGrowthChart(sampleChartData(gbk("销售库")));
    QPointer<ChartWindow> chart = view->chartWindow();
    view->destroyWindow(Window::Main);
    QApplication::processEvents();
    // Runs any pending deferred deletions, so the QPointer goes null if the chart was deleted
    // later rather than at once.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(chart.isNull());
    EXPECT_EQ(view->chartWindow(), nullptr);
    view->showGrowthChart(sampleChartData(gbk("销售库")));
    // Without a main window, showGrowthChart creates no chart.
    EXPECT_EQ(view->chartWindow(), nullptr) << "no main window, no chart";
}

TEST_F(ChartWindowTest, TheWindowCarriesTheProgramsIconAndKeepsItsLeastSize) {
    view->showGrowthChart(sampleChartData(gbk("销售库")));
    ChartWindow* chart = view->chartWindow();
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(chart->windowIcon().isNull());
    // QIcon has no equality operator, so both icons are compared as rendered 48-pixel images.
    EXPECT_EQ(chart->windowIcon().pixmap(48).toImage(),
              QIcon(QStringLiteral(":/karvath/karvath.png")).pixmap(48).toImage());
    // The request is below the minimum, and the window clamps it to kChartMinWidth by
    // kChartMinHeight.
    chart->resize(200, 100);
    EXPECT_GE(chart->width(), kChartMinWidth);
    EXPECT_GE(chart->height(), kChartMinHeight);
}

TEST_F(ChartWindowTest, NewerHistoryRedrawsTheOpenChartInTheRangeShown) {
    view->showGrowthChart(sampleChartData(gbk("销售库"), 24 * 100));
    ChartWindow* chart = view->chartWindow();
    for (const Hotspot& h : chart->picture().hotspots) {
        if (h.value == 365)
            QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(h.x + h.w / 2, h.y + h.h / 2));
    }
    ASSERT_EQ(chart->days(), 365);
    const QImage before = drawn(chart);
    ASSERT_NE(view->shownGrowthChart(), nullptr);
    // shownGrowthChart exposes the data the open window is drawing.
    EXPECT_EQ(view->shownGrowthChart()->lines.size(), sampleChartData(gbk("销售库"), 24 * 100).lines.size());

    const GrowthChartData newer = sampleChartData(gbk("销售库"));
    view->updateGrowthChart(newer);
    // updateGrowthChart replaces the data but keeps the range the user picked.
    EXPECT_EQ(chart->days(), 365) << "the range stays";
    EXPECT_EQ(view->shownGrowthChart()->lines.size(), newer.lines.size());
    EXPECT_NE(drawn(chart), before);

    chart->close();  // by the user
    // A user's close clears the shown data, so later updates have no open chart to redraw.
    EXPECT_EQ(view->shownGrowthChart(), nullptr);
    view->updateGrowthChart(sampleChartData(gbk("销售库"), 24));
    EXPECT_FALSE(chart->isVisible()) << "a closed chart is not brought back";
}

}  // namespace
