/*
 * Keeps stock count sheets in the database, from opening through entering counts and refreshing
 * book figures to posting the differences as adjustments. The public operations parse the text
 * keys first, then run their changes as a lambda inside detail::inTransaction, where an outcome
 * other than Saved ends the work early. Saving, refreshing and posting begin by locking the
 * sheet's head, which is what keeps counts from changing while a post reads them and stops a
 * posted sheet from being altered. Posting compares book figures with the inventory rows under
 * lock, and a mismatch leads to a refresh in a second transaction. The reads at the end fill plain
 * structs for showing and take no locks.
 */
#include "stockcount.h"

#include "conflicttexts.h"
#include "database.h"
#include "dataerror.h"
#include "schema.h"
#include "stocktransaction.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace stock {
namespace {
namespace sheet {

bool isPg(vm::Database &db) { return db.dialect() == vm::Dialect::PostgreSQL; }

// Reads a record key typed or stored as text: " 12 " gives 12, while empty or non-numeric text
// gives false and leaves 0 in *value. Callers turn false into the same outcome as a missing
// record, so no query runs with a key of 0 by accident.
bool keyOf(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Builds positional parameters: the names stay empty, so the order of the values must match the
// order of the question marks in the SQL text.
vm::Params args(std::initializer_list<QVariant> values)
{
    vm::Params p;
    for (const QVariant &v : values)
        p.emplace_back(QString(), v);
    return p;
}

Outcome with(Status s, const QString &key = {})
{
    Outcome o;
    o.status = s;
    o.key = key;
    return o;
}

// The key of this outcome carries a text instead of a record key.
Outcome gone() { return with(Status::Overtaken, vm::deletedMeanwhileText()); }

// Local time in a fixed-width form, so that these texts sort in time order.
QString now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// An empty count becomes a null of type double, which writes NULL to the column and so clears an
// earlier count.
QVariant number(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double)); }

// Keeps NULL apart from 0: a line nobody counted is skipped by posting, while a count of 0 empties
// the stock.
std::optional<double> numberOf(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

// Zero passes, since finding nothing is a valid count. The sign is tested first, so a negative
// figure is reported as BadQuantity whatever its size.
Outcome checkedCount(double counted)
{
    if (counted < 0)
        return with(Status::BadQuantity);
    if (!vm::inNumberRange(counted)) {
        Outcome o = with(Status::OutOfRange);
        o.figure = Figure::Quantity;
        return o;
    }
    return {};
}

// The sheet's head, locked against a concurrent post (exclusively when this
// transaction posts or refreshes, shared when it saves a count): Saved, or
// why the sheet may not change.
Outcome lockedHead(vm::Database &db, qlonglong count, bool exclusive, qlonglong *depot = nullptr)
{
    QString sql = QStringLiteral("SELECT DepotID, Posted FROM StockCount WHERE CountID = ?");
    // On PostgreSQL shared locks let several operators save counts on one sheet together, while a
    // post or refresh waits for them and holds off later ones. The other dialect gets the plain
    // select.
    if (isPg(db))
        sql += exclusive ? QStringLiteral(" FOR UPDATE") : QStringLiteral(" FOR SHARE");
    QSqlQuery q = db.exec(sql, args({count}));
    if (!q.next())
        return gone();
    if (q.value(1).toBool())
        return with(Status::CountPosted);
    // Filled in only once the sheet is known to be a draft; on the other outcomes the caller's
    // value stays as it was.
    if (depot)
        *depot = q.value(0).toLongLong();
    return {};
}

// Every book figure brought to the quantity on hand now, inside the caller's
// transaction.
void refreshLines(vm::Database &db, qlonglong count, qlonglong depot, std::vector<MovedLine> *moved)
{
    // The warehouse is tested in the join condition, not in WHERE, so a product without an
    // inventory row here still comes back, with 0 on hand. The warehouse's mark stands first in
    // the text, hence depot before count in the arguments.
    QSqlQuery q = db.exec(QStringLiteral("SELECT l.CountLineID, l.ProductID, l.ProductName, l.BookQuantity, l.Counted, "
                                         "COALESCE(s.Quantity, 0) FROM CountLine l "
                                         "LEFT JOIN Storage s ON s.ProductID = l.ProductID AND s.DepotID = ? "
                                         "WHERE l.CountID = ? ORDER BY l.ProductID"),
                          args({depot, count}));
    // Gathered first and written after the loop, so that lines are not updated while the select
    // over the same table is still being read.
    std::vector<std::pair<qlonglong, double>> changes;
    while (q.next()) {
        const double before = q.value(3).toDouble();
        const double onHand = q.value(5).toDouble();
        // An exact comparison, as in post: a line left alone here is one that post would also
        // accept as unmoved. A book figure of 10 with 7 on hand is reported as 10 to 7 and
        // rewritten.
        if (before == onHand)
            continue;
        changes.emplace_back(q.value(0).toLongLong(), onHand);
        if (moved)
            moved->push_back({q.value(1).toString(), q.value(2).toString(), before, onHand, numberOf(q.value(4))});
    }
    for (const auto &[line, onHand] : changes)
        db.exec(QStringLiteral("UPDATE CountLine SET BookQuantity = ? WHERE CountLineID = ?"), args({onHand, line}));
}

// A sheet line that has a count. Uncounted lines are filtered out by the query in post, so the
// figure needs no optional.
struct Counted {
    qlonglong product = 0;
    double book = 0;
    double counted = 0;
};

// A product's texts as its record holds them at posting; these, not the ones stored on the sheet
// line, go into the adjustment and into a newly made inventory row.
struct Names {
    QString name, spec, unit;
};

// The posting itself, inside its transaction; StockMoved rolls it back.
Outcome post(vm::Database &db, qlonglong count, const QString &operatorName, int *written)
{
    const bool pg = isPg(db);
    qlonglong depot = 0;
    // Taken before the lines are read: a save holding the shared lock finishes first, and later
    // ones wait and then find the sheet posted. Two posts of one sheet cannot both get past this
    // point on PostgreSQL.
    if (Outcome o = lockedHead(db, count, true, &depot); !o.saved())
        return o;

    std::vector<Counted> lines;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, BookQuantity, Counted FROM CountLine "
                                             "WHERE CountID = ? AND Counted IS NOT NULL ORDER BY ProductID"),
                              args({count}));
        while (q.next())
            lines.push_back({q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toDouble()});
    }
    // Contains one question mark of its own, so wherever it is put into a larger statement the
    // count's key must be bound at that position: alone for the products, after the warehouse for
    // the inventory rows.
    const QString countedProducts = QStringLiteral("SELECT ProductID FROM CountLine WHERE CountID = ? AND Counted IS NOT NULL");

    // Products first, in key order, then the warehouse, then the inventory
    // rows in product order: the order every posting locks in.
    std::map<qlonglong, Names> products;
    {
        // FOR KEY SHARE keeps the products from being deleted until the transaction ends, yet lets
        // others change their non-key columns. A product that is already gone is simply absent
        // from the map and is dealt with below.
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, ProductName, Spec, Unit FROM Product WHERE ProductID IN (%1) "
                                             "ORDER BY ProductID")
                                      .arg(countedProducts)
                                  + (pg ? QStringLiteral(" FOR KEY SHARE") : QString()),
                              args({count}));
        while (q.next())
            products[q.value(0).toLongLong()] = {q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    }
    QSqlQuery d = db.exec(QStringLiteral("SELECT DepotName FROM Depot WHERE DepotID = ?") + (pg ? QStringLiteral(" FOR KEY SHARE") : QString()),
                          args({depot}));
    if (!d.next())
        return with(Status::NoDepot, QString::number(depot));
    const QString depotName = d.value(0).toString();
    std::map<qlonglong, double> rows;
    {
        // FOR UPDATE freezes these quantities until the transaction ends, so the comparison below
        // still holds when the rows are written. A row that does not exist cannot be locked, which
        // is why the insert further down has to cope with a conflict.
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, COALESCE(Quantity, 0) FROM Storage WHERE DepotID = ? AND ProductID IN (%1) "
                                             "ORDER BY ProductID")
                                      .arg(countedProducts)
                                  + (pg ? QStringLiteral(" FOR UPDATE") : QString()),
                              args({depot, count}));
        while (q.next())
            rows[q.value(0).toLongLong()] = q.value(1).toDouble();
    }

    // Compared against what is on hand now: another copy's movement since
    // the sheet was read is not overwritten.
    for (const Counted &l : lines) {
        // A missing row counts as 0. The check is on the book figure, not the count: with a book
        // figure of 10, 7 on hand and 7 counted, the result is still StockMoved, because the
        // operator counted against a figure that no longer holds.
        const auto it = rows.find(l.product);
        if ((it == rows.end() ? 0.0 : it->second) != l.book)
            return with(Status::StockMoved);
    }

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // PostgreSQL gets a real date value, the other dialect the ISO text.
    const QVariant date = pg ? QVariant(QDate::currentDate()) : QVariant(today);
    // A line whose count differs from the stock. The pointers refer into lines and products, so
    // neither container may be changed once these have been gathered.
    struct Change {
        const Counted *line;
        const Names *names;
        double onHand;
        bool hasRow;
    };
    std::vector<Change> changes;
    for (const Counted &l : lines) {
        const auto row = rows.find(l.product);
        const double onHand = row == rows.end() ? 0.0 : row->second;
        // No difference, no adjustment. This stands before the product lookup, so a deleted
        // product counted as 0 with nothing on hand does not block the sheet.
        if (l.counted == onHand)
            continue;
        const auto product = products.find(l.product);
        // A product deleted since the sheet was opened held no stock here:
        // counting any of it needs the product back first.
        if (product == products.end())
            return with(Status::NoProduct, QString::number(l.product));
        // The count was checked when it was saved, but the difference is stored as a figure of its
        // own and so is checked too.
        if (!vm::inNumberRange(l.counted - onHand)) {
            Outcome o = with(Status::OutOfRange);
            o.figure = Figure::OnHand;
            return o;
        }
        changes.push_back({&l, &product->second, onHand, row != rows.end()});
    }

    // A slice of the lines a statement: on a server each statement is a round
    // trip, and a sheet has a line for every product.
    constexpr size_t kSlice = 200;
    // Repeats a piece of SQL n times with a separator between: three "?" give "?, ?, ?".
    auto marks = [](size_t n, const QString &each, const QString &between = QStringLiteral(", ")) {
        QStringList m;
        for (size_t i = 0; i < n; ++i)
            m << each;
        return m.join(between);
    };
    // With 450 changes the slices hold 200, 200 and 50 lines. A full slice binds 12 values a line,
    // 2400 in all, in the adjustment insert, so raising kSlice also raises the number of
    // parameters in one statement.
    for (size_t first = 0; first < changes.size(); first += kSlice) {
        const size_t last = std::min(changes.size(), first + kSlice);
        // One parameter list for each kind of statement; a line goes into adjusted and into
        // exactly one of the three inventory groups: set, removed or made.
        vm::Params adjusted, setParams, setKeys, gone, made;
        QStringList setCases;
        size_t set = 0, removed = 0, added = 0;
        for (size_t i = first; i < last; ++i) {
            const Change &c = changes[i];
            const Counted &l = *c.line;
            const Names &n = *c.names;
            // Signed: 8 counted with 10 on hand gives -2, a loss; 12 counted gives 2, a gain.
            const double delta = l.counted - c.onHand;
            // Twelve values in the column order of the insert below; a change to either list needs
            // the same change in the other and in the group of marks.
            for (const QVariant &v : {QVariant(count), QVariant(depot), QVariant(depotName), QVariant(l.product), QVariant(n.name), QVariant(n.spec),
                                      QVariant(n.unit), QVariant(c.onHand), QVariant(l.counted), QVariant(delta), date, QVariant(operatorName)})
                adjusted.emplace_back(QString(), v);
            if (c.hasRow && l.counted == 0.0) {
                gone.emplace_back(QString(), l.product);
                ++removed;
            } else if (c.hasRow) {
                // Key and count in pairs for the WHEN branches, and the key once more in setKeys
                // for the IN list.
                setParams.emplace_back(QString(), l.product);
                setParams.emplace_back(QString(), l.counted);
                setKeys.emplace_back(QString(), l.product);
                ++set;
            } else {
                // Another copy may have made the row since it was looked for:
                // its quantity stays, as its record says, and the gain adds to it.
                for (const QVariant &v : {QVariant(depot), QVariant(depotName), QVariant(l.product), QVariant(n.name), QVariant(n.spec),
                                          QVariant(n.unit), QVariant(delta)})
                    made.emplace_back(QString(), v);
                ++added;
            }
        }
        db.exec(QStringLiteral("INSERT INTO Adjustment (CountID, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                               "BookQuantity, Counted, Quantity, AdjustDate, Operator) VALUES %1")
                    .arg(marks(last - first, QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))),
                adjusted);
        // The groups can be empty, and an empty CASE, IN list or VALUES would not be valid SQL, so
        // each statement runs only when it has lines.
        if (set) {
            // Bound in text order: the WHEN pairs, the warehouse, then the keys. Products 5 and 9
            // counted as 8 and 3 give "WHEN 5 THEN 8 WHEN 9 THEN 3". The CASE has no ELSE, so the
            // IN list must name the same products; a row outside the pairs would be set to NULL.
            vm::Params p = setParams;
            p.emplace_back(QString(), depot);
            p.insert(p.end(), setKeys.begin(), setKeys.end());
            db.exec(QStringLiteral("UPDATE Storage SET Quantity = CASE ProductID %1 END WHERE DepotID = ? AND ProductID IN (%2)")
                        .arg(marks(set, QStringLiteral("WHEN ? THEN CAST(? AS DOUBLE PRECISION)"), QStringLiteral(" ")), marks(set, QStringLiteral("?"))),
                    p);
        }
        if (removed) {
            vm::Params p{{QString(), depot}};
            p.insert(p.end(), gone.begin(), gone.end());
            db.exec(QStringLiteral("DELETE FROM Storage WHERE DepotID = ? AND ProductID IN (%1)").arg(marks(removed, QStringLiteral("?"))), p);
        }
        // Without a row the stock was taken as 0, so the gain equals the count. If a row with 4
        // has appeared since and 6 were counted, the conflict branch leaves 10. It relies on a
        // unique key over ProductID and DepotID.
        if (added)
            db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) VALUES %1 "
                                   "ON CONFLICT (ProductID, DepotID) DO UPDATE SET Quantity = COALESCE(Storage.Quantity, 0) + excluded.Quantity")
                        .arg(marks(added, QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"))),
                    made);
    }
    // May be 0: when each count agrees with the stock, or nothing was counted, the loop does not
    // run and the sheet is still marked posted.
    const int adjustments = int(changes.size());
    // In the same transaction as the adjustments, so the mark and the stock changes take effect
    // together; from then on lockedHead answers CountPosted.
    db.exec(QStringLiteral("UPDATE StockCount SET Posted = ?, PostedAt = ?, PostedBy = ? WHERE CountID = ?"),
            args({true, now(), operatorName, count}));
    if (written)
        *written = adjustments;
    return with(Status::Saved, QString::number(count));
}

} // namespace sheet
} // namespace

