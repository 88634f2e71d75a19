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
};

namespace {

// The text of each page of a PDF, through poppler's pdftotext.
QStringList pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // The PDF maps a glyph back to the first character the font draws with it,
    // at times a radical (⼊ for 入, ⻚ for 页): read those as the characters.
    const QString raw = QString::fromUtf8(p.readAllStandardOutput());
    QString text;
    for (const QChar c : raw) {
        if (c.unicode() >= 0x2F00 && c.unicode() <= 0x2FDF) // Kangxi radicals
            text += QString(c).normalized(QString::NormalizationForm_KC);
        else
            text += c.unicode() == 0x2EDA ? QChar(0x9875) : c;
    }
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

void toPdf(QPrinter &printer, const QString &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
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
    gp.chooseOrientation(&printer);
    const int pages = gp.pageCount(&printer);
    QVERIFY2(pages >= 5 && pages <= 20, qPrintable(QString::number(pages)));
    QList<int> seen;
    QVERIFY(gp.print(&printer, [&](int page, int) { seen << page; return true; }));
    QCOMPARE(seen.size(), pages + 1);
    // Fonts are embedded as subsets: a list of this length stays small.
    QVERIFY2(QFileInfo(path).size() < 1024 * 1024, qPrintable(QString::number(QFileInfo(path).size())));

    const QStringList text = pdfPages(path);
    QCOMPARE(text.size(), pages);
    int rows = 0;
    for (int i = 0; i < pages; ++i) {
        const QString &page = text.at(i);
        QVERIFY2(QString(page).remove(QLatin1Char(' ')).contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(pages)),
                 qPrintable(page.right(200)));
        QVERIFY(page.contains(QStringLiteral("商品入库")));
        QVERIFY(page.contains(QStringLiteral("2024-05-06 07:08")));
        QVERIFY(page.contains(QStringLiteral("张三")));
        QVERIFY(page.contains(QStringLiteral("商品名称 like %面积%")));
        QVERIFY(page.contains(QStringLiteral("供货商名称"))); // the column headers on every page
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
    toPdf(printer, QStringLiteral("unused.pdf"));
    const ui::DatasetTable narrow(*f.grid.datasetModel());
    ui::GridPrinter(narrow, {}).chooseOrientation(&printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);

    QList<ui::GridColumn> many;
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
    QVERIFY(!gp.print(&printer, [&](int page, int) { ++calls; return page < 2; }));
    QCOMPARE(calls, 3);
}

QTEST_MAIN(tst_GridPrint)
#include "tst_gridprint.moc"
