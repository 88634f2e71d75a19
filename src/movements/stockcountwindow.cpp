/*
 * Shows one count sheet of a warehouse and lets the operator open it, enter counted quantities by
 * hand or from a file, print it blank and post it. m_sheet holds the sheet as last read, and
 * showRows derives the grid, the summary, the entry box and the buttons from it. A valid typed
 * count is stored at once, so posting needs just the sheet's key. Opening, importing and posting
 * go through showSheet, which reads the sheet again, so pointers to its lines must not be kept
 * across that call. A posted sheet can be viewed and printed but not changed.
 */
#include "stockcountwindow.h"

#include "countfile.h"
#include "datam.h"
#include "dbgrid.h"
#include "memorydataset.h"
#include "msgseam.h"
#include "publicvar.h"
#include "textrules.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace movements {
namespace {

namespace countcol {
// Indexes the cells of a row handed to m_rows, so the order must match the list in countColumns.
// ColumnCount stays last: it gives the 7 cells that showRows allocates per row.
enum Column { Product, Name, Spec, Unit, Book, Counted, Difference, ColumnCount };
}

// The captions also serve as field names: showRows finds a product again through 商品编号, so renaming
// that column means changing the Locate call too.
QList<ui::ComputedColumn> countColumns()
{
    using K = vm::FieldKind; // in the order above
    return {{QStringLiteral("商品编号"), K::Integer}, {QStringLiteral("商品名称"), K::Text}, {QStringLiteral("规格"), K::Text},
            {QStringLiteral("单位"), K::Text},       {QStringLiteral("账面数量"), K::Number}, {QStringLiteral("实盘数量"), K::Number},
            {QStringLiteral("差异"), K::Number}};
}

const QString kCaption = QStringLiteral("提示");

QString figure(double v) { return vm::formatGeneral(v); }

// 2 becomes "+2", while -2 and 0 keep the plain form "-2" and "0".
QString signedFigure(double v) { return v > 0 ? QLatin1Char('+') + figure(v) : figure(v); }

// "商品名称：账面 10，实盘 8，盘亏 2" for each line, at most `most` of them.
QString describeLines(const std::vector<const stock::CountLine *> &lines, int most = 20)
{
    // With the default limit, 25 lines give 20 descriptions and a closing line that states the
    // total of 25; exactly 20 lines give no closing line. The lines passed must have a count,
    // because *l->counted is read without a test.
    QStringList out;
    for (const stock::CountLine *l : lines) {
        if (int(out.size()) == most) {
            out << QStringLiteral("……（共 %1 行）").arg(lines.size());
            break;
        }
        out << QStringLiteral("%1 %2：账面 %3，实盘 %4，%5 %6")
                   .arg(l->productId, l->productName, figure(l->book), figure(*l->counted), stock::adjustmentKind(l->difference()),
                        figure(std::abs(l->difference())));
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

StockCountWindow::StockCountWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StockCountWindow"));
    setWindowTitle(QStringLiteral("库存盘点"));
    // The window deletes itself when closed, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(860, 560);

    m_depot = new QComboBox(this);
    m_depot->setObjectName(QStringLiteral("depotBox"));
    m_depot->setMinimumContentsLength(10);
    m_open = new QPushButton(QStringLiteral("新建盘点单"), this);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_counts = new QComboBox(this);
    m_counts->setObjectName(QStringLiteral("countBox"));
    m_counts->setMinimumContentsLength(30);
    auto *depotLabel = new QLabel(QStringLiteral("仓库："), this);
    depotLabel->setBuddy(m_depot);
    auto *countsLabel = new QLabel(QStringLiteral("盘点单："), this);
    countsLabel->setBuddy(m_counts);
    auto *top = new QHBoxLayout;
    top->addWidget(depotLabel);
    top->addWidget(m_depot, 1);
    top->addWidget(m_open);
    top->addSpacing(16);
    top->addWidget(countsLabel);
    top->addWidget(m_counts, 2);

    m_grid = new ui::DBGrid(this);
    m_grid->setObjectName(QStringLiteral("sheetTable"));
    m_rows = ui::showComputedRows(m_grid, QStringLiteral("CountLines"), countColumns());
    // Passed as a callback, so the text follows the current m_sheet and m_blank and is not fixed
    // when the window is built.
    m_grid->setFilterText([this] { return filterText(); });

    m_counted = new QLineEdit(this);
    m_counted->setObjectName(QStringLiteral("countedEdit"));
    // Stays disabled until currentLineChanged finds a line of a draft.
    m_counted->setEnabled(false);
    auto *countedLabel = new QLabel(QStringLiteral("实盘数量："), this);
    countedLabel->setBuddy(m_counted);
    m_difference = new QLabel(this);
    m_difference->setObjectName(QStringLiteral("differenceLabel"));
    m_difference->setMinimumWidth(160);
    auto *entry = new QHBoxLayout;
    entry->addWidget(countedLabel);
    entry->addWidget(m_counted);
    entry->addWidget(m_difference, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_post = new QPushButton(QStringLiteral("过账"), this);
    m_post->setObjectName(QStringLiteral("postButton"));
    m_import = new QPushButton(QStringLiteral("从文件导入…"), this);
    m_import->setObjectName(QStringLiteral("importButton"));
    m_printBlank = new QPushButton(QStringLiteral("打印空白盘点表"), this);
    m_printBlank->setObjectName(QStringLiteral("printBlankButton"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_printBlank);
    buttons->addWidget(m_import);
    buttons->addWidget(m_post);
    buttons->addWidget(close);

    // Return in the quantity box moves to the next line; it presses no button.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(entry);
    layout->addLayout(buttons);

    connect(m_open, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { openNewSheet(); }); });
    // activated fires on the operator's choice alone. showSheet refills this box through
    // fillCounts, and a signal that also fired on changes made by code would load the sheet again
    // from within that.
    connect(m_counts, &QComboBox::activated, this,
            [this] { ui::guarded(this, [this] { showSheet(m_counts->currentData().toString()); }); });
    connect(m_rows, &vm::Dataset::currentRowChanged, this, [this] { currentLineChanged(); });
    // textEdited ignores setText, so when currentLineChanged shows another line's count, nothing
    // is written back to the database.
    connect(m_counted, &QLineEdit::textEdited, this, [this](const QString &t) { ui::guarded(this, [&] { countedEdited(t); }); });
    connect(m_counted, &QLineEdit::returnPressed, this, [this] { ui::guarded(this, [this] { nextLine(); }); });
    connect(m_post, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { post(); }); });
    connect(m_import, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { chooseFile(); }); });
    connect(m_printBlank, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { printBlank(true); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    ui::guarded(this, [this] {
        vm::Dataset *depots = vm::dm->ADO_depot;
        // The warehouse dataset is shared through the data module, so it is closed again further
        // down only if it was closed before.
        const bool wasOpen = depots->Active();
        depots->Open();
        for (depots->First(); !depots->Eof(); depots->Next()) {
            const QString key = depots->FieldByName(QStringLiteral("DepotID")).AsString();
            // The shown text joins key and name; the bare key goes along as item data, which
            // openNewSheet reads.
            m_depot->addItem(key + QStringLiteral("  ") + depots->FieldByName(QStringLiteral("DepotName")).AsString(), key);
        }
        if (!wasOpen)
            depots->Close();
        fillCounts(QString());
    });
    // No sheet is loaded yet, so this disables the buttons and puts the prompt to choose a sheet
    // in the summary.
    showRows();
}

void StockCountWindow::fillCounts(const QString &select)
{
    m_counts->clear();
    for (const stock::CountSummary &c : stock::listCounts(vm::dm->ADOConnection1)) {
        const QString state = c.posted ? QStringLiteral("已过账 %1").arg(c.postedAt)
                                       : QStringLiteral("草稿，已盘 %1/%2").arg(c.counted).arg(c.lines);
        m_counts->addItem(QStringLiteral("%1  %2  %3  %4（%5）").arg(c.countId, c.depotName, c.openedAt, c.openedBy, state), c.countId);
    }
    // Adding to an empty box selects its first entry, which would name a sheet that is not shown.
    // The index is therefore set explicitly: -1 for no selection, which findData also returns for
    // a key that is not listed.
    m_counts->setCurrentIndex(select.isEmpty() ? -1 : m_counts->findData(select));
}

void StockCountWindow::openNewSheet()
{
    if (m_depot->currentIndex() < 0) {
        ui::MessageBox(this, QStringLiteral("请先选择仓库！"), kCaption, ui::MB_ICONWARNING);
        return;
    }
    const stock::Outcome o = stock::openCount(vm::dm->ADOConnection1, m_depot->currentData().toString(), CurrentUser);
    if (!o.saved()) {
        ui::MessageBox(this, stock::outcomeText(o, QStringLiteral("盘点单未能建立。")), kCaption, ui::MB_ICONWARNING);
        return;
    }
    // The outcome's key names the new sheet; showSheet loads it and adds it to the list of counts.
    showSheet(o.key);
}

void StockCountWindow::showSheet(const QString &countId)
{
    // Replaces the whole sheet. When none can be read for the key, m_sheet is empty, the list
    // shows no selection and showRows clears the window.
    m_sheet = stock::readCount(vm::dm->ADOConnection1, countId);
    fillCounts(m_sheet ? countId : QString());
    showRows();
    m_grid->setFocus();
}

void StockCountWindow::showRows(bool blank)
{
    // Noted before the rows are replaced, so that the same product can be made current again
    // afterwards. After a change of sheet this works as well, provided that the new sheet also has
    // the product.
    const QString product = currentLine() >= 0 ? m_sheet->lines[size_t(currentLine())].productId : QString();
    std::vector<std::vector<QVariant>> rows;
    if (m_sheet) {
        rows.reserve(m_sheet->lines.size());
        for (const stock::CountLine &l : m_sheet->lines) {
            std::vector<QVariant> row(countcol::ColumnCount);
            // Stored as a number to suit the Integer column; currentLine later compares its
            // display text with productId.
            row[countcol::Product] = l.productId.toLongLong();
            row[countcol::Name] = l.productName;
            row[countcol::Spec] = l.spec;
            row[countcol::Unit] = l.unit;
            row[countcol::Book] = l.book;
            // Blank: an empty column to write the counts in.
            if (l.counted && !blank) {
                // A line not yet counted leaves both cells empty, which keeps it distinct from a
                // line counted as zero.
                row[countcol::Counted] = *l.counted;
                row[countcol::Difference] = l.difference();
            }
            rows.push_back(std::move(row));
        }
    }
    m_rows->setRows(std::move(rows));
    if (!product.isEmpty())
        m_rows->Locate(QStringLiteral("商品编号"), product);
    // Posting and importing need a draft, while the blank form can be printed from a posted sheet
    // too.
    const bool draft = m_sheet && !m_sheet->posted;
    m_post->setEnabled(draft);
    m_import->setEnabled(draft);
    m_printBlank->setEnabled(bool(m_sheet));
    showSummary();
    // Called directly so that the entry box and its label match the new rows even if the current
    // row has not moved.
    currentLineChanged();
}

void StockCountWindow::showSummary()
{
    int counted = 0, differing = 0;
    if (m_sheet)
        for (const stock::CountLine &l : m_sheet->lines) {
            // Lines with book 10 counted as 8 and book 5 counted as 5 add 2 to the counted figure
            // and 1 to the differing one.
            counted += l.counted ? 1 : 0;
            differing += l.differs() ? 1 : 0;
        }
    if (!m_sheet)
        m_summary->setText(QStringLiteral("请选择仓库并新建盘点单，或选择已有的盘点单。"));
    else if (m_sheet->posted)
        m_summary->setText(QStringLiteral("已于 %1 由 %2 过账：共 %3 种商品，盘点 %4 种，%5 种有差异。")
                               .arg(m_sheet->postedAt, m_sheet->postedBy)
                               .arg(m_sheet->lines.size())
                               .arg(counted)
                               .arg(differing));
    else
        m_summary->setText(QStringLiteral("草稿：共 %1 种商品，已盘点 %2 种，%3 种有差异。").arg(m_sheet->lines.size()).arg(counted).arg(differing));
}

int StockCountWindow::currentLine() const
{
    if (!m_sheet || m_rows->RecNo() < 0)
        return -1;
    // The line is found by product number, not by row number, so the result does not depend on the
    // grid showing the rows in the order of m_sheet->lines. The index returned is into those
    // lines; -1 means no sheet, no current row or no match.
    const QString product = m_rows->displayText(m_rows->RecNo(), countcol::Product);
    for (size_t i = 0; i < m_sheet->lines.size(); ++i)
        if (m_sheet->lines[i].productId == product)
            return int(i);
    return -1;
}

void StockCountWindow::currentLineChanged()
{
    const int i = currentLine();
    // A posted sheet still shows its counts in the box, but the box is disabled.
    const bool editable = i >= 0 && !m_sheet->posted;
    m_counted->setEnabled(editable);
    if (i < 0) {
        m_counted->clear();
        m_difference->clear();
        return;
    }
    const stock::CountLine &l = m_sheet->lines[size_t(i)];
    m_counted->setText(l.counted ? figure(*l.counted) : QString());
    m_difference->setText(l.counted ? QStringLiteral("差异：%1").arg(signedFigure(l.difference())) : QStringLiteral("未盘点"));
}

// Runs on each keystroke. The text is checked, stored in the database, then copied into m_sheet
// and the grid, in that order, so the copy in memory does not get ahead of what is stored.
void StockCountWindow::countedEdited(const QString &text)
{
    const int i = currentLine();
    if (i < 0 || m_sheet->posted)
        return;
    stock::CountLine &l = m_sheet->lines[size_t(i)];
    // Left without a value when the box is emptied, which turns the line back into one not
    // counted. Typing "0" is different: it records a count of zero.
    std::optional<double> counted;
    const QString t = text.trimmed();
    if (!t.isEmpty()) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || v < 0 || !vm::inNumberRange(v)) {
            // Not saved until it is a quantity; the sheet keeps what it had.
            m_difference->setText(QStringLiteral("实盘数量必须是不小于零的数字"));
            return;
        }
        counted = v;
    }
    const stock::Outcome o = stock::saveCounted(vm::dm->ADOConnection1, m_sheet->countId, l.productId, counted);
    if (!o.saved()) {
        ui::MessageBox(this, stock::outcomeText(o, QStringLiteral("实盘数量未能保存。")), kCaption, ui::MB_ICONWARNING);
        // Reading the sheet again replaces the refused text with the count that the database
        // holds.
        showSheet(m_sheet->countId);
        return;
    }
    // Set before the label and the cells below, because difference() works from it.
    l.counted = counted;
    m_difference->setText(counted ? QStringLiteral("差异：%1").arg(signedFigure(l.difference())) : QStringLiteral("未盘点"));
    // The line in the grid and the summary follow as the operator types.
    const QVariant key = l.productId.toLongLong();
    // Two cells are changed by key instead of calling showRows, which ends in currentLineChanged
    // and would overwrite the text being typed. An empty QVariant clears the cell.
    m_rows->setValue(countcol::Product, key, countcol::Counted, counted ? QVariant(*counted) : QVariant());
    m_rows->setValue(countcol::Product, key, countcol::Difference, counted ? QVariant(l.difference()) : QVariant());
    showSummary();
}