// Zero would get the loss name, but post writes no adjustment for a line without a difference.
QString adjustmentKind(double quantity) { return quantity > 0 ? QStringLiteral("盘盈") : QStringLiteral("盘亏"); }

Outcome openCount(vm::Database &db, const QString &depotId, const QString &operatorName)
{
    qlonglong depot = 0;
    if (!sheet::keyOf(depotId, &depot))
        return sheet::with(Status::NoDepot, depotId.trimmed());
    return detail::inTransaction(db, [&] {
        // The key share lock keeps the warehouse from being deleted before the sheet that names it
        // is written.
        QSqlQuery d = db.exec(QStringLiteral("SELECT DepotName FROM Depot WHERE DepotID = ?")
                                  + (sheet::isPg(db) ? QStringLiteral(" FOR KEY SHARE") : QString()),
                              sheet::args({depot}));
        if (!d.next())
            return sheet::with(Status::NoDepot, depotId.trimmed());
        QSqlQuery head = db.exec(QStringLiteral("INSERT INTO StockCount (DepotID, DepotName, OpenedAt, Operator, Posted) "
                                                "VALUES (?, ?, ?, ?, ?) RETURNING CountID"),
                                 sheet::args({depot, d.value(0), sheet::now(), operatorName, false}));
        if (!head.next())
            return sheet::with(Status::Refused);
        const qlonglong count = head.value(0).toLongLong();
        // Fills the sheet in one statement on the server, however many products there are. Names
        // and units are copied, so the lines stay readable if a product is later renamed or
        // deleted. A product added afterwards gets no line from this insert.
        db.exec(QStringLiteral("INSERT INTO CountLine (CountID, ProductID, ProductName, Spec, unit, BookQuantity) "
                               "SELECT ?, p.ProductID, p.ProductName, p.Spec, p.Unit, COALESCE(s.Quantity, 0) FROM Product p "
                               "LEFT JOIN Storage s ON s.ProductID = p.ProductID AND s.DepotID = ?"),
                sheet::args({count, depot}));
        return sheet::with(Status::Saved, QString::number(count));
    });
}

