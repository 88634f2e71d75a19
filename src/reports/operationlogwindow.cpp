#include "operationlogwindow.h"

#include "datam.h"
#include "datasource.h"
#include "daterange.h"
#include "dbgrid.h"
#include "msgseam.h"
#include "operationlog.h"
#include "textrules.h"
#include "changefeed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace reports {

OperationLogWindow::OperationLogWindow(QWidget *parent, const QString &table, const QString &key) : QDialog(parent)
{
    setObjectName(QStringLiteral("OperationLogWindow"));
    setWindowTitle(QStringLiteral("操作日志"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 560);

    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("operatorBox"));
    m_operator->setMinimumContentsLength(8);
    m_table = new QComboBox(this);
    m_table->setObjectName(QStringLiteral("tableBox"));
    m_table->setMinimumContentsLength(8);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("keyEdit"));
    m_key->setMaximumWidth(90);
    m_dates = ui::DateRange::make(this);
    m_show = new QPushButton(QStringLiteral("查询"), this);
    m_show->setObjectName(QStringLiteral("showButton"));
    m_show->setDefault(true);

    auto *filters = new QHBoxLayout;
    const auto labelled = [this, filters](const QString &text, QWidget *box, int stretch) {
        auto *label = new QLabel(text, this);
        label->setBuddy(box);
        filters->addWidget(label);
        filters->addWidget(box, stretch);
    };
    labelled(QStringLiteral("操作员："), m_operator, 1);
    labelled(QStringLiteral("数据表："), m_table, 1);
    labelled(QStringLiteral("记录编号："), m_key, 0);
    m_dates.addTo(filters);
    filters->addWidget(m_show);

    m_lines = new vm::QueryDataset(&vm::dm->ADOConnection1, QStringLiteral("OperationLogLines"), this);
    m_source = new ui::DataSource(m_lines, this);
    m_grid = new ui::DBGrid(this);
    m_grid->setObjectName(QStringLiteral("logTable"));
    m_grid->setDataSource(m_source);
    m_grid->setColumns({{QStringLiteral("LogID"), QStringLiteral("序号")},
                        {QStringLiteral("LogTime"), QStringLiteral("时间")},
                        {QStringLiteral("OperatorID"), QStringLiteral("操作员编号")},
                        {QStringLiteral("OperatorName"), QStringLiteral("操作员")},
                        {QStringLiteral("Host"), QStringLiteral("计算机")},
                        {QStringLiteral("TableName"), QStringLiteral("数据表")},
                        {QStringLiteral("RecordKey"), QStringLiteral("记录编号")},
                        {QStringLiteral("Action"), QStringLiteral("操作")},
                        // "列：旧 → 新；…" rather than the stored JSON, on the screen, in
                        // exports and printouts alike; sorted by what was written.
                        {QStringLiteral("NewValues"), QStringLiteral("变更内容"), 480, [](const vm::Dataset &ds, int row) {
                             return vm::oplog::describeChange(ds.value(row, ds.FieldIndex(QStringLiteral("OldValues"))).toString(),
                                                              ds.value(row, ds.FieldIndex(QStringLiteral("NewValues"))).toString());
                         }}});
    m_grid->setFilterText([this] { return filterText(); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_grid, 1);

    connect(m_show, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { showLines(); }); });
    // Live: every change of a logged table writes its line in the change's
    // own transaction, so a notice of one means new lines; the lines after
    // the newest read are taken in like any list's changed rows. (Lines that
    // come with no such change, a sign-in or a backup, show on 查询.)
    if (vm::ChangeFeed *feed = vm::dm && ui::DBGrid::liveLists() ? vm::ChangeFeed::of(&vm::dm->ADOConnection1) : nullptr)
        connect(feed, &vm::ChangeFeed::changed, this, [this](const vm::Changes &c) { ui::guarded(this, [&] { followLog(c); }); });
    connect(m_grid, &ui::DBGrid::liveUpdated, this, [this] {
        // New lines come after the sorted ones: put them in their place.
        const QHeaderView *h = m_grid->horizontalHeader();
        if (m_lines->Active() && h->sortIndicatorSection() >= 0)
            m_grid->datasetModel()->sort(h->sortIndicatorSection(), h->sortIndicatorOrder());
    });
    ui::guarded(this, [&] {
        m_operator->addItem(QStringLiteral("全部操作员"), QString());
        for (const auto &[number, name] : vm::oplog::operatorChoices(vm::dm->ADOConnection1))
            m_operator->addItem(number + QStringLiteral("  ") + name, number);
        m_table->addItem(QStringLiteral("全部数据表"), QString());
        for (const QString &t : vm::oplog::loggedTables())
            m_table->addItem(t, t);
        m_table->addItem(QStringLiteral("数据库"), QStringLiteral("数据库"));
        if (!table.isEmpty()) {
            if (m_table->findData(table) < 0)
                m_table->addItem(table, table);
            m_table->setCurrentIndex(m_table->findData(table));
        }
        m_key->setText(key);
        showLines();
    });
}

