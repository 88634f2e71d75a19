#include "recordquery.h"

#include "dataset.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace reports {

void fillBox(QComboBox *box, vm::Dataset *ds, const QString &field)
{
    ds->Open();
    ds->First();
    while (!ds->Eof()) {
        box->addItem(ds->FieldByName(field).AsString());
        ds->Next();
    }
    clearBoxText(box);
}

void clearBoxText(QComboBox *box)
{
    // An editable box selects its first entry as soon as one is added.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

void showWholeTable(vm::QueryDataset *query, const QString &wholeTable)
{
    query->Close();
    query->SQL_Clear();
    query->SQL_Add(wholeTable);
    query->Open();
}

bool isBlankText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x20 && c.category() != QChar::Other_Control)
            return false;
    return true;
}

void runFilters(vm::QueryDataset *query, const QString &wholeTable, const QList<FilterBox> &boxes)
{
    query->Close();
    query->SQL_Clear();
    query->SQL_Add(wholeTable);
    query->SQL_Add(QStringLiteral("where (1=1) "));
    for (const FilterBox &f : boxes) {
        const QString text = f.box->currentText();
        if (isBlankText(text))
            continue;
        query->SQL_Add(f.line);
        query->SetParam(f.param, QVariant(QLatin1Char('%') + text + QLatin1Char('%')));
    }
    query->Open();
}

QIcon buttonIcon(const QString &name)
{
    QIcon icon;
    const QString base = QStringLiteral(":/images/buttons/") + name;
    const QPixmap normal(base + QStringLiteral(".png"));
    const QPixmap greyed(base + QStringLiteral("_disabled.png"));
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    if (!greyed.isNull())
        icon.addPixmap(greyed, QIcon::Disabled);
    return icon;
}

void setupButtons(QPushButton *query, QPushButton *cancel)
{
    query->setIcon(buttonIcon(QStringLiteral("query")));
    cancel->setIcon(buttonIcon(QStringLiteral("cancel")));
    // The windows have no default button: Enter in a box runs nothing.
    for (QPushButton *b : {query, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

} // namespace reports
