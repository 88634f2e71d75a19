/*
 * Worker-side measurements of stock cards and the inventory check, run inside the process that the
 * parent starts. Each opens the data module, times only the library call and reports one time with
 * a few counts, which the parent reads from the output.
 */
#include "workerkit.h"

#include "datam.h"
#include "inventorycheck.h"
#include "stockcard.h"

#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace bench {

// Stock cards of products spread over the keys, each for all warehouses and
// for the warehouse of its first inventory row; ms= the slowest card.
int stockCards()
{
    auto module = openModule();
    vm::Database &db = vm::dm->ADOConnection1;
    std::vector<std::pair<QString, QString>> picks;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, MIN(DepotID) FROM Storage GROUP BY ProductID ORDER BY ProductID"));
        std::vector<std::pair<QString, QString>> all;
        while (q.next())
            all.emplace_back(q.value(0).toString(), q.value(1).toString());
        // Takes about 20 products evenly spread over the sorted keys: 205 products give a step of
        // 10 and 21 picks. With fewer than 40 the step is 1 and all are taken.
        const size_t step = std::max<size_t>(1, all.size() / 20);
        for (size_t i = 0; i < all.size(); i += step)
            picks.push_back(all[i]);
    }
    std::vector<double> times;
    size_t lines = 0;
    for (const auto &[product, depot] : picks) {
        // The null string asks for the card over all warehouses.
        for (const QString &d : {QString(), depot}) {
            Clock c;
            const stock::Card card = stock::stockCard(db, {product, d, QDate(), QDate()});
            times.push_back(c.ms());
            lines += card.lines.size();
        }
    }
    std::sort(times.begin(), times.end());
    // The times are sorted, so the last is the slowest; without inventory rows, 0 is reported.
    report(times.empty() ? 0 : times.back(),
           QStringLiteral("cards=%1 median_ms=%2 lines=%3").arg(times.size()).arg(times.empty() ? 0 : times[times.size() / 2], 0, 'f', 2).arg(lines));
    return 0;
}

int inventoryCheck()
{
    auto module = openModule();
    // Started after the module is open, so connecting is not part of the time.
    Clock c;
    const stock::InventoryCheck check = stock::checkInventory(vm::dm->ADOConnection1);
    report(c.ms(), QStringLiteral("differences=%1 orphans=%2").arg(check.differences.size()).arg(check.orphans.size()));
    return 0;
}

} // namespace bench
