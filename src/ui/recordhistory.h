#pragma once
#include <QString>
#include <functional>
#include <utility>

class QWidget;

namespace ui {

class DBGrid;

// 操作记录… (Ctrl+H) in a grid's context menu: the operation log of the
// record in the grid's current row. The program installs what opens the log
// (its window lives above this layer, and it checks the operator's rights);
// until then the command does nothing.
using RecordHistoryOpener = std::function<void(QWidget *parent, const QString &table, const QString &key)>;
void setRecordHistoryOpener(RecordHistoryOpener opener);
void openRecordHistory(QWidget *parent, const QString &table, const QString &key);

// Adds the command to the grid; `current` tells the current row's table and
// key (an empty key: no record, nothing opens).
void addRecordHistory(DBGrid *grid, std::function<std::pair<QString, QString>()> current);
// The same for a grid over a table's rows: the current row's record.
void addRecordHistory(DBGrid *grid);

} // namespace ui
