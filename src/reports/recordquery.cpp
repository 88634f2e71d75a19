/*
 * Holds the behaviour shared by the record query windows: filling the pick boxes, turning them
 * into conditions, and running the query that the grid shows. A window passes its widgets and a
 * QueryKind to RecordQuery, then calls formCreate, the click handlers and formClose as its events
 * arrive. The rows live in the shared dataset dm->ADOQ_cx, so the summary, the totals and the
 * queries all work on that one object. The summary follows its signals and needs no call from the
 * handlers.
 */
#include "recordquery.h"

#include "datam.h"
#include "images.h"
#include "dataset.h"
#include "datasource.h"
#include "livemark.h"

#include "textrules.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace reports {

// Adds one entry per record, in the dataset's order; a name that occurs in two records is listed
// twice. The dataset is left open at its end, and closing it is up to the caller.
void fillBox(QComboBox *box, vm::Dataset *ds, const QString &field)
{
    ds->Open();
    ds->First();
    while (!ds->Eof()) {
        box->addItem(ds->FieldByName(field).AsString());
        ds->Next();
    }
    // Without this the first name would stand in the box and act as a filter nobody chose.
    clearBoxText(box);
}

void clearBoxText(QComboBox *box)
{
    // An editable box selects its first entry as soon as one is added.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

// Counts characters up to U+0020 and control characters as blank, and an empty text too. A
// full-width space (U+3000) is neither, so a box holding just that does filter.
bool isBlankText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x20 && c.category() != QChar::Other_Control)
            return false;
    return true;
}

QList<stock::RecordCondition> boxConditions(const QList<FilterBox> &boxes)
{
    QList<stock::RecordCondition> conditions;
    for (const FilterBox &f : boxes) {
        // The text is tested for blankness but passed on untrimmed: " ab" searches with its
        // leading space. A blank box adds no condition.
        const QString text = f.box->currentText();
        if (!isBlankText(text))
            conditions << stock::containsText(f.column, f.param, text);
    }
    return conditions;
}