// Nothing is saved here, since countedEdited has already stored valid input. Text that it refused
// is dropped when showRows puts the sheet's own count back in the box.
void StockCountWindow::nextLine()
{
    if (!m_sheet)
        return;
    // Taken before the rows are rebuilt, which may move the grid's current row. On row 3 of 10 the
    // next row is selected; on the last row the selection stays where it is.
    const int row = m_grid->currentIndex().row();
    showRows();
    if (row + 1 < m_grid->model()->rowCount())
        m_grid->selectRow(row + 1);
    m_counted->setFocus();
    // The old count is selected so that typing replaces it.
    m_counted->selectAll();
}

void StockCountWindow::post()
{
    if (!m_sheet || m_sheet->posted)
        return;
    // Goes round again only when the stock has moved since the figures were shown. Cancelling, a
    // refusal and a successful posting all leave the loop.
    for (;;) {
        // Holds pointers into m_sheet->lines, so it is built anew in each round: showSheet
        // replaces those lines.
        std::vector<const stock::CountLine *> changing;
        for (const stock::CountLine &l : m_sheet->lines)
            if (l.differs())
                changing.push_back(&l);
        const QString question = changing.empty()
            ? QStringLiteral("没有数量不同的商品，过账后库存不变。\n确定要过账吗？")
            : QStringLiteral("过账后以下 %1 种商品的库存将改为实盘数量：\n%2\n\n确定要过账吗？").arg(changing.size()).arg(describeLines(changing));
        // Cancel is the default button, so a stray Enter does not post.
        if (ui::MessageBox(this, question, QStringLiteral("等待确认"), ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) != ui::IDOK)
            return;
        std::vector<stock::MovedLine> moved;
        int written = 0;
        const stock::Outcome o = stock::postCount(vm::dm->ADOConnection1, m_sheet->countId, CurrentUser, &moved, &written);
        const QString countId = m_sheet->countId;
        if (o.status == stock::Status::StockMoved) {
            QStringList lines;
            for (const stock::MovedLine &m : moved)
                lines << QStringLiteral("%1 %2：账面 %3 → %4").arg(m.productId, m.productName, figure(m.before), figure(m.now));
            // The sheet is reloaded before the message, so the window already shows the new book
            // figures while the operator reads what changed.
            showSheet(countId);
            ui::MessageBox(this, stock::outcomeText(o) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')), kCaption, ui::MB_ICONWARNING);
            continue; // asked again with the new figures
        }
        if (!o.saved()) {
            ui::MessageBox(this, stock::outcomeText(o, QStringLiteral("盘点单未能过账。")), kCaption, ui::MB_ICONWARNING);
            // A refusal can mean that the stored sheet no longer matches the window, so it is read
            // again.
            showSheet(countId);
            return;
        }
        vm::dm->ADO_storage->Close(); // the cached inventory is read afresh when next used
        showSheet(countId);
        ui::MessageBox(this, QStringLiteral("盘点单已过账，共 %1 笔库存调整。").arg(written), kCaption, ui::MB_ICONINFORMATION);
        return;
    }
}

void StockCountWindow::chooseFile()
{
    QFileDialog files(this, QStringLiteral("导入实盘数量"));
    files.setObjectName(QStringLiteral("importFileDialog"));
    files.setAcceptMode(QFileDialog::AcceptOpen);
    files.setFileMode(QFileDialog::ExistingFile);
    files.setNameFilters({QStringLiteral("盘点文件：商品编号、实盘数量两列 (*.csv *.txt *.xlsx)"), QStringLiteral("CSV 文件 (*.csv *.txt)"),
                          QStringLiteral("Excel 工作簿 (*.xlsx)")});
    // Covers both cancelling and an accepted dialog that names no file.
    if (ui::ShowModal(&files) != QDialog::Accepted || files.selectedFiles().isEmpty())
        return;
    fillFromFile(files.selectedFiles().constFirst());
}

void StockCountWindow::fillFromFile(const QString &path)
{
    if (!m_sheet || m_sheet->posted)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ui::MessageBox(this, QStringLiteral("无法读取文件 %1：%2").arg(path, f.errorString()), kCaption, ui::MB_ICONWARNING);
        return;
    }
    // The reader gets the sheet's product numbers along with the file's contents, so the entries
    // can be checked against this sheet.
    QSet<QString> products;
    for (const stock::CountLine &l : m_sheet->lines)
        products.insert(l.productId);
    const stock::CountFile file = stock::readCountFile(f.readAll(), products);
    // One bad entry stops the whole import. The message gives the full number of errors but lists
    // at most 20 of them.
    if (!file.errors.isEmpty()) {
        ui::MessageBox(this,
                       QStringLiteral("文件中有 %1 处错误，未导入任何数量：\n%2")
                           .arg(file.errors.size())
                           .arg(file.errors.mid(0, 20).join(QLatin1Char('\n'))),
                       kCaption, ui::MB_ICONWARNING);
        return;
    }
    // The entries go in one call, and a refusal is reported as nothing imported, so the window
    // keeps the sheet it has.
    const stock::Outcome o = stock::saveCounted(vm::dm->ADOConnection1, m_sheet->countId, file.entries);
    if (!o.saved()) {
        ui::MessageBox(this, stock::outcomeText(o, QStringLiteral("未导入任何数量。")), kCaption, ui::MB_ICONWARNING);
        return;
    }
    // m_sheet still has the old counts at this point; reading it again brings the imported ones
    // into the grid and the summary.
    showSheet(m_sheet->countId);
    ui::MessageBox(this, QStringLiteral("已导入 %1 种商品的实盘数量。").arg(file.entries.size()), kCaption, ui::MB_ICONINFORMATION);
}

void StockCountWindow::printBlank(bool preview)
{
    if (!m_sheet)
        return;
    // Set before printing so that filterText offers the lines for signatures while the grid holds
    // rows without counts.
    m_blank = true;
    showRows(true);
    m_grid->printRows(preview);
    m_blank = false;
    // Brings the counts back into the grid after m_blank is reset. They were left out of the rows
    // alone; m_sheet kept them throughout.
    showRows();
}

QString StockCountWindow::filterText() const
{
    if (!m_sheet)
        return {};
    QString text = QStringLiteral("盘点单 %1  仓库：%2  开单：%3 %4").arg(m_sheet->countId, m_sheet->depotName, m_sheet->openedAt, m_sheet->openedBy);
    // The blank form comes first, so a posted sheet printed blank gets the signature lines and not
    // its posting details. A draft shown normally has neither.
    if (m_blank)
        text += QStringLiteral("  盘点人：________  复核人：________");
    else if (m_sheet->posted)
        text += QStringLiteral("  过账：%1 %2").arg(m_sheet->postedAt, m_sheet->postedBy);
    return text;
}

} // namespace movements

#include "moc_stockcountwindow.cpp"
