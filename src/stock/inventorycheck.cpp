#include "inventorycheck.h"

#include "database.h"
#include "dataerror.h"
#include "operationlog.h"
#include "schema.h"

#include <QDeadlineTimer>
#include <QJsonValue>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace stock {
namespace {

// Per pair: receipts, sales, transfers in and out and a count's
// adjustments summed and counted, and the inventory row, in one grouped pass over
// the tables; the names from the product and warehouse (NULL when either is
// gone).
const char *const kPairsSql =
    "SELECT u.ProductID, u.DepotID, SUM(u.qin), SUM(u.qout), SUM(u.nin), SUM(u.nout), SUM(u.hasrow), SUM(u.onhand), "
    "MAX(p.ProductName), MAX(d.DepotName), COUNT(p.ProductID), COUNT(d.DepotID), MAX(u.pname), MAX(u.dname), "
    "SUM(u.tin), SUM(u.tout), SUM(u.ntr), SUM(u.nadj) "
    "FROM ("
    "SELECT ProductID, DepotID, SUM(COALESCE(Quantity, 0)) AS qin, 0.0 AS qout, COUNT(*) AS nin, 0 AS nout, "
    "0 AS hasrow, 0.0 AS onhand, NULL AS pname, NULL AS dname, 0.0 AS tin, 0.0 AS tout, 0 AS ntr, 0 AS nadj "
    "FROM Stock GROUP BY ProductID, DepotID "
    "UNION ALL SELECT ProductID, DepotID, 0.0, SUM(COALESCE(Quantity, 0)), 0, COUNT(*), 0, 0.0, NULL, NULL, 0.0, 0.0, 0, 0 "
    "FROM Sell GROUP BY ProductID, DepotID "
    // A count's gains add, its losses take off.
    "UNION ALL SELECT ProductID, DepotID, SUM(CASE WHEN Quantity > 0 THEN Quantity ELSE 0.0 END), "
    "SUM(CASE WHEN Quantity < 0 THEN -Quantity ELSE 0.0 END), 0, 0, 0, 0.0, NULL, NULL, 0.0, 0.0, 0, COUNT(*) "
    "FROM Adjustment GROUP BY ProductID, DepotID "
    "UNION ALL SELECT ProductID, DepotID, 0.0, 0.0, 0, 0, 1, COALESCE(Quantity, 0), ProductName, DepotName, 0.0, 0.0, 0, 0 FROM Storage "
    "UNION ALL SELECT ProductID, ToDepotID, 0.0, 0.0, 0, 0, 0, 0.0, NULL, NULL, SUM(COALESCE(Quantity, 0)), 0.0, COUNT(*), 0 "
    "FROM Transfer GROUP BY ProductID, ToDepotID "
    "UNION ALL SELECT ProductID, FromDepotID, 0.0, 0.0, 0, 0, 0, 0.0, NULL, NULL, 0.0, SUM(COALESCE(Quantity, 0)), COUNT(*), 0 "
    "FROM Transfer GROUP BY ProductID, FromDepotID"
    ") u LEFT JOIN Product p ON p.ProductID = u.ProductID LEFT JOIN Depot d ON d.DepotID = u.DepotID "
    "WHERE u.ProductID IS NOT NULL AND u.DepotID IS NOT NULL "
    "GROUP BY u.ProductID, u.DepotID ORDER BY u.ProductID, u.DepotID";

bool same(double a, double b)
{
    // An infinite or NaN figure is a fault whatever it is compared with.
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    // Sums of fractions taken in another order may differ in the last bits.
    return a == b || std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

InventoryCheck checkInventory(vm::Database &db)
{
    InventoryCheck check;
    QSqlQuery q = db.exec(QString::fromLatin1(kPairsSql));
    while (q.next()) {
        const bool hasRow = q.value(6).toLongLong() > 0;
        const bool productMissing = q.value(10).toLongLong() == 0;
        const bool depotMissing = q.value(11).toLongLong() == 0;
        if (productMissing || depotMissing) {
            if (hasRow)
                check.orphans.push_back({q.value(0).toString(), q.value(1).toString(), q.value(12).toString(),
                                         q.value(13).toString(), q.value(7).toDouble(), productMissing, depotMissing});
            continue;
        }
        Difference d;
        d.productId = q.value(0).toString();
        d.depotId = q.value(1).toString();
        d.hasRow = hasRow;
        d.onHand = q.value(7).toDouble();
        d.expected = q.value(2).toDouble() - q.value(3).toDouble() + q.value(14).toDouble() - q.value(15).toDouble();
        d.receipts = q.value(4).toLongLong();
        d.sales = q.value(5).toLongLong();
        d.transfers = q.value(16).toLongLong();
        d.adjustments = q.value(17).toLongLong();
        if (same(d.onHand, d.expected))
            continue;
        d.productName = q.value(8).toString();
        d.depotName = q.value(9).toString();
        check.differences.push_back(std::move(d));
    }
    return check;
}

Outcome repairInventory(vm::Database &db, std::vector<Difference> *changed)
{
    std::vector<Difference> done;
    Outcome o;
    // The wait for postings to end is bounded, all attempts together; the
    // check and the repair that follow take as long as the data needs.
    const QDeadlineTimer budget(vm::kWaitLimitMs);
    for (int attempt = 1;; ++attempt) {
        done.clear();
        try {
            vm::Transaction tx(db);
            if (db.dialect() == vm::Dialect::PostgreSQL) {
                {
                    const vm::OperationDeadline deadline(db, int(std::max<qint64>(0, budget.remainingTime())));
                    // No posting may change a figure between the check and the repair.
                    db.exec(QStringLiteral("LOCK TABLE Stock, Sell, Storage, Transfer IN SHARE ROW EXCLUSIVE MODE"));
                }
                db.exec(QStringLiteral("SET LOCAL statement_timeout = 0"));
            }
            const InventoryCheck check = checkInventory(db);
            for (const Difference &d : check.differences) {
                // Records whose sum is out of range are for the operator to mend.
                if (!vm::inNumberRange(d.expected))
                    continue;
                const vm::Params pair{{QString(), d.productId.toLongLong()}, {QString(), d.depotId.toLongLong()}};
                if (d.hasRow) {
                    db.exec(QStringLiteral("UPDATE Storage SET Quantity = ? WHERE ProductID = ? AND DepotID = ?"),
                            {{QString(), d.expected}, pair[0], pair[1]});
                } else {
                    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                                           "SELECT d.DepotID, d.DepotName, p.ProductID, p.ProductName, p.Spec, p.Unit, ? "
                                           "FROM Product p, Depot d WHERE p.ProductID = ? AND d.DepotID = ?"),
                            {{QString(), d.expected}, pair[0], pair[1]});
                }
                done.push_back(d);
                // One line per pair mended, in the repair's transaction.
                vm::oplog::note(db, QStringLiteral("Storage"), QStringLiteral("%1/%2").arg(d.productId, d.depotId), vm::oplog::repaired(),
                                {{QStringLiteral("ProductID"), d.productId},
                                 {QStringLiteral("DepotID"), d.depotId},
                                 {QStringLiteral("before"), d.hasRow ? QJsonValue(d.onHand) : QJsonValue()},
                                 {QStringLiteral("after"), d.expected}});
            }
            tx.commit();
            break;
        } catch (const vm::DataError &e) {
            // A posting that held a row the repair needs: the server ended one
            // of the two, and this one runs again while the wait allows.
            if (e.reason() == vm::DataError::Reason::Retry && attempt < kAttempts && budget.remainingTime() > 20 * attempt) {
                QThread::msleep(20 * attempt);
                continue;
            }
            o.status = e.reason() == vm::DataError::Reason::Other || e.reason() == vm::DataError::Reason::Damaged ? Status::Refused
                                                                                                                 : Status::Busy;
            o.reason = e.text();
            done.clear();
            break;
        }
    }
    if (changed)
        *changed = std::move(done);
    return o;
}

} // namespace stock
