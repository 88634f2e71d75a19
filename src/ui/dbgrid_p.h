#pragma once
#include <QList>

// Shared by the grid's own source files only.

namespace ui {

class DBGrid;
class DatasetModel;

// The grid that shows a data source, set on the source by the grid.
inline constexpr const char *ShownByProperty = "velmoraShownBy";

// Column widths from the rows first shown (gridlayout.cpp).
QList<int> contentWidths(const DBGrid *grid, const DatasetModel *model);

} // namespace ui
