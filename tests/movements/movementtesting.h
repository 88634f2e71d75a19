#pragma once
// Shared arrangements of the goods-movement window tests.
#include "fixture.h"

#include "dataerror.h"
#include "datam.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

namespace mt {

// Two of each reference record (keys 1 and 2), with names that tell them apart.
inline void seedReferences(fx::TestDatabase &db)
{
    for (const char *name : {"华南电子", "江浙文具"})
        db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES (?)"), {{QString(), QString::fromUtf8(name)}});
    for (const char *name : {"阳光便利店", "百家乐超市"})
        db.exec(QStringLiteral("INSERT INTO Customer (CompanyName) VALUES (?)"), {{QString(), QString::fromUtf8(name)}});
    for (const char *name : {"一号仓", "二号仓"})
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES (?)"), {{QString(), QString::fromUtf8(name)}});
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES ('圆珠笔', '0.5mm', '支')"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES ('复印纸', 'A4', '包')"));
}

// "P/W=Q;..." in key order.
inline QString inventory(fx::TestDatabase &db)
{
    QStringList rows;
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage ORDER BY ProductID, DepotID"));
    while (q.next())
        rows << QStringLiteral("%1/%2=%3").arg(q.value(0).toString(), q.value(1).toString(), QString::number(q.value(2).toDouble(), 'g', 17));
    return rows.join(QLatin1Char(';'));
}

// Inventory rows "P/W=Q;..." named after the pair ("库存P/W").
inline void seedInventory(fx::TestDatabase &db, const QString &rows)
{
    for (const QString &row : rows.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pair = row.section(QLatin1Char('='), 0, 0);
        db.exec(QStringLiteral("INSERT INTO Storage (ProductID, DepotID, DepotName, ProductName, Spec, Unit, Quantity) "
                               "VALUES (?, ?, ?, ?, '库存规格', '库存单位', ?)"),
                {{QString(), pair.section(QLatin1Char('/'), 0, 0).toLongLong()},
                 {QString(), pair.section(QLatin1Char('/'), 1, 1).toLongLong()},
                 {QString(), QStringLiteral("库存仓") + pair},
                 {QString(), QStringLiteral("库存品") + pair},
                 {QString(), row.section(QLatin1Char('='), 1).toDouble()}});
    }
}

inline int count(fx::TestDatabase &db, const char *table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
}

// Makes every statement of the given kind on the table fail with "refused by test".
inline void refuse(fx::TestDatabase &db, const char *table, const char *event)
{
    const QString t = QString::fromLatin1(table), e = QString::fromLatin1(event);
    if (db.backend() == QLatin1String("postgresql")) {
        db.exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_by_test() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN RAISE EXCEPTION 'refused by test'; END $$"));
        db.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 FOR EACH ROW EXECUTE FUNCTION refuse_by_test()").arg(t, e));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); END").arg(t, e));
    }
}

