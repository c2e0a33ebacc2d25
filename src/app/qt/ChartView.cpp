// The view's side of the growth chart: one chart window, going with the main
// window.
#include "app/qt/ChartWindow.h"
#include "app/qt/QtView.h"

ChartWindow* QtView::chartWindow() const { return chart_.data(); }

void QtView::showGrowthChart(const GrowthChartData& data) {
    if (!windowExists(Window::Main)) return;
    if (!chart_) chart_ = new ChartWindow;
    chart_->setData(data);
    chart_->setAccessibleName(chart_->windowTitle());
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

const GrowthChartData* QtView::shownGrowthChart() {
    return chart_ && chart_->isVisible() ? &chart_->data() : nullptr;
}

void QtView::updateGrowthChart(const GrowthChartData& data) {
    if (chart_ && chart_->isVisible()) chart_->updateData(data);
}
