/*
 * Gives a grid an action that asks for the history of its current record. When it fires, a
 * callback names the table and key, and openRecordHistory() hands them to the installed opener, or
 * does nothing without an opener or a key.
 */
#include "recordhistory.h"

#include "dbgrid.h"
#include "msgseam.h"
#include "operationlog.h"

#include <QAction>

namespace ui {
namespace {

RecordHistoryOpener &historyOpener()
{
    static RecordHistoryOpener opener;
    return opener;
}

} // namespace

void setRecordHistoryOpener(RecordHistoryOpener opener) { historyOpener() = std::move(opener); }

void openRecordHistory(QWidget *parent, const QString &table, const QString &key)
{
    if (historyOpener() && !key.isEmpty())
        historyOpener()(parent, table, key);
}

void addRecordHistory(DBGrid *grid, std::function<std::pair<QString, QString>()> current)
{
    auto *action = new QAction(QStringLiteral("操作记录(&H)…"), grid);
    action->setObjectName(QStringLiteral("recordHistoryAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // Ctrl+H answers only while the focus is in this grid or its children, so two grids in one
    // window don't compete for it.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(action);
    // The callback runs at each trigger, not when the action is added, so it sees the row that is
    // current then.
    QObject::connect(action, &QAction::triggered, grid, [grid, current = std::move(current)] {
        guarded(grid->window(), [&] {
            const auto [table, key] = current();
            openRecordHistory(grid->window(), table, key);
        });
    });
}

void addRecordHistory(DBGrid *grid)
{
    addRecordHistory(grid, [grid]() -> std::pair<QString, QString> {
        vm::Dataset *ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
        // An empty pair has an empty key, for which openRecordHistory() opens nothing.
        if (!ds || !ds->Active() || ds->IsEmpty())
            return {};
        const QString table = ds->tableName();
        return {table, ds->FieldByName(vm::oplog::keyColumnOf(table)).AsString()};
    });
}

} // namespace ui
