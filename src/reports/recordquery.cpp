#include "recordquery.h"

#include "datam.h"
#include "dataset.h"
#include "datasource.h"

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

RecordQuery::RecordQuery(QDialog *form, QPushButton *query, QPushButton *cancel, ui::DBGrid *grid, QueryKind kind)
    : m_kind(std::move(kind))
{
    setupButtons(query, cancel);
    auto *source = new ui::DataSource(vm::dm ? vm::dm->ADOQ_cx : nullptr, form);
    source->setObjectName(QStringLiteral("DataSource1"));
    grid->setColumns(m_kind.columns);
    grid->setDataSource(source);
}

void RecordQuery::formCreate()
{
    for (const BoxSource &l : std::as_const(m_kind.lists))
        fillBox(l.box, vm::dm->*l.table, l.field);
    for (TableRef t : std::as_const(m_kind.closedAfterFill))
        (vm::dm->*t)->Close();
    showWholeTable(vm::dm->ADOQ_cx, m_kind.wholeTable);
}

void RecordQuery::formClose()
{
    if (m_closed)
        return;
    m_closed = true;
    for (TableRef t : std::as_const(m_kind.closedOnClose))
        (vm::dm->*t)->Close();
    vm::dm->ADOQ_cx->Close();
}

void RecordQuery::queryClick() { runFilters(vm::dm->ADOQ_cx, m_kind.wholeTable, m_kind.filters); }

void RecordQuery::cancelClick() { showWholeTable(vm::dm->ADOQ_cx, m_kind.wholeTable); }

} // namespace reports
