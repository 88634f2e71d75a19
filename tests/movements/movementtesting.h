#pragma once
// Shared arrangements of the goods-movement window tests.
#include "fixture.h"

#include "dataerror.h"
#include "datam.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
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

} // namespace mt

Q_DECLARE_METATYPE(mt::Entry)
