#include "movementrecord.h"

#include "database.h"
#include "dataerror.h"
#include "textrules.h"

#include <QComboBox>
#include <QFile>
#include <QSqlQuery>

namespace movements {

std::optional<Movement> storedMovement(vm::Database &db, const QString &table, const QString &key)
{
    bool ok = false;
    const qlonglong id = key.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString keyColumn = table + QStringLiteral("ID");
    QString sql = QStringLiteral("SELECT ProductID, DepotID, Quantity, DepotName, ProductName, Spec, unit FROM %1 WHERE %2 = ?")
                      .arg(table, keyColumn);
    if (db.dialect() == vm::Dialect::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = db.exec(sql, {{QString(), id}});
    if (!q.next())
        return std::nullopt;
    Movement m;
    m.productId = q.value(0).toString();
    m.depotId = q.value(1).toString();
    m.quantity = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
    m.names = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
    return m;
}

double toFloat(const QString &text)
{
    double v = 0;
    if (!vm::parseNumber(text, &v))
        throw vm::DataError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

void setItems(QComboBox *box, const QStringList &items)
{
    // Filling an empty list selects its first entry; the box must go on showing
    // the record's value.
    const QString shown = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(shown);
}

QIcon picture(const QString &path)
{
    QIcon icon;
    if (QFile::exists(path))
        icon.addFile(path, QSize(), QIcon::Normal);
    QString greyed = path;
    greyed.insert(greyed.lastIndexOf(QLatin1Char('.')), QStringLiteral("_disabled"));
    if (QFile::exists(greyed))
        icon.addFile(greyed, QSize(), QIcon::Disabled);
    return icon;
}

} // namespace movements
