/*
 * Seeds products, warehouses and inventory rows, reads the inventory back as one string, and
 * builds the movements, transfers and record-writing callbacks that the stock rules take. The post
 * and edit overloads join these: the same movement or transfer goes to the rule and into the
 * callback, so both work from the same keys and quantity. The callbacks copy what they write but
 * hold the database by reference, so it must outlive them. startWorker stands apart and runs a
 * body on a second connection in a thread of its own.
 */
#pragma once
#include "database.h"
#include "stock.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

// Arranging and reading a database for the stock rules' tests, with plain SQL
// on a connection of the test's own.
namespace stocktest {

// A thread with a connection of its own; what it throws is kept for the test.
struct Worker {
    std::unique_ptr<QThread> thread;
    QString error;
};

// The Worker lives on the heap, so the raw pointer the thread holds stays good when the unique_ptr
// is moved. No lock guards error: wait for the thread before reading it or letting the Worker go.
// Only DataError is caught, so body must let nothing else escape.
inline std::unique_ptr<Worker> startWorker(const vm::ConnectionSetting &setting, std::function<void(vm::Database &)> body)
{
    auto w = std::make_unique<Worker>();
    Worker *raw = w.get();
    w->thread.reset(QThread::create([raw, setting, body] {
        try {
            // Opened inside the thread, because a Qt SQL connection may only be used by the thread
            // that created it.
            vm::Database conn;
            conn.open(setting);
            body(conn);
        } catch (const vm::DataError &e) {
            raw->error = e.text();
        }
    }));
    w->thread->start();
    return w;
}

// Products 1..3 and warehouses 1..2, with names.
inline void seedReferences(vm::Database &db)
{
    // The keys are left to the database, so products 1..3 and warehouses 1..2 come out only when
    // the tables start empty.
    for (int p = 1; p <= 3; ++p)
        db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit, Min_s, Max_s) VALUES (?, 'A4', '包', 0, 100)"),
                {{QString(), QStringLiteral("商品%1").arg(p)}});
    for (int d = 1; d <= 2; ++d)
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES (?)"), {{QString(), QStringLiteral("%1号仓").arg(d)}});
}

// "P/W=Q;..." in pair order; quantities with every digit, so rounding shows.
inline QString inventory(vm::Database &db)
{
    QStringList rows;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage ORDER BY ProductID, DepotID"));
    // Seventeen significant digits tell any two doubles apart: 8 prints as 8, but 0.3 as
    // 0.29999999999999999. A NULL quantity reads as 0.
    while (q.next())
        rows << QStringLiteral("%1/%2=%3").arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toDouble(), 'g', 17));
    return rows.join(QLatin1Char(';'));
}

// Inventory rows straight from "P/W=Q;...", as an older program may have left them.
inline void seedInventory(vm::Database &db, const QString &rows)
{
    // "7/1=2" becomes product 7, warehouse 1, quantity 2, and "inf" is accepted as a quantity.
    // Empty parts are skipped, so an empty string adds no row. Neither key is looked up first,
    // which lets a test leave rows for a product that is gone.
    for (const QString &row : rows.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pair = row.section(QLatin1Char('='), 0, 0);
        db.exec(QStringLiteral("INSERT INTO Storage (ProductID, DepotID, DepotName, ProductName, Spec, Unit, Quantity) "
                               "VALUES (?, ?, 'seeded', 'seeded', 'seeded', 'seeded', ?)"),
                {{QString(), pair.section(QLatin1Char('/'), 0, 0).toLongLong()},
                 {QString(), pair.section(QLatin1Char('/'), 1, 1).toLongLong()},
                 {QString(), row.section(QLatin1Char('='), 1).toDouble()}});
    }
}

// Lets the connection write numbers that the schema's checks refuse, as an
// older database without them holds.
inline void allowAnyNumber(vm::Database &db)
{
    if (db.dialect() == vm::Dialect::SQLite) {
        db.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
        return;
    }
    // The statements are gathered first and run once the catalogue query has been read to its end,
    // so no constraint is dropped while its rows are still being fetched. Type 'c' picks check
    // constraints and leaves keys alone.
    QStringList drops;
    QSqlQuery q = db.exec(QStringLiteral("SELECT conrelid::regclass::text, conname FROM pg_constraint WHERE contype = 'c' "
                                         "AND conrelid::regclass::text IN ('stock', 'sell', 'storage')"));
    while (q.next())
        drops << QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(q.value(0).toString(), q.value(1).toString());
    for (const QString &sql : drops)
        db.exec(sql);
}

// The names are fixed whatever the keys, and differ from those seedReferences writes. unitPrice
// and payment are left at their defaults.
inline stock::Movement movement(stock::Kind kind, const QString &product, const QString &depot, double quantity)
{
    return {kind, product, depot, quantity, {QStringLiteral("一号仓"), QStringLiteral("圆珠笔"), QStringLiteral("0.5mm"), QStringLiteral("支")}};
}

