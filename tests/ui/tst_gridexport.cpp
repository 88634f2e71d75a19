/*
 * Exports a sorted grid of receipts to CSV and to a workbook, reads the file back through Python
 * and compares it with what the grid shows. ReceiptsGrid sorts before the export, so rows are
 * addressed by amount, largest first, with the header as row 0. Further tests pin the writing of a
 * single CSV field, what is on disk after a cancelled or failed export, the proposed file name and
 * the notice that follows an export.
 */
#include "fixture.h"
#include "gridtesting.h"

#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "tablesource.h"
#include "textrules.h"

#include <QDir>
#include <QLabel>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace vm;

class tst_GridExport : public QObject {
    Q_OBJECT
private slots:
    void csvFields_data();
    void csvFields();
    void csvReadsBackAsTheGridShowsIt();
    void xlsxCellTypes();
    void cancelAndFailureLeaveNoFile_data();
    void cancelAndFailureLeaveNoFile();
    void proposedFileName();
    void noticeSaysWhereTheFileWent();
};

using gt::readBack;

void tst_GridExport::csvFields_data()
{
    QTest::addColumn<QString>("text");
    // Decides whether a leading sign is dangerous: the text -2+3 gets an apostrophe so that a
    // spreadsheet does not run it, while the number -1.5 is written unchanged.
    QTest::addColumn<bool>("isText");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain Chinese") << QStringLiteral("苹果") << true << QStringLiteral("苹果");
    QTest::newRow("comma") << QStringLiteral("a,b") << true << QStringLiteral("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << true << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << QStringLiteral("a\nb") << true << QStringLiteral("\"a\nb\"");
    QTest::newRow("formula =") << QStringLiteral("=1+2") << true << QStringLiteral("'=1+2");
    QTest::newRow("formula +") << QStringLiteral("+86") << true << QStringLiteral("'+86");
    QTest::newRow("formula -") << QStringLiteral("-2+3") << true << QStringLiteral("'-2+3");
    QTest::newRow("formula @") << QStringLiteral("@SUM(A1)") << true << QStringLiteral("'@SUM(A1)");
    QTest::newRow("leading tab") << QStringLiteral("\t=1") << true << QStringLiteral("'\t=1");
    // The apostrophe goes in first and the quotes go round the result, so it stands inside them. A
    // carriage return needs quotes; the tab in the row above does not.
    QTest::newRow("leading carriage return") << QStringLiteral("\r=1") << true << QStringLiteral("\"'\r=1\"");
    QTest::newRow("formula with comma is quoted too") << QStringLiteral("=A1,B1") << true << QStringLiteral("\"'=A1,B1\"");
    QTest::newRow("negative number stays a number") << QStringLiteral("-1.5") << false << QStringLiteral("-1.5");
    QTest::newRow("empty") << QString() << true << QString();
}

void tst_GridExport::csvFields()
{
    QFETCH(QString, text);
    QFETCH(bool, isText);
    QFETCH(QString, written);
    QCOMPARE(ui::csvField(text, isText), written);
}

void tst_GridExport::csvReadsBackAsTheGridShowsIt()
{
    gt::ReceiptsGrid f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("入库.csv"));
    // The exporter works from the grid's model rather than the dataset, so it meets the rows in
    // the sorted order that shown() reports.
    const ui::ExportOutcome out = ui::exportCsv(ui::DatasetTable(*f.grid.datasetModel()), path);
    QCOMPARE(out.status, ui::ExportOutcome::Written);
    const QJsonObject back = readBack(QStringLiteral("csv"), path);
    // readBack returns an empty object when Python fails, so this check also stops the test before
    // it compares nothing. Spreadsheets use the byte order mark to recognise UTF-8.
    QVERIFY(back.value(QStringLiteral("bom")).toBool());
    const QJsonArray rows = back.value(QStringLiteral("rows")).toArray();
    const QList<QStringList> shown = f.shown();
    QCOMPARE(rows.size(), shown.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray row = rows.at(r).toArray();
        QCOMPARE(row.size(), shown.at(r).size());
        for (int c = 0; c < row.size(); ++c) {
            // Starts from the shown text and applies the two differences a CSV may have. In the
            // last row the provider -负号 becomes '-负号, but the quantity -3 in column 3 is a number
            // and gets no apostrophe.
            QString expected = shown.at(r).at(c);
            // Texts a spreadsheet would run keep their apostrophe.
            if (r > 0 && (c == 1 || c == 2) && !expected.isEmpty() && QStringLiteral("=+-@").contains(expected.at(0)))
                expected.prepend(QLatin1Char('\''));
            // Dates in the ISO form, which spreadsheets read as dates in any locale.
            if (r > 0 && c == 5 && !expected.isEmpty())
                expected = QDate::fromString(expected, vm::shortDateFormat()).toString(QStringLiteral("yyyy-MM-dd"));
            QCOMPARE(row.at(c).toString(), expected);
        }
    }
    // In the order shown: the largest amount first.
    QCOMPARE(rows.at(1).toArray().at(2).toString(), QStringLiteral("面积 m² 与 µg"));
    QCOMPARE(rows.at(1).toArray().at(5).toString(), QStringLiteral("2023-12-31"));
}