void setupButtons(QPushButton *query, QPushButton *cancel)
{
    query->setIcon(velmoraIcon(QStringLiteral("buttons/query")));
    cancel->setIcon(velmoraIcon(QStringLiteral("buttons/cancel")));
    // The windows have no default button: Enter in a box runs nothing.
    for (QPushButton *b : {query, cancel}) {
        // Buttons in a QDialog are auto-default from the start, so both properties have to be
        // cleared to keep Enter from clicking one.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

// Connects the grid to the shared query and adds the extra controls, but opens nothing; that waits
// for formCreate. The grid keeps callbacks to this object, so it has to live as long as the grid
// may ask for its filter text. From here on m_kind is to be used, as kind has been moved from.
RecordQuery::RecordQuery(QDialog *form, QPushButton *query, QPushButton *cancel, ui::DBGrid *grid, QueryKind kind)
    : m_kind(std::move(kind)), m_form(form)
{
    setupButtons(query, cancel);
    auto *source = new ui::DataSource(vm::dm ? vm::dm->ADOQ_cx : nullptr, form);
    source->setObjectName(QStringLiteral("DataSource1"));
    grid->setColumns(m_kind.columns);
    grid->setDataSource(source);
    grid->setFilterText([this] { return filterText(); });
    // The columns are read at the moment the totals are asked for, so the row matches the columns
    // the grid has then.
    grid->setTotals([grid] { return totalsRow(grid->datasetModel()->columns()); });
    if (!m_kind.dateField.isEmpty())
        addDateRange(form);
    addSummary(grid);
}

void RecordQuery::addDateRange(QDialog *form)
{
    // The second row of the filter group is free right of the warehouse box.
    auto *group = form->findChild<QGroupBox *>(QStringLiteral("GroupBox1"));
    // A form without this group gets no date controls, which is why queryClick and filterText test
    // m_useDates first.
    if (!group)
        return;
    m_useDates = new QCheckBox(QStringLiteral("从"), group);
    m_useDates->setObjectName(QStringLiteral("DateRange"));
    m_useDates->setToolTip(QStringLiteral("只查询此日期范围内的记录"));
    m_useDates->setGeometry(280, 58, 34, 20);
    const QDate today = QDate::currentDate();
    // The range starts as the current month so far: on 17 May it reads 1 May to 17 May. It has no
    // effect until the box is ticked.
    m_from = new QDateEdit(QDate(today.year(), today.month(), 1), group);
    m_from->setObjectName(QStringLiteral("DateFrom"));
    m_from->setAccessibleName(QStringLiteral("起始日期"));
    m_from->setGeometry(314, 56, 100, 22);
    auto *toLabel = new QLabel(QStringLiteral("到"), group);
    toLabel->setGeometry(417, 59, 13, 16);
    m_to = new QDateEdit(today, group);
    m_to->setObjectName(QStringLiteral("DateTo"));
    m_to->setAccessibleName(QStringLiteral("截止日期"));
    m_to->setGeometry(431, 56, 100, 22);
    toLabel->setBuddy(m_to);
    for (QDateEdit *e : {m_from, m_to}) {
        e->setDisplayFormat(QStringLiteral("yyyy/M/d")); // as the lists show dates
        e->setCalendarPopup(true);
        // Matches the unticked check box; the toggled connections below keep both date fields in
        // step with it from then on.
        e->setEnabled(false);
    }
    QObject::connect(m_useDates, &QCheckBox::toggled, m_from, &QWidget::setEnabled);
    QObject::connect(m_useDates, &QCheckBox::toggled, m_to, &QWidget::setEnabled);
    QWidget::setTabOrder(m_useDates, m_from);
    QWidget::setTabOrder(m_from, m_to);
}

void RecordQuery::addSummary(ui::DBGrid *grid)
{
    auto *box = grid->parentWidget() ? qobject_cast<QBoxLayout *>(grid->parentWidget()->layout()) : nullptr;
    m_summary = new QLabel(grid->parentWidget());
    m_summary->setObjectName(QStringLiteral("RecordSummary"));
    m_summary->setContentsMargins(4, 2, 4, 2);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The summary on the left, when the list was last brought up to date on
    // the right.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 4, 0);
    row->addWidget(m_summary, 1);
    row->addWidget(new ui::LiveMark(grid, grid->parentWidget()));
    // Puts the row directly below the grid, at the grid's position plus one.
    if (box)
        box->insertLayout(box->indexOf(grid) + 1, row);
    vm::Dataset *ds = vm::dm ? vm::dm->ADOQ_cx : nullptr;
    if (!ds)
        return;
    // Rows that other copies changed are counted once they are all in.
    const auto update = [this, ds] {
        // Skips the intermediate states of a refresh; refreshFinished then updates the text once,
        // through its own connection.
        if (!ds->Refreshing())
            updateSummary();
    };
    // The label is the context object of these connections, so Qt drops them when the label is
    // destroyed, while the shared dataset lives on.
    QObject::connect(ds, &vm::Dataset::refreshFinished, m_summary, [this] { updateSummary(); });
    QObject::connect(ds, &vm::Dataset::layoutReset, m_summary, update);
    QObject::connect(ds, &vm::Dataset::rowsInserted, m_summary, update);
    QObject::connect(ds, &vm::Dataset::rowsRemoved, m_summary, update);
    QObject::connect(ds, &vm::Dataset::rowChanged, m_summary, update);
    QObject::connect(ds, &vm::Dataset::fetchProgress, m_summary, update);
    updateSummary();
}

namespace {

// The columns whose totals the summary shows, with their titles there.
const struct {
    const char *field;
    const char *title;
} kTotals[] = {{"Quantity", "数量合计"}, {"Payment", "金额合计"}};

// Adds up the records read so far. A null or non-numeric value counts as 0: 5, null and 2.5 give
// 7.5.
double columnSum(vm::Dataset *ds, int field)
{
    double sum = 0;
    for (int r = 0, n = ds->RecordCount(); r < n; ++r)
        sum += ds->value(r, field).toDouble();
    return sum;
}

} // namespace

// Returns one cell per grid column, empty where there is no total. For the eight inventory
// columns, cell 0 holds the caption and cell 7 the sum of Quantity. Without an open query the list
// itself is empty.
QList<QVariant> RecordQuery::totalsRow(const QList<ui::GridColumn> &columns)
{
    vm::Dataset *ds = vm::dm ? vm::dm->ADOQ_cx : nullptr;
    if (!ds || !ds->Active() || columns.isEmpty())
        return {};
    // The totals must cover the whole result, so the remaining records are read first;
    // summaryText, in contrast, reports the progress and does not wait.
    if (ds->Fetching())
        ds->FetchAll();
    QList<QVariant> row(columns.size());
    row[0] = QStringLiteral("合计");
    for (qsizetype c = 0; c < columns.size(); ++c)
        for (const auto &t : kTotals)
            if (columns.at(c).field.compare(QLatin1String(t.field), Qt::CaseInsensitive) == 0) {
                const int f = ds->FieldIndex(columns.at(c).field);
                if (f >= 0)
                    row[c] = columnSum(ds, f);
            }
    return row;
}

QString RecordQuery::summaryText() const
{
    vm::Dataset *ds = vm::dm ? vm::dm->ADOQ_cx : nullptr;
    if (!ds || !ds->Active())
        return {};
    const int n = ds->RecordCount();
    // The totals once every record is in: summing the rows held after each
    // slice would cost more than reading them.
    if (ds->Fetching())
        return QStringLiteral("正在查询，已读 %1 条记录…").arg(n);
    QString text = QStringLiteral("共 %1 条记录").arg(n);
    for (const auto &t : kTotals) {
        const int f = ds->FieldIndex(QString::fromLatin1(t.field));
        // Tables differ in their columns, so a total whose field is not in the result is left out
        // of the text.
        if (f < 0)
            continue;
        const double sum = columnSum(ds, f);
        // Amounts show two decimals, so 12.5 reads 12.50; quantities use the general number
        // format.
        text += QStringLiteral("    %1：%2").arg(QString::fromUtf8(t.title), qstrcmp(t.field, "Payment") == 0
                                                                                    ? QString::number(sum, 'f', 2)
                                                                                    : vm::formatGeneral(sum));
    }
    return text;
}

void RecordQuery::updateSummary()
{
    if (m_summary)
        m_summary->setText(summaryText());
}

// Describes the filters in words for the grid, using the same blank test as boxConditions, so a
// box that adds no condition is not mentioned either.
QString RecordQuery::filterText() const
{
    QStringList parts;
    for (const FilterBox &f : m_kind.filters) {
        const QString text = f.box->currentText();
        if (isBlankText(text))
            continue;
        QString label;
        // The caption is the label whose buddy is this box; without such a label the text stands
        // alone.
        if (m_form)
            for (QLabel *l : m_form->findChildren<QLabel *>())
                if (l->buddy() == f.box)
                    label = l->text();
        parts << label + text;
    }
    if (m_useDates && m_useDates->isChecked())
        parts << QStringLiteral("日期从 %1 到 %2").arg(m_from->date().toString(QStringLiteral("yyyy-MM-dd")),
                                                   m_to->date().toString(QStringLiteral("yyyy-MM-dd")));
    return parts.join(QStringLiteral("；"));
}

// Fills the boxes before closing their tables, then opens the unfiltered list. Unlike the
// constructor, it needs the data module to exist.
void RecordQuery::formCreate()
{
    for (const BoxSource &l : std::as_const(m_kind.lists))
        fillBox(l.box, vm::dm->*l.table, l.field);
    for (TableRef t : std::as_const(m_kind.closedAfterFill))
        (vm::dm->*t)->Close();
    stock::openAllRecords(vm::dm->ADOQ_cx, m_kind.table, m_kind.table);
}

void RecordQuery::formClose()
{
    // A second call does nothing, so it cannot close the shared query after another window has
    // started to use it.
    if (m_closed)
        return;
    m_closed = true;
    for (TableRef t : std::as_const(m_kind.closedOnClose))
        (vm::dm->*t)->Close();
    vm::dm->ADOQ_cx->Close();
}

void RecordQuery::queryClick()
{
    QList<stock::RecordCondition> conditions = boxConditions(m_kind.filters);
    if (m_useDates && m_useDates->isChecked()) {
        // Equal dates are allowed and mean one day. The upper bound is the day after the last one:
        // 3 May to 3 May becomes from 3 May and before 4 May, which includes a record of 18:30.
        if (m_from->date() > m_to->date()) {
            ui::MessageBox(m_form, QStringLiteral("起始日期不能晚于截止日期。"), QStringLiteral("提示"), ui::MB_ICONWARNING);
            // Leaves before the query is touched, so the grid keeps the records it was showing.
            return;
        }
        // Up to the end of the last day, whatever time a record may carry.
        conditions << stock::fromDay(m_kind.dateField, m_from->date()) << stock::beforeDay(m_kind.dateField, m_to->date().addDays(1));
    }
    stock::openRecords(vm::dm->ADOQ_cx, m_kind.table, conditions, m_kind.table);
}

// Shows the full list again and leaves the window open; the texts in the boxes are not cleared.
void RecordQuery::cancelClick() { stock::openAllRecords(vm::dm->ADOQ_cx, m_kind.table, m_kind.table); }

} // namespace reports
