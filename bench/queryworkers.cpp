// The stock-in query window's filters and the two stock reports.
#include "workerkit.h"

#include "datam.h"
#include "datasource.h"
#include "recordqueries.h"
#include "recordquery.h"
#include "stockreport.h"

#include <QComboBox>
#include <QListWidget>

namespace bench {

// Passes the two filter texts through combo boxes that are never shown, since boxConditions takes
// its conditions from boxes. The rows figure is read from ADOQ_cx after the clock has been
// stopped.
int query(const WorkerOptions &o)
{
    auto module = openModule();
    QComboBox product, depot;
    // Editable first: setEditText writes into the line edit, which a box has only while it is
    // editable.
    product.setEditable(true);
    depot.setEditable(true);
    product.setEditText(o.productFilter);
    depot.setEditText(o.depotFilter);
    Clock c;
    stock::openRecords(vm::dm->ADOQ_cx, QStringLiteral("Stock"),
                       reports::boxConditions({{&product, QStringLiteral("ProductName"), QStringLiteral("NO")},
                                               {&depot, QStringLiteral("DepotName"), QStringLiteral("LNAME")}}));
    const double ms = c.ms();
    report(ms, QStringLiteral("rows=%1").arg(vm::dm->ADOQ_cx->RecordCount()));
    return 0;
}

// The six lists take the report's columns and are never shown, so no painting enters the time;
// key's item count gives the lines.
int stockReport(bool shortStock)
{
    auto module = openModule();
    QListWidget key, name, spec, unit, mark, total;
    Clock c;
    reports::buildStockReport(shortStock ? reports::StockMark::Low : reports::StockMark::High,
                              {&key, &name, &spec, &unit, &mark, &total});
    const double ms = c.ms();
    report(ms, QStringLiteral("lines=%1").arg(key.count()));
    return 0;
}

} // namespace bench