OperationLogWindow::~OperationLogWindow() { m_lines->Close(); }

void OperationLogWindow::followLog(const vm::Changes &changes)
{
    bool logged = !changes.whole.isEmpty();
    for (const QString &t : vm::oplog::loggedTables())
        logged = logged || changes.touches(t);
    if (!logged || !m_lines->Active())
        return;
    const qint64 newest = vm::oplog::newestLine(vm::dm->ADOConnection1);
    if (newest <= m_newest)
        return;
    // Keys that no line has (a rolled-back change's) are simply not found;
    // a great many new lines are read with the list again.
    if (newest - m_newest > 5000) {
        showLines();
        return;
    }
    QSet<qint64> keys;
    for (qint64 k = m_newest + 1; k <= newest; ++k)
        keys.insert(k);
    m_newest = newest;
    vm::Changes lines;
    lines.keys.insert(QStringLiteral("OperationLog"), keys);
    m_grid->takeLiveChanges(lines);
}

void OperationLogWindow::showLines()
{
    // The newest line before the read: what comes after it is new.
    m_newest = vm::oplog::newestLine(vm::dm->ADOConnection1);
    m_lines->Close();
    m_lines->SQL_Clear();
    vm::oplog::LogFilter f;
    f.newestFirst = true;
    f.operatorId = m_operator->currentData().toString();
    f.table = m_table->currentData().toString();
    f.key = m_key->text().trimmed();
    f.from = m_dates.fromDate();
    f.to = m_dates.toDate();
    vm::Params params;
    m_lines->SQL_Add(vm::oplog::linesQuery(f, &params));
    // After the text, which forgets it: the lines are read in slices of their
    // key, newest first, so the first slice shows at once.
    m_lines->SetKeyTable(QStringLiteral("OperationLog"), Qt::DescendingOrder);
    for (const auto &[name, value] : params)
        m_lines->SetParam(name, value);
    m_lines->OpenProgressively(200); // a tall window's screenful before the first paint
    // Read newest first, so the first slice shows at once with the newest line
    // current; the arrow says so without sorting, which would wait for every
    // line.
    {
        const QSignalBlocker quiet(m_grid->horizontalHeader());
        m_grid->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    }
    if (m_lines->Active())
        m_lines->First();
}

QString OperationLogWindow::filterText() const
{
    QStringList parts;
    parts << QStringLiteral("操作员：") + m_operator->currentText() << QStringLiteral("数据表：") + m_table->currentText();
    if (!m_key->text().trimmed().isEmpty())
        parts << QStringLiteral("记录编号：") + m_key->text().trimmed();
    parts << m_dates.described();
    return parts.join(QStringLiteral("　"));
}

} // namespace reports

#include "moc_operationlogwindow.cpp"