void tst_GridExport::xlsxCellTypes()
{
    gt::ReceiptsGrid f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("入库.xlsx"));
    const ui::ExportOutcome out = ui::exportXlsx(ui::DatasetTable(*f.grid.datasetModel()), path);
    QCOMPARE(out.status, ui::ExportOutcome::Written);
    // Hidden files are listed too, so a temporary file left beside the workbook would show up
    // here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("入库.xlsx")});
    const QJsonObject back = readBack(QStringLiteral("xlsx"), path);
    QCOMPARE(back.value(QStringLiteral("frozen")).toString(), QStringLiteral("1:frozen"));
    const QJsonArray rows = back.value(QStringLiteral("rows")).toArray();
    // The header and four receipts, with amounts 1234567.5, 99, 1.25 and 0 in rows 1 to 4.
    QCOMPARE(rows.size(), 5);
    const auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toObject(); };
    const QList<QStringList> shown = f.shown();
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(cell(0, c).value(QStringLiteral("v")).toString(), shown.at(0).at(c));
        QVERIFY(cell(0, c).value(QStringLiteral("bold")).toBool());
    }
    // Row 1 is the largest amount: 北京商行.
    QCOMPARE(cell(1, 1).value(QStringLiteral("v")).toString(), QStringLiteral("北京商行"));
    QVERIFY(!cell(1, 1).value(QStringLiteral("bold")).toBool());
    for (int c : {0, 3, 4}) { // key, quantity, amount: numbers
        QCOMPARE(cell(1, c).value(QStringLiteral("t")).toString(), QStringLiteral("n"));
    }
    // Compared as a number, since 1000000 and 1e6 are equally good ways to write the value in the
    // XML.
    QCOMPARE(cell(1, 3).value(QStringLiteral("v")).toString().toDouble(), 1e6);
    QCOMPARE(cell(1, 4).value(QStringLiteral("v")).toString().toDouble(), 1234567.5);
    QCOMPARE(cell(2, 3).value(QStringLiteral("v")).toString().toDouble(), 0.1);
    // Dates: day numbers with a date format (2023-12-31 is day 45291).
    QCOMPARE(cell(1, 5).value(QStringLiteral("t")).toString(), QStringLiteral("n"));
    QCOMPARE(cell(1, 5).value(QStringLiteral("v")).toString().toDouble(), 45291.0);
    // A plain number 45291 would pass the two checks above; only the format makes it show as a
    // date.
    QVERIFY(cell(1, 5).value(QStringLiteral("fmt")).toString().contains(QLatin1Char('y')));
    // Texts stay texts, a formula-like one included; no cell holds a formula.
    const QJsonObject formulaText = cell(3, 2);
    // Unlike in the CSV, no apostrophe is added, because the cell's type already marks the value
    // as text.
    QVERIFY(formulaText.value(QStringLiteral("t")).toString() != QStringLiteral("n"));
    QCOMPARE(formulaText.value(QStringLiteral("v")).toString(), QStringLiteral("=HYPERLINK(\"x\")"));
    for (const auto &row : rows)
        for (const auto &c : row.toArray())
            QVERIFY(!c.toObject().value(QStringLiteral("formula")).toBool());
    QCOMPARE(cell(1, 2).value(QStringLiteral("v")).toString(), QStringLiteral("面积 m² 与 µg"));
    QCOMPARE(cell(2, 2).value(QStringLiteral("v")).toString(), QStringLiteral("+86 电话"));
    QVERIFY(cell(2, 2).value(QStringLiteral("t")).toString() != QStringLiteral("n"));
    // The row without a date has no date cell.
    QVERIFY(rows.at(4).toArray().size() < 6 || rows.at(4).toArray().at(5).isNull());
}

