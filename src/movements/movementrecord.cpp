/*
 * Gives the movement windows three shared helpers: rereading the cached inventory after a commit,
 * parsing a typed number, and refilling a combo box.
 */
#include "movementrecord.h"

#include "datam.h"
#include "dataerror.h"
#include "textrules.h"

#include <QComboBox>
#include <QFile>
#include <QSqlQuery>

namespace movements {

void refreshCachedInventory()
{
    vm::Dataset *ds = vm::dm ? vm::dm->ADO_storage : nullptr;
    if (!ds || !ds->Active())
        return;
    // The row is remembered by key because its position can change when the rows are read again;
    // an empty dataset has none.
    const QString current = ds->IsEmpty() ? QString() : ds->FieldByName(QStringLiteral("StorageID")).AsString();
    try {
        ds->Close();
        ds->Open();
        if (!current.isEmpty())
            ds->Locate(QStringLiteral("StorageID"), current);
    } catch (const vm::DataError &) {
        ds->Close();
    }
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
    // Clears the automatic selection before the text goes back.
    box->setCurrentIndex(-1);
    box->setEditText(shown);
}

} // namespace movements