Outcome saveCounted(vm::Database &db, const QString &countId, const QString &productId, std::optional<double> counted)
{
    if (counted) {
        if (Outcome o = sheet::checkedCount(*counted); !o.saved())
            return o;
    }
    qlonglong count = 0, product = 0;
    // A key that is no number cannot belong to a record, so it is answered like a deleted one.
    if (!sheet::keyOf(countId, &count) || !sheet::keyOf(productId, &product))
        return sheet::gone();
    return detail::inTransaction(db, [&] {
        if (Outcome o = sheet::lockedHead(db, count, false); !o.saved())
            return o;
        // The affected row count tells whether the line exists: saving the same figure again still
        // counts as one row, so 0 means that no line matched.
        if (db.exec(QStringLiteral("UPDATE CountLine SET Counted = ? WHERE CountID = ? AND ProductID = ?"),
                    sheet::args({sheet::number(counted), count, product}))
                .numRowsAffected()
            == 0)
            return sheet::gone();
        return sheet::with(Status::Saved, countId.trimmed());
    });
}

// All figures are checked before the transaction starts, and the outcome's key names the first
// product at fault. If a product occurs twice, the later entry wins; an empty list still checks
// that the sheet is a draft.
Outcome saveCounted(vm::Database &db, const QString &countId, const std::vector<CountEntry> &entries)
{
    for (const CountEntry &e : entries) {
        if (Outcome o = sheet::checkedCount(e.counted); !o.saved()) {
            o.key = e.productId.trimmed();
            return o;
        }
    }
    qlonglong count = 0;
    if (!sheet::keyOf(countId, &count))
        return sheet::gone();
    return detail::inTransaction(db, [&] {
        if (Outcome o = sheet::lockedHead(db, count, false); !o.saved())
            return o;
        for (const CountEntry &e : entries) {
            qlonglong product = 0;
            // A product that is not on the sheet ends the whole batch with an outcome other than
            // Saved, so the entries already updated in this transaction are not kept.
            if (!sheet::keyOf(e.productId, &product)
                || db.exec(QStringLiteral("UPDATE CountLine SET Counted = ? WHERE CountID = ? AND ProductID = ?"),
                           sheet::args({e.counted, count, product}))
                           .numRowsAffected()
                    == 0)
                return sheet::with(Status::NoProduct, e.productId.trimmed());
        }
        return sheet::with(Status::Saved, countId.trimmed());
    });
}

