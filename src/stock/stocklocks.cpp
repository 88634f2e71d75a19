#include "stocksteps.h"

#include "schema.h"

#include <QSqlQuery>
#include <QStringList>

// The records as stored, the locks and the inventory rows: the steps that
// every operation of the stock rules takes inside its transaction.
namespace stock::detail {

std::optional<Stored> storedRecord(vm::Database &db, Kind kind, qlonglong key)
{
    const QString table = recordTable(kind);
    QString sql = QStringLiteral("SELECT ProductID, DepotID, Quantity, DepotName, ProductName, Spec, unit FROM %1 WHERE %1ID = ?").arg(table);
    if (pg(db))
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = db.exec(sql, keys(key));
    if (!q.next())
        return std::nullopt;
    Stored s;
    s.pairValid = !q.value(0).isNull() && !q.value(1).isNull();
    s.pair = {q.value(0).toLongLong(), q.value(1).toLongLong()};
    s.quantity = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
    s.names = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
    return s;
}

namespace {

// "?, ?, ?" for n values.
QString marks(size_t n)
{
    QStringList m;
    for (size_t i = 0; i < n; ++i)
        m << QStringLiteral("?");
    return m.join(QStringLiteral(", "));
}

} // namespace

Existing lockReferences(vm::Database &db, const std::set<qlonglong> &products, const std::set<qlonglong> &depots)
{
    const QString lock = pg(db) ? QStringLiteral(" FOR KEY SHARE") : QString();
    Existing e;
    auto present = [&](const QString &table, const std::set<qlonglong> &wanted, std::set<qlonglong> &found) {
        if (wanted.empty())
            return;
        vm::Params params;
        for (qlonglong k : wanted)
            params.push_back({QString(), k});
        QSqlQuery q = db.exec(QStringLiteral("SELECT %1ID FROM %1 WHERE %1ID IN (%2) ORDER BY %1ID").arg(table, marks(wanted.size())) + lock, params);
        while (q.next())
            found.insert(q.value(0).toLongLong());
    };
    present(QStringLiteral("Product"), products, e.products);
    present(QStringLiteral("Depot"), depots, e.depots);
    return e;
}

std::map<Pair, double> lockRows(vm::Database &db, const std::set<Pair> &pairs)
{
    std::map<Pair, double> rows;
    if (pairs.empty())
        return rows;
    QStringList each;
    vm::Params params;
    for (const Pair &p : pairs) {
        each << QStringLiteral("(ProductID = ? AND DepotID = ?)");
        params.push_back({QString(), p.first});
        params.push_back({QString(), p.second});
    }
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage WHERE %1 ORDER BY ProductID, DepotID")
                              .arg(each.join(QStringLiteral(" OR ")))
                              + (pg(db) ? QStringLiteral(" FOR UPDATE") : QString()),
                          params);
    while (q.next())
        rows[{q.value(0).toLongLong(), q.value(1).toLongLong()}] = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
    return rows;
}

bool addToRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p, double delta, const RowNames &n, bool create)
{
    if (auto it = rows.find(p); it != rows.end()) {
        if (!vm::inNumberRange(it->second + delta))
            return false;
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + ? WHERE ProductID = ? AND DepotID = ?"),
                {{QString(), delta}, {QString(), p.first}, {QString(), p.second}});
        it->second += delta;
        return true;
    }
    if (!create)
        return true;
    if (!vm::inNumberRange(delta))
        return false;
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) "
                           // Another copy may have made the row since it was looked for.
                           "ON CONFLICT (ProductID, DepotID) DO UPDATE SET Quantity = COALESCE(Storage.Quantity, 0) + excluded.Quantity"),
            {{QString(), p.second},
             {QString(), n.depotName},
             {QString(), p.first},
             {QString(), n.productName},
             {QString(), n.spec},
             {QString(), n.unit},
             {QString(), delta}});
    rows[p] = delta;
    return true;
}

void removeRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p)
{
    db.exec(QStringLiteral("DELETE FROM Storage WHERE ProductID = ? AND DepotID = ?"), keys(p));
    rows.erase(p);
}

std::optional<StoredTransfer> storedTransfer(vm::Database &db, qlonglong key)
{
    QString sql = QStringLiteral("SELECT ProductID, FromDepotID, ToDepotID, Quantity, FromDepotName, ToDepotName, ProductName, Spec, unit "
                                 "FROM Transfer WHERE TransferID = ?");
    if (pg(db))
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = db.exec(sql, keys(key));
    if (!q.next())
        return std::nullopt;
    StoredTransfer s;
    s.valid = !q.value(0).isNull() && !q.value(1).isNull() && !q.value(2).isNull();
    s.keys = {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    s.quantity = q.value(3).isNull() ? 0.0 : q.value(3).toDouble();
    s.from = {q.value(4).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    s.to = {q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    return s;
}

TransferLocks lockTransfers(vm::Database &db, std::initializer_list<const TransferKeys *> transfers)
{
    std::set<qlonglong> products, depots;
    std::set<Pair> pairs;
    for (const TransferKeys *k : transfers) {
        if (!k)
            continue;
        products.insert(k->product);
        depots.insert(k->from);
        depots.insert(k->to);
        pairs.insert(k->fromPair());
        pairs.insert(k->toPair());
    }
    TransferLocks l;
    l.exist = lockReferences(db, products, depots);
    l.rows = lockRows(db, pairs);
    return l;
}

bool takeBack(vm::Database &db, TransferLocks &l, const StoredTransfer &s)
{
    if (!s.valid)
        return true;
    const TransferKeys &k = s.keys;
    return addToRow(db, l.rows, k.fromPair(), s.quantity, s.from, l.exist.has(k.fromPair()))
        && addToRow(db, l.rows, k.toPair(), -s.quantity, s.to, l.exist.has(k.toPair()));
}

} // namespace stock::detail
