#pragma once
#include "outputmodule.h"

namespace output {

// OutputModule::addStockChart: each listed product's total as a horizontal
// bar, its mark as a short line across it.
std::unique_ptr<ui::StockChart> addStockChart(QDialog *window, const QString &title, const ui::TableSource &table, bool lowMark);

} // namespace output
