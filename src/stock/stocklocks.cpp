/*
 * Reads stored records under a lock, locks the stock rows a movement touches, and changes those
 * rows. An operation on an existing record reads it first, then calls lockStock(), directly or
 * through lockTransfers(), and passes the resulting map of inventory rows to addToRow(),
 * removeRow() or takeBack(). These write to the database and keep the map in step, so later steps
 * take quantities from it without another query. The map therefore holds good only inside the
 * transaction that filled it.
 */
#include "stocksteps.h"

#include "schema.h"

#include <QSqlQuery>
#include <QStringList>

// The records as stored, the locks and the inventory rows: the steps that
// every operation of the stock rules takes inside its transaction.
namespace stock::detail {

// Returns nothing when no record has this key. On PostgreSQL the row stays locked, so the old
// quantity can't change between being read here and being taken back.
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
    // A NULL key reads as 0 below, which looks like a real key, so pairValid must be tested before
    // the pair is used.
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

// The statement of lockStock() for so many products, warehouses and pairs.
QString lockText(bool server, size_t products, size_t depots, size_t pairs)
{
    // Each kind in its own subquery, so that PostgreSQL locks it in key order
    // (a set operation itself takes no locking clause); the branches run in
    // the order written. SQLite holds the write lock already.
    QStringList parts;
    // Adds one branch to the statement, or none when no rows are wanted, since PostgreSQL rejects
    // an empty IN (). The first column carries the kind, by which lockStock() sorts the results.
    // KEY SHARE holds off a deletion of the row but lets other postings lock it too.
    auto present = [&](int kind, const QString &table, size_t wanted) {
        if (!wanted)
            return;
        const QString rows = QStringLiteral("SELECT %1ID FROM %1 WHERE %1ID IN (%2)").arg(table, marks(wanted));
        // Typed NULLs: PostgreSQL would make two untyped ones text.
        const QString columns = QStringLiteral("%1, %2ID, CAST(NULL AS BIGINT), CAST(NULL AS DOUBLE PRECISION)").arg(kind).arg(table);
        parts << (server ? QStringLiteral("SELECT %1 FROM (%2 ORDER BY %3ID FOR KEY SHARE) AS k%4").arg(columns, rows, table).arg(kind)
                         : QStringLiteral("SELECT %1 FROM %2 WHERE %2ID IN (%3)").arg(columns, table, marks(wanted)));
    };
    // This order fixes the order of the parameters: products, warehouses, then pairs. For one of
    // each the statement has four marks: product, warehouse, product, warehouse.
    present(0, QStringLiteral("Product"), products);
    present(1, QStringLiteral("Depot"), depots);
    if (pairs) {
        QStringList each;
        for (size_t i = 0; i < pairs; ++i)
            each << QStringLiteral("(ProductID = ? AND DepotID = ?)");
        const QString where = each.join(QStringLiteral(" OR "));
        parts << (server ? QStringLiteral("SELECT 2, ProductID, DepotID, Quantity FROM (SELECT ProductID, DepotID, Quantity FROM Storage WHERE %1 "
                                          "ORDER BY ProductID, DepotID FOR UPDATE) AS k2")
                               .arg(where)
                         : QStringLiteral("SELECT 2, ProductID, DepotID, Quantity FROM Storage WHERE %1").arg(where));
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}

QString addText()
{
    return QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + ? WHERE ProductID = ? AND DepotID = ?");
}

// The warehouse comes before the product among these parameters, the reverse of the order in Pair.
QString makeRowText()
{
    return QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?) "
                          // Another copy may have made the row since it was looked for.
                          "ON CONFLICT (ProductID, DepotID) DO UPDATE SET Quantity = COALESCE(Storage.Quantity, 0) + excluded.Quantity");
}

QString removeRowText() { return QStringLiteral("DELETE FROM Storage WHERE ProductID = ? AND DepotID = ?"); }

Locks lockStock(vm::Database &db, const std::set<qlonglong> &products, const std::set<qlonglong> &depots, const std::set<Pair> &pairs)
{
    vm::Params params;
    for (const std::set<qlonglong> *wanted : {&products, &depots})
        for (qlonglong k : *wanted)
            params.push_back({QString(), k});
    for (const Pair &p : pairs) {
        params.push_back({QString(), p.first});
        params.push_back({QString(), p.second});
    }
    Locks l;
    // Without keys lockText() would return an empty statement, so nothing is sent.
    if (params.empty())
        return l;
    QSqlQuery q = db.exec(lockText(pg(db), products.size(), depots.size(), pairs.size()), params);
    while (q.next()) {
        switch (q.value(0).toInt()) {
        case 0:
            l.exist.products.insert(q.value(1).toLongLong());
            break;
        case 1:
            l.exist.depots.insert(q.value(1).toLongLong());
            break;
        // Kind 2: an inventory row, with a NULL quantity counted as zero, just as addText() counts
        // it.
        default:
            l.rows[{q.value(1).toLongLong(), q.value(2).toLongLong()}] = q.value(3).isNull() ? 0.0 : q.value(3).toDouble();
        }
    }
    return l;
}

// True also covers a case where nothing is written: no row and no leave to create one. The map
// must come from lockStock(), as it decides between an update and an insert.
bool addToRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p, double delta, const RowNames &n, bool create)
{
    if (auto it = rows.find(p); it != rows.end()) {
        // The sum is tested before the write, so a refused change touches neither the table nor
        // the map.
        if (!vm::inNumberRange(it->second + delta))
            return false;
        db.exec(addText(), {{QString(), delta}, {QString(), p.first}, {QString(), p.second}});
        it->second += delta;
        return true;
    }
    if (!create)
        return true;
    if (!vm::inNumberRange(delta))
        return false;
    db.exec(makeRowText(),
            {{QString(), p.second},
             {QString(), n.depotName},
             {QString(), p.first},
             {QString(), n.productName},
             {QString(), n.spec},
             {QString(), n.unit},
             {QString(), delta}});
    // Recorded so that a later step in the same transaction updates this row instead of inserting
    // it again.
    rows[p] = delta;
    return true;
}

void removeRow(vm::Database &db, std::map<Pair, double> &rows, const Pair &p)
{
    db.exec(removeRowText(), keys(p));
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
    // Both legs share product name, spec and unit; only the warehouse name differs.
    s.from = {q.value(4).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    s.to = {q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    return s;
}

Locks lockTransfers(vm::Database &db, std::initializer_list<const TransferKeys *> transfers)
{
    std::set<qlonglong> products, depots;
    std::set<Pair> pairs;
    for (const TransferKeys *k : transfers) {
        if (!k)
            continue;
        products.insert(k->product);
        // Sets drop repeats: an edit that changes only the quantity still locks one product, two
        // warehouses and two pairs.
        depots.insert(k->from);
        depots.insert(k->to);
        pairs.insert(k->fromPair());
        pairs.insert(k->toPair());
    }
    return lockStock(db, products, depots, pairs);
}

bool takeBack(vm::Database &db, Locks &l, const StoredTransfer &s)
{
    if (!s.valid)
        return true;
    const TransferKeys &k = s.keys;
    // The second leg runs only if the first succeeded, and when the second fails the first may
    // already be written. False must therefore end in a rollback, which inTransaction() does for
    // an outcome that isn't saved.
    return addToRow(db, l.rows, k.fromPair(), s.quantity, s.from, l.exist.has(k.fromPair()))
        && addToRow(db, l.rows, k.toPair(), -s.quantity, s.to, l.exist.has(k.toPair()));
}

} // namespace stock::detail