// The record of a movement written as a window would: a new row, or the
// edited record's pair and quantity.
inline QString insertRecordText(stock::Kind kind)
{
    // The table name also begins the date and key columns, and the party word begins the two party
    // columns. The ten placeholders must match the order of the values bound in insertRecord.
    const QString party = kind == stock::Kind::Receipt ? QStringLiteral("Provider") : QStringLiteral("Customer");
    return QStringLiteral("INSERT INTO %1 (%2ID, %2Name, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                          "Quantity, UnitPrice, Payment, %1Date) VALUES (1, 'party', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING %1ID")
        .arg(stock::recordTable(kind), party);
}

inline stock::WriteRecord insertRecord(vm::Database &db, const stock::Movement &m, const QDate &date = QDate(2026, 1, 5))
{
    // Nothing is written until the callback is called. Calling it directly, outside post, leaves a
    // record that no stock rule has seen.
    return [&db, m, date] {
        // SQLite has no date type, so there the date goes in as ISO text, such as 2026-01-05.
        const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
        QSqlQuery q = db.exec(insertRecordText(m.kind),
                              {{QString(), m.depotId.toLongLong()},
                               {QString(), m.names.depotName},
                               {QString(), m.productId.toLongLong()},
                               {QString(), m.names.productName},
                               {QString(), m.names.spec},
                               {QString(), m.names.unit},
                               {QString(), m.quantity},
                               {QString(), m.unitPrice},
                               {QString(), m.payment},
                               {QString(), pg ? QVariant(date) : QVariant(date.toString(Qt::ISODate))}});
        // The new key comes from the RETURNING clause; an empty string means that no row came
        // back.
        return q.next() ? q.value(0).toString() : QString();
    };
}

inline stock::WriteRecord updateRecord(vm::Database &db, const QString &key, const stock::Movement &m)
{
    // Names, price and date keep their old values. The kind chooses the table, so m must be of the
    // same kind as the record that key belongs to.
    return [&db, key, m] {
        const QString table = stock::recordTable(m.kind);
        db.exec(QStringLiteral("UPDATE %1 SET ProductID = ?, DepotID = ?, Quantity = ? WHERE %1ID = ?").arg(table),
                {{QString(), m.productId.toLongLong()}, {QString(), m.depotId.toLongLong()}, {QString(), m.quantity}, {QString(), key.toLongLong()}});
        return key;
    };
}

inline stock::Outcome post(vm::Database &db, const stock::Movement &m, const QDate &date = QDate(2026, 1, 5))
{
    return stock::post(db, m, insertRecord(db, m, date));
}

inline stock::Outcome edit(vm::Database &db, const QString &key, const stock::Movement &m)
{
    return stock::edit(db, key, m, updateRecord(db, key, m));
}

// The warehouse name given here is the destination's: insertTransfer binds it to ToDepotName and
// writes the source's name as a literal. Both stay the same even when from and to are swapped.
inline stock::Transfer transfer(const QString &product, const QString &from, const QString &to, double quantity)
{
    return {product, from, to, quantity, {QStringLiteral("二号仓"), QStringLiteral("圆珠笔"), QStringLiteral("0.5mm"), QStringLiteral("支")}};
}

// A transfer record written as the window would: a new row, or the edited
// record's keys and quantity.
inline stock::WriteRecord insertTransfer(vm::Database &db, const stock::Transfer &t, const QDate &date = QDate(2026, 1, 5))
{
    return [&db, t, date] {
        const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
        QSqlQuery q = db.exec(QStringLiteral("INSERT INTO Transfer (ProductID, ProductName, Spec, unit, FromDepotID, FromDepotName, "
                                             "ToDepotID, ToDepotName, Quantity, TransferDate, Operator) "
                                             "VALUES (?, ?, ?, ?, ?, '一号仓', ?, ?, ?, ?, 'admin') RETURNING TransferID"),
                              {{QString(), t.productId.toLongLong()},
                               {QString(), t.names.productName},
                               {QString(), t.names.spec},
                               {QString(), t.names.unit},
                               {QString(), t.fromDepotId.toLongLong()},
                               {QString(), t.toDepotId.toLongLong()},
                               {QString(), t.names.depotName},
                               {QString(), t.quantity},
                               {QString(), pg ? QVariant(date) : QVariant(date.toString(Qt::ISODate))}});
        return q.next() ? q.value(0).toString() : QString();
    };
}

inline stock::WriteRecord updateTransfer(vm::Database &db, const QString &key, const stock::Transfer &t)
{
    return [&db, key, t] {
        db.exec(QStringLiteral("UPDATE Transfer SET ProductID = ?, FromDepotID = ?, ToDepotID = ?, Quantity = ? WHERE TransferID = ?"),
                {{QString(), t.productId.toLongLong()},
                 {QString(), t.fromDepotId.toLongLong()},
                 {QString(), t.toDepotId.toLongLong()},
                 {QString(), t.quantity},
                 {QString(), key.toLongLong()}});
        return key;
    };
}

inline stock::Outcome post(vm::Database &db, const stock::Transfer &t, const QDate &date = QDate(2026, 1, 5))
{
    return stock::postTransfer(db, t, insertTransfer(db, t, date));
}

inline stock::Outcome edit(vm::Database &db, const QString &key, const stock::Transfer &t)
{
    return stock::editTransfer(db, key, t, updateTransfer(db, key, t));
}

inline QString statusName(stock::Status s)
{
    // There is no default branch, so a compiler can warn when a status is added without a name.
    // The empty string is reached only by a value outside the list.
    switch (s) {
    case stock::Status::Saved: return QStringLiteral("saved");
    case stock::Status::BadQuantity: return QStringLiteral("bad quantity");
    case stock::Status::OutOfRange: return QStringLiteral("out of range");
    case stock::Status::NoProduct: return QStringLiteral("no product");
    case stock::Status::NoDepot: return QStringLiteral("no depot");
    case stock::Status::ShortStock: return QStringLiteral("short");
    case stock::Status::InStock: return QStringLiteral("in stock");
    case stock::Status::SameDepot: return QStringLiteral("same depot");
    case stock::Status::Overtaken: return QStringLiteral("overtaken");
    case stock::Status::Busy: return QStringLiteral("busy");
    case stock::Status::Refused: return QStringLiteral("refused");
    case stock::Status::StockMoved: return QStringLiteral("stock moved");
    case stock::Status::CountPosted: return QStringLiteral("count posted");
    }
    return QString();
}

} // namespace stocktest