Outcome refreshCount(vm::Database &db, const QString &countId, std::vector<MovedLine> *moved)
{
    qlonglong count = 0;
    if (!sheet::keyOf(countId, &count))
        return sheet::gone();
    // Gathered in a local list and handed over after the transaction, so the caller does not see
    // lines from an attempt that failed.
    std::vector<MovedLine> lines;
    const Outcome o = detail::inTransaction(db, [&] {
        lines.clear(); // a retry starts afresh
        qlonglong depot = 0;
        if (Outcome head = sheet::lockedHead(db, count, true, &depot); !head.saved())
            return head;
        sheet::refreshLines(db, count, depot, &lines);
        return sheet::with(Status::Saved, countId.trimmed());
    });
    // Emptied on failure, because no book figure was changed then. A key that is no number returns
    // earlier and leaves the caller's list alone.
    if (moved)
        *moved = o.saved() ? std::move(lines) : std::vector<MovedLine>{};
    return o;
}

Outcome postCount(vm::Database &db, const QString &countId, const QString &operatorName, std::vector<MovedLine> *moved, int *adjustments)
{
    // Cleared up front, so that no early return leaves results of a previous call behind.
    if (moved)
        moved->clear();
    if (adjustments)
        *adjustments = 0;
    qlonglong count = 0;
    if (!sheet::keyOf(countId, &count))
        return sheet::gone();
    int written = 0;
    Outcome o = detail::inTransaction(db, [&] { return sheet::post(db, count, operatorName, &written); });
    if (o.status == Status::StockMoved) {
        // Nothing was posted; the sheet now shows what is on hand, for the
        // operator to look at before posting again.
        const Outcome refreshed = refreshCount(db, countId, moved);
        // The sheet may have been posted or deleted between the two transactions; that outcome
        // then replaces StockMoved, since looking again and reposting would be no use.
        if (!refreshed.saved())
            return refreshed;
        return o;
    }
    if (o.saved() && adjustments)
        *adjustments = written;
    return o;
}

