#pragma once
#include "dbgrid.h"

#include <QList>

namespace ui {

// The grid columns of a receipt and of a sale, shared by the lists and the
// record queries.
QList<GridColumn> stockColumns();
QList<GridColumn> sellColumns();

} // namespace ui
