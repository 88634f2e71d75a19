/*
 * Prints tables to PDF through QPrinter and reads the files back with poppler's pdftotext and
 * pdffonts, which must be installed for the two tests of the printed content. The other two tests
 * need only the printer: one looks at the page orientation chosen for few and for many columns,
 * one at how printing stops when the progress callback says no. All four set up the printer with
 * the same helper, so paper and margins, on which line and page breaks depend, do not differ
 * between them.
 */
#include "fixture.h"
#include "gridtesting.h"

#include "gridprint.h"
#include "tablesource.h"

#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

class tst_GridPrint : public QObject {
    Q_OBJECT
private slots:
    void pdfHoldsHeadingsPagesAndEveryCharacter();
    void orientationFollowsTheColumns();
    void stopsWhenCancelled();
    void pdfTextIsTheGridsText();
};

namespace {

// The text of each page of a PDF, through poppler's pdftotext.
QStringList pdfPages(const QString &path)
{
    QProcess p;
    // With -layout the cells of one table row stay on one line of text, which the line by line
    // comparison needs; the "-" sends the text to standard output instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A tool that does not start, hangs for a minute or reports an error gives an empty list, and
    // the page count compared by both callers then fails.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so two pages come as "a\fb\f" and split into
    // three pieces. The empty last piece is dropped, or the count would be one too high.
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Margins of 12 mm on A4 leave 186 by 273 mm to print on in portrait. Changing them moves the page
// breaks and can change the orientation that is chosen.
void toPdf(QPrinter &printer, const QString &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

// A few rows typed out, as a window's computed rows are.
class FixedTable : public ui::TableSource {
public:
    // Headers and kinds must be equally long and each row must have a cell for each header,
    // because the accessors below index with at() and do no checks of their own.
    FixedTable(QStringList headers, QList<vm::FieldKind> kinds, QList<QStringList> rows)
        : m_headers(std::move(headers)), m_kinds(std::move(kinds)), m_rows(std::move(rows)) {}
    int rowCount() const override { return int(m_rows.size()); }
    int columnCount() const override { return int(m_headers.size()); }
    QString header(int c) const override { return m_headers.at(c); }
    vm::FieldKind kind(int c) const override { return m_kinds.at(c); }
    QVariant value(int r, int c) const override { return m_rows.at(r).at(c); }
    QString text(int r, int c) const override { return m_rows.at(r).at(c); }

private:
    QStringList m_headers;
    QList<vm::FieldKind> m_kinds;
    QList<QStringList> m_rows;
};

// The exit code is not looked at: without output the caller's search for the font name fails, and
// the empty text is shown as the reason.
QString pdfFonts(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

void tst_GridPrint::pdfHoldsHeadingsPagesAndEveryCharacter()
{
    gt::ReceiptsGrid f(400);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, path);
    const ui::DatasetTable table(*f.grid.datasetModel());
    const ui::GridPrinter gp(table, {QStringLiteral("商品入库"), QStringLiteral("商品名称 like %面积%"), QStringLiteral("张三"),
                                     QDateTime(QDate(2024, 5, 6), QTime(7, 8))});
    // The orientation comes before the page count, since it decides how many rows fit on a page;
    // print() must then meet the same layout for the counts to agree.
    gp.chooseOrientation(&printer);
    const int pages = gp.pageCount(&printer);
    QVERIFY2(pages >= 5 && pages <= 20, qPrintable(QString::number(pages)));
    QList<int> seen;
    QVERIFY(gp.print(&printer, [&](int page, int) { seen << page; return true; }));
    // The callback runs once more than there are pages: a list of 8 pages makes 9 calls.
    QCOMPARE(seen.size(), pages + 1);
    // Fonts are embedded as subsets: a list of this length stays small.
    QVERIFY2(QFileInfo(path).size() < 1024 * 1024, qPrintable(QString::number(QFileInfo(path).size())));

    const QStringList text = pdfPages(path);
    QCOMPARE(text.size(), pages);
    int rows = 0;
    for (int i = 0; i < pages; ++i) {
        const QString &page = text.at(i);
        // Spaces are taken out first because the layout mode may put some between the pieces of
        // the footer. For the first of 8 pages the text looked for is "第1页/共8页".
        QVERIFY2(QString(page).remove(QLatin1Char(' ')).contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(pages)),
                 qPrintable(page.right(200)));
        QVERIFY(page.contains(QStringLiteral("商品入库")));
        QVERIFY(page.contains(QStringLiteral("2024-05-06 07:08")));
        QVERIFY(page.contains(QStringLiteral("张三")));
        QVERIFY(page.contains(QStringLiteral("商品名称 like %面积%")));
        QVERIFY(page.contains(QStringLiteral("供货商名称"))); // the column headers on every page
        // The two words are counted over all pages together, so a row lost or printed twice at a
        // page break shifts the total checked below.
        rows += int(page.count(QStringLiteral("批量"))) + int(page.count(QStringLiteral("北京商行")));
    }
    // Every row once, none split; the symbols of the names come out whole.
    QCOMPARE(rows, 401);
    QVERIFY(text.first().contains(QStringLiteral("面积 m² 与 µg")));
}

void tst_GridPrint::orientationFollowsTheColumns()
{
    gt::ReceiptsGrid f;
    QPrinter printer(QPrinter::HighResolution);
    // Nothing is printed here, only the layout of the printer is read, so the file name just
    // completes the setup.
    toPdf(printer, QStringLiteral("unused.pdf"));
    const ui::DatasetTable narrow(*f.grid.datasetModel());
    ui::GridPrinter(narrow, {}).chooseOrientation(&printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);

    QList<ui::GridColumn> many;
    // Four rounds of five fields make 20 columns with long headings, too wide for portrait. The
    // printer still stands at portrait from the check above, so the second choice has to turn it.
    for (int i = 0; i < 4; ++i)
        for (const char *field : {"ProviderName", "ProductName", "Quantity", "Payment", "StockDate"})
            many << ui::GridColumn{QString::fromLatin1(field), QStringLiteral("一个很长的列标题%1").arg(i)};
    f.grid.setColumns(many);
    const ui::DatasetTable wide(*f.grid.datasetModel());
    ui::GridPrinter(wide, {}).chooseOrientation(&printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

void tst_GridPrint::stopsWhenCancelled()
{
    gt::ReceiptsGrid f(400);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, dir.filePath(QStringLiteral("list.pdf")));
    const ui::DatasetTable table(*f.grid.datasetModel());
    const ui::GridPrinter gp(table, {QStringLiteral("商品入库"), {}, {}, QDateTime::currentDateTime()});
    int calls = 0;
    // The callback agrees to pages 0 and 1 and refuses page 2. That is the third call, and no
    // further one may follow; print() reports the stop by returning false.
    QVERIFY(!gp.print(&printer, [&](int page, int) { ++calls; return page < 2; }));
    QCOMPARE(calls, 3);
}

// Every line of a printed list reads back from the PDF exactly as the grid
// shows it: the ideographs whose glyphs the font shares with radicals (日 入
// 一 大 页), digits beside letters, full-width signs; the fonts embedded as
// tagged subsets.
void tst_GridPrint::pdfTextIsTheGridsText()
{
    const FixedTable table({QStringLiteral("编号"), QStringLiteral("商品名称"), QStringLiteral("商品规格"), QStringLiteral("商品数量")},
                           {vm::FieldKind::Key, vm::FieldKind::Text, vm::FieldKind::Text, vm::FieldKind::Number},
                           {{QStringLiteral("1"), QStringLiteral("日入一大页"), QStringLiteral("0.5mm"), QStringLiteral("12")},
                            {QStringLiteral("2"), QStringLiteral("A4 70g复印纸"), QStringLiteral("500张/包（白）"), QStringLiteral("3.5")},
                            {QStringLiteral("3"), QStringLiteral("面积 m² 与 µg"), QStringLiteral("Φ8×20"), QStringLiteral("-7")}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    toPdf(printer, path);
    const ui::GridPrinter gp(table, {QStringLiteral("入库日报"), {}, QStringLiteral("大山"), QDateTime(QDate(2026, 1, 2), QTime(3, 4))});
    QVERIFY(gp.print(&printer));

    const QStringList pages = pdfPages(path);
    QCOMPARE(pages.size(), 1);
    QStringList lines;
    // Blank lines are dropped and simplified() shrinks the padding between columns to one space,
    // so a row can be compared with its cells joined by single spaces.
    for (const QString &line : pages.first().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    // value() gives an empty string for a line that is not there, so a short page fails the
    // comparison instead of stopping on a bad index.
    QCOMPARE(lines.value(0), QStringLiteral("入库日报"));
    QCOMPARE(lines.value(1), QStringLiteral("打印日期：2026-01-02 03:04 操作员：大山 共 3 条记录"));
    QCOMPARE(lines.value(2), QStringLiteral("编号 商品名称 商品规格 商品数量"));
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.text(r, c);
        QCOMPARE(lines.value(3 + r), cells.join(QLatin1Char(' ')));
    }
    QCOMPARE(QString(lines.value(6)).remove(QLatin1Char(' ')), QStringLiteral("第1页/共1页"));

    const QString fonts = pdfFonts(path);
    QVERIFY2(fonts.contains(QStringLiteral("NotoSansCJKsc-Regular")), qPrintable(fonts));
    // The first two lines of pdffonts are its column titles and a row of dashes; the fonts start
    // at the third.
    for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2)) {
        if (line.trimmed().isEmpty())
            continue;
        // name: a six-letter tag and "+"; then "emb sub uni": yes yes yes
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+\\S+ .* yes\\s+yes\\s+yes\\s")).match(line).hasMatch(), qPrintable(line));
    }
}

QTEST_MAIN(tst_GridPrint)
#include "tst_gridprint.moc"
