#pragma once
#include "gridexport.h"

namespace output {

// ui::exportXlsx (gridexport.h says what the file holds).
ui::ExportOutcome exportXlsx(const ui::TableSource &table, const QString &path, const ui::ExportProgress &progress);

} // namespace output