std::optional<CountSheet> readCount(vm::Database &db, const QString &countId)
{
    qlonglong count = 0;
    if (!sheet::keyOf(countId, &count))
        return std::nullopt;
    QSqlQuery h = db.exec(QStringLiteral("SELECT DepotID, DepotName, OpenedAt, Operator, Posted, PostedAt, PostedBy "
                                         "FROM StockCount WHERE CountID = ?"),
                          sheet::args({count}));
    if (!h.next())
        return std::nullopt;
    CountSheet s;
    s.countId = QString::number(count);
    s.depotId = h.value(0).toString();
    s.depotName = h.value(1).toString();
    s.openedAt = h.value(2).toString();
    s.openedBy = h.value(3).toString();
    s.posted = h.value(4).toBool();
    s.postedAt = h.value(5).toString();
    s.postedBy = h.value(6).toString();
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, ProductName, Spec, unit, BookQuantity, Counted FROM CountLine "
                                         "WHERE CountID = ? ORDER BY ProductID"),
                          sheet::args({count}));
    // The values fill CountLine by position, so their order must follow the order of its fields.
    while (q.next())
        s.lines.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           q.value(4).toDouble(), sheet::numberOf(q.value(5))});
    return s;
}

std::vector<CountSummary> listCounts(vm::Database &db)
{
    std::vector<CountSummary> out;
    // count(*) takes in all lines of a sheet, count(l.Counted) skips the NULL ones: 120 lines with
    // 45 entered give 120 and 45, and a count of 0 is among the entered ones. Newest first here
    // means highest key first.
    QSqlQuery q = db.exec(QStringLiteral("SELECT c.CountID, c.DepotID, c.DepotName, c.OpenedAt, c.Operator, c.Posted, c.PostedAt, "
                                         "(SELECT count(*) FROM CountLine l WHERE l.CountID = c.CountID), "
                                         "(SELECT count(l.Counted) FROM CountLine l WHERE l.CountID = c.CountID) "
                                         "FROM StockCount c ORDER BY c.CountID DESC"));
    // Filled by position as well: the nine columns follow the field order of CountSummary.
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), q.value(5).toBool(), q.value(6).toString(), q.value(7).toLongLong(),
                       q.value(8).toLongLong()});
    return out;
}

} // namespace stock