void tst_GridExport::cancelAndFailureLeaveNoFile_data()
{
    QTest::addColumn<bool>("xlsx");
    QTest::addColumn<bool>("cancel"); // else the folder is missing
    QTest::newRow("csv cancelled") << false << true;
    QTest::newRow("xlsx cancelled") << true << true;
    QTest::newRow("csv into a missing folder") << false << false;
    QTest::newRow("xlsx into a missing folder") << true << false;
}

void tst_GridExport::cancelAndFailureLeaveNoFile()
{
    QFETCH(bool, xlsx);
    QFETCH(bool, cancel);
    gt::ReceiptsGrid f(2000);
    QTemporaryDir dir;
    const QString name = xlsx ? QStringLiteral("list.xlsx") : QStringLiteral("list.csv");
    const QString path = cancel ? dir.filePath(name) : dir.filePath(QStringLiteral("missing/") + name);
    if (cancel) { // an earlier export stays as it was
        // This object goes out of scope with the block, which closes the file and writes its
        // content out before the export begins.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier");
    }
    int calls = 0;
    const ui::ExportProgress progress = [&](qint64 done, qint64 total) {
        ++calls;
        // The check macros return without a value on failure, which a callback returning bool
        // cannot do, so they sit in a lambda of their own. A failure is still recorded, and the
        // callback goes on to its answer.
        [&] { QCOMPARE(total, qint64(2004)); QVERIFY(done <= total); }();
        return !cancel || done < 1000;
    };
    const ui::ExportOutcome out = xlsx ? ui::exportXlsx(ui::DatasetTable(*f.grid.datasetModel()), path, progress)
                                       : ui::exportCsv(ui::DatasetTable(*f.grid.datasetModel()), path, progress);
    QCOMPARE(out.status, cancel ? ui::ExportOutcome::Cancelled : ui::ExportOutcome::Failed);
    if (cancel) {
        // The first report is below 1000 and lets the export go on; the second has reached 1000
        // and stops it. A third call would mean the answer was ignored.
        QCOMPARE(calls, 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier"));
    } else {
        QVERIFY(out.error.contains(QStringLiteral("missing")));
        QVERIFY(!QFile::exists(path));
    }
}

void tst_GridExport::proposedFileName()
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(ui::exportFileName(QStringLiteral("商品入库"), QStringLiteral("xlsx")), QStringLiteral("商品入库-") + today + QStringLiteral(".xlsx"));
    // The slash and the colon each become an underscore; a slash left in the name would be read as
    // a folder.
    QCOMPARE(ui::exportFileName(QStringLiteral("a/b:c"), QStringLiteral("csv")), QStringLiteral("a_b_c-") + today + QStringLiteral(".csv"));
}

void tst_GridExport::noticeSaysWhereTheFileWent()
{
    QWidget area;
    area.resize(600, 300);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("入库.xlsx"));
    auto *notice = qobject_cast<QLabel *>(ui::showExportNotice(&area, path));
    QVERIFY(notice);
    QVERIFY2(notice->text().contains(QDir::toNativeSeparators(path)), qPrintable(notice->text()));
    // The link leads to the folder that holds the file, not to the file itself.
    QVERIFY2(notice->text().contains(QStringLiteral("href=\"%1\"").arg(QUrl::fromLocalFile(dir.path()).toString())), qPrintable(notice->text()));
    // bottom() is the last pixel row inside the label, so 299 in an area 300 high.
    QCOMPARE(notice->geometry().bottom(), area.height() - 1);
    // The next export's notice takes its place.
    ui::showExportNotice(&area, path);
    // An old notice only waiting for deletion would still be a child of the area and be counted,
    // so it must be gone at once.
    QCOMPARE(area.findChildren<QLabel *>(QStringLiteral("ExportNotice")).size(), 1);
}

QTEST_MAIN(tst_GridExport)
#include "tst_gridexport.moc"