// Types as the operator does: replaces what the box shows, key by key.
inline void typeInto(QWidget *box, const QString &text)
{
    QLineEdit *edit = qobject_cast<QLineEdit *>(box);
    if (!edit)
        edit = qobject_cast<QComboBox *>(box)->lineEdit();
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

inline QString shown(QWidget *box)
{
    if (auto *c = qobject_cast<QComboBox *>(box))
        return c->currentText();
    return qobject_cast<QLineEdit *>(box)->text();
}

inline QStringList items(QComboBox *box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

// The boxes of an editor in the order of its table, with what to type (an
// empty text leaves a box alone).
struct Entry {
    QString party, depot, product, quantity, price;
};

inline void fill(QDialog *dlg, const Entry &e)
{
    const std::pair<const char *, QString> boxes[] = {{"DBComboBox1", e.party}, {"DBComboBox2", e.depot}, {"DBComboBox3", e.product},
                                                      {"DBEdit6", e.quantity},  {"DBEdit7", e.price}};
    for (const auto &[name, text] : boxes)
        if (!text.isEmpty())
            typeInto(fx::child<QWidget>(dlg, name), text);
}

inline void clickOk(QDialog *dlg) { fx::child<QPushButton>(dlg, "BitBtn1")->click(); }

// Queues one editor showing: shows it, lets `drive` work its widgets, and
// remembers it so that the test can look at it afterwards.
inline void queueEditor(fx::ScriptedSeam &seam, QPointer<QDialog> &editor, std::function<void(QDialog *)> drive)
{
    seam.modal << [&editor, drive](QDialog *dlg) {
        editor = dlg;
        dlg->show();
        drive(dlg);
        return dlg->result();
    };
}

inline void deletePosted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

inline QString dateText(const QVariant &v)
{
    // PostgreSQL gives a date, SQLite the ISO text.
    return v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
}

// The record table of a movement list, as the tests seed it.
struct Book {
    QString table;     // "Stock" or "Sell"
    QString party;     // "Provider" or "Customer": columns party + "ID" and party + "Name"
    QStringList names; // party, warehouse, product, spec and unit of a seeded record
};

inline Book receipts()
{
    return {QStringLiteral("Stock"), QStringLiteral("Provider"), {"华南电子", "一号仓", "圆珠笔", "0.5mm", "支"}};
}

inline Book sales()
{
    return {QStringLiteral("Sell"), QStringLiteral("Customer"), {"阳光便利店", "一号仓", "售出品", "售出规格", "售出单位"}};
}

// One record of `quantity` units of product 1 in warehouse 1 with party 1, as
// entered earlier at unit price 2, with the inventory that it left behind.
inline void seedRecord(fx::TestDatabase &db, const Book &b, double quantity, const QString &inventory)
{
    db.exec(QStringLiteral("INSERT INTO %1 (%2ID, %2Name, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                           "Quantity, UnitPrice, Payment, %1Date) VALUES (1, ?, 1, ?, 1, ?, ?, ?, ?, 2, ?, '2024-01-02')")
                .arg(b.table, b.party),
            {{QString(), b.names.at(0)},
             {QString(), b.names.at(1)},
             {QString(), b.names.at(2)},
             {QString(), b.names.at(3)},
             {QString(), b.names.at(4)},
             {QString(), quantity},
             {QString(), 2 * quantity}});
    seedInventory(db, inventory);
}

// Lifts a refusal made by refuse().
inline void allow(fx::TestDatabase &db, const QString &table, const QString &event)
{
    const bool pg = db.backend() == QLatin1String("postgresql");
    db.exec(QStringLiteral("DROP TRIGGER refuse_%1_%2%3").arg(table, event, pg ? QStringLiteral(" ON ") + table : QString()));
}

// A list window for one test; closed (FormClose) and freed at the end.
template <typename Window>
struct ListWindow {
    QPointer<Window> w;
    explicit ListWindow(Window *window) : w(window) {}
    ~ListWindow()
    {
        if (w)
            w->reject();
        deletePosted();
    }
    void click(const char *button) { fx::child<QToolButton>(w, button)->click(); }
};

// The header titles of a grid, in column order.
inline QStringList titles(QAbstractItemView *grid)
{
    QStringList t;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        t << grid->model()->headerData(c, Qt::Horizontal).toString();
    return t;
}

// What an editor's name boxes show: party, warehouse, product, spec, unit.
inline QStringList namesShown(QDialog *dlg)
{
    QStringList l;
    for (const char *box : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"})
        l << shown(fx::child<QWidget>(dlg, box));
    return l;
}

// The first n values of a query's current row, as texts.
inline QStringList texts(const QSqlQuery &q, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << q.value(i).toString();
    return l;
}

inline QString focusName(QDialog *dlg) { return dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString(); }

// Queues an editor that takes the entry and OK; `focused`, when given, gets
// the name of the widget that holds the focus afterwards.
inline void queueEntry(fx::ScriptedSeam &seam, QPointer<QDialog> &editor, const Entry &e, QString *focused = nullptr)
{
    queueEditor(seam, editor, [e, focused](QDialog *dlg) {
        fill(dlg, e);
        clickOk(dlg);
        if (focused)
            *focused = focusName(dlg);
    });
}

// For QVERIFY2: the boxes shown, one a line.
inline QString boxTexts(const fx::ScriptedSeam &seam) { return seam.texts().join(QLatin1Char('\n')); }

} // namespace mt

Q_DECLARE_METATYPE(mt::Entry)
