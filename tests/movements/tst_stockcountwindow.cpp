/*
 * Opens a count sheet for one warehouse and takes it through typed counts, posting and filling
 * from a file. openedSheet() seeds the stock and returns the window with the sheet open, and
 * counted() reads the saved lines from the database, so the checks see what was stored and not
 * just what is displayed. Posting brings the stock to the counted figure and records the
 * difference. Within a test the steps build on each other: a later check expects the counts that
 * the step before it left.
 */
#include "movementtesting.h"

#include "publicvar.h"
#include "stockcountwindow.h"

#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <xlsxwriter.h>

// The count window over the real widgets: typed counts saved at once, the
// posting confirmed, asked again when stock moved, a file that fills the
// sheet or changes nothing.
class tst_StockCountWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        fx::addBackendColumn();
        fx::addBackendRows();
    }
    void countAndPostAskingAgainWhenStockMoved();
    void fileFillsTheSheetOrChangesNothing();
};

namespace {

// Gives the saved lines as product=count, such as "1=8;2=-". The dash stands for NULL, a product
// not counted yet, and keeps it apart from a counted zero. The sort makes the text comparable.
QString counted(fx::TestDatabase &db)
{
    QStringList out;
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT ProductID, Counted FROM CountLine ORDER BY ProductID"));
    while (q.next())
        out << QStringLiteral("%1=%2").arg(q.value(0).toString(), q.value(1).isNull() ? QStringLiteral("-") : q.value(1).toString());
    return out.join(QLatin1Char(';'));
}

// The data module and CurrentUser are set before the window is built. The first warehouse in the
// box is opened, so the sheet has product 1 with 10 and product 2 with 4; the 6 in warehouse 2
// stays out. The caller has to delete the window.
movements::StockCountWindow *openedSheet(fx::TestDatabase &db)
{
    mt::seedReferences(db);
    mt::seedInventory(db, QStringLiteral("1/1=10;2/1=4;1/2=6"));
    db.createDm();
    CurrentUser = QStringLiteral("张三");
    auto *w = new movements::StockCountWindow;
    w->show();
    fx::child<QComboBox>(w, "depotBox")->setCurrentIndex(0);
    fx::child<QPushButton>(w, "openButton")->click();
    return w;
}

} // namespace

void tst_StockCountWindow::countAndPostAskingAgainWhenStockMoved()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    fx::ScriptedSeam seam;
    QPointer<movements::StockCountWindow> w = openedSheet(db);
    auto *edit = fx::child<QLineEdit>(w, "countedEdit");
    QVERIFY(edit->isEnabled());
    QCOMPARE(counted(db), QStringLiteral("1=-;2=-"));

    // Saved as typed, the difference shown at once.
    QTest::keyClicks(edit, QStringLiteral("8"));
    QCOMPARE(counted(db), QStringLiteral("1=8;2=-"));
    QVERIFY(fx::child<QLabel>(w, "differenceLabel")->text().contains(QStringLiteral("-2")));
    // The grid's line and the summary follow each key, before Return.
    const QAbstractItemModel *sheet = fx::child<QTableView>(w, "sheetTable")->model();
    // Row 0 is product 1; column 5 holds its count and column 6 the difference, 8 - 10 = -2.
    QCOMPARE(sheet->index(0, 5).data().toString(), QStringLiteral("8"));
    QCOMPARE(sheet->index(0, 6).data().toString(), QStringLiteral("-2"));
    // The key is appended to the 8, making 80, and 80 - 10 = 70.
    QTest::keyClicks(edit, QStringLiteral("0"));
    QCOMPARE(sheet->index(0, 6).data().toString(), QStringLiteral("70"));
    QVERIFY2(fx::child<QLabel>(w, "summaryLabel")->text().contains(QStringLiteral("已盘点 1 种，1 种有差异")),
             qPrintable(fx::child<QLabel>(w, "summaryLabel")->text()));
    // Two backspaces empty the box. That takes the count back; it is not a count of zero, which
    // would show -10.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(sheet->index(0, 6).data().toString(), QString()); // not counted
    QTest::keyClicks(edit, QStringLiteral("8"));
    QTest::keyClick(edit, Qt::Key_Return); // on to the next line
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(counted(db), QStringLiteral("1=8;2=-")); // not a quantity: not saved
    // Removes the rejected x, so that the box holds just the 4 typed next.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("4"));
    // 4 equals the stock of product 2, so this line brings no adjustment when the sheet is posted.
    QCOMPARE(counted(db), QStringLiteral("1=8;2=4"));

    // Another copy's movement after the sheet was opened.
    db.exec(QStringLiteral("UPDATE Storage SET Quantity = 7 WHERE ProductID = 1 AND DepotID = 1"));
    // Scripted before the click, which runs the whole exchange. Four boxes are expected: the
    // question, the notice that stock has moved, the question with new figures and the result.
    seam.answers = {ui::IDOK, ui::IDOK};
    fx::child<QPushButton>(w, "postButton")->click();
    const QStringList texts = seam.texts();
    QCOMPARE(texts.size(), 4);
    // 8 counted against 10 in the books is a shortage of 2; after the stock falls to 7, the same
    // count is a surplus of 1.
    QVERIFY2(texts[0].contains(QStringLiteral("账面 10，实盘 8，盘亏 2")), qPrintable(texts[0]));
    QVERIFY2(texts[1].contains(QStringLiteral("账面 10 → 7")), qPrintable(texts[1]));
    // Asked again with the new figures, and posted against them.
    QVERIFY2(texts[2].contains(QStringLiteral("账面 7，实盘 8，盘盈 1")), qPrintable(texts[2]));
    QVERIFY2(texts[3].contains(QStringLiteral("共 1 笔")), qPrintable(texts[3]));
    // The adjustment is 8 - 7 = 1, taken against the moved stock and not against the 10 the sheet
    // was opened with.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Quantity FROM Adjustment")).toDouble(), 1.0);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=8;1/2=6;2/1=4"));
    // A posted sheet takes no more counts and cannot be posted again.
    QVERIFY(!fx::child<QPushButton>(w, "postButton")->isEnabled());
    QVERIFY(!edit->isEnabled());
    QVERIFY(fx::child<QLabel>(w, "summaryLabel")->text().contains(QStringLiteral("过账")));

    // Cancel posts nothing.
    delete w;
    // The first sheet is posted, so opening the warehouse again starts a new one.
    w = new movements::StockCountWindow;
    fx::child<QComboBox>(w, "depotBox")->setCurrentIndex(0);
    fx::child<QPushButton>(w, "openButton")->click();
    QTest::keyClicks(fx::child<QLineEdit>(w, "countedEdit"), QStringLiteral("3"));
    // Forgets the four boxes of the first posting, so that the size check counts this question
    // alone.
    seam.clear();
    seam.answers = {ui::IDCANCEL};
    fx::child<QPushButton>(w, "postButton")->click();
    QCOMPARE(seam.boxes.size(), 1);
    // The one adjustment is that of the first posting, and stock stays at 8 although 3 was
    // counted.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Adjustment")).toInt(), 1);
    QCOMPARE(mt::inventory(db), QStringLiteral("1/1=8;1/2=6;2/1=4"));
    // A QPointer does not own its window, so it is deleted by hand.
    delete w;
}

void tst_StockCountWindow::fileFillsTheSheetOrChangesNothing()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    fx::ScriptedSeam seam;
    // Declared after db, so the window is destroyed before the database.
    std::unique_ptr<movements::StockCountWindow> w(openedSheet(db));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    // Replaces the whole file. It is closed when f goes out of scope, so the text is on disk
    // before fillFromFile() reads it.
    auto write = [&](const char *text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("\xEF\xBB\xBF商品编号,实盘数量\r\n1,9\r\n9,1\r\n2,abc\r\n");
    w->fillFromFile(path);
    QVERIFY2(seam.last().text.contains(QStringLiteral("第 3 行")) && seam.last().text.contains(QStringLiteral("第 4 行"))
                 && !seam.last().text.contains(QStringLiteral("第 2 行")),
             qPrintable(seam.last().text));
    // The good line is not taken over either: a file is applied whole or not at all.
    QCOMPARE(counted(db), QStringLiteral("1=-;2=-"));

    // Semicolons, bare line feeds, a blank line, a quoted number and no heading must work as well.
    // The quoted 0 is saved as a count of zero.
    write("1;9\n\n2;\"0\"\n");
    w->fillFromFile(path);
    QVERIFY2(seam.last().text.contains(QStringLiteral("2 种")), qPrintable(seam.last().text));
    QCOMPARE(counted(db), QStringLiteral("1=9;2=0"));

    // A workbook as a table program saves it: the first sheet, rows named as it numbers them.
    const QString xlsx = dir.filePath(QStringLiteral("scan.xlsx"));
    // The library counts rows from 0. Index 1 is left empty, so the data stand in rows 3 and 4 as
    // a table program numbers them. Product 1 is written as a number and product 2 as text, and
    // both must be recognised.
    auto sheet = [&](double second) {
        lxw_workbook *book = workbook_new(xlsx.toLocal8Bit().constData());
        lxw_worksheet *s = workbook_add_worksheet(book, nullptr);
        worksheet_write_string(s, 0, 0, "商品编号", nullptr);
        worksheet_write_string(s, 0, 1, "实盘数量", nullptr);
        worksheet_write_number(s, 2, 0, 1, nullptr);
        worksheet_write_number(s, 2, 1, 12, nullptr);
        worksheet_write_string(s, 3, 0, "2", nullptr);
        worksheet_write_number(s, 3, 1, second, nullptr);
        // Closing is what writes the file, so it must happen before the window reads it.
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);
    };
    // The negative count sits at index 3 and must be reported as row 4, so the empty row is
    // counted too. Product 1 keeps its 9.
    sheet(-1);
    w->fillFromFile(xlsx);
    QVERIFY2(seam.last().text.contains(QStringLiteral("第 4 行：实盘数量不能小于零")), qPrintable(seam.last().text));
    QCOMPARE(counted(db), QStringLiteral("1=9;2=0"));
    // Fractions are accepted, and the new counts replace the earlier 9 and 0.
    sheet(3.5);
    w->fillFromFile(xlsx);
    QVERIFY2(seam.last().text.contains(QStringLiteral("2 种")), qPrintable(seam.last().text));
    QCOMPARE(counted(db), QStringLiteral("1=12;2=3.5"));

    // A damaged workbook is refused with the reason, and changes nothing.
    QFile f(xlsx);
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    // A workbook is a ZIP archive with its directory at the end, so cutting off 30 bytes makes it
    // unreadable.
    QVERIFY(f.resize(f.size() - 30));
    f.close();
    w->fillFromFile(xlsx);
    QVERIFY2(seam.last().text.contains(QStringLiteral("已损坏")), qPrintable(seam.last().text));
    QCOMPARE(counted(db), QStringLiteral("1=12;2=3.5"));
}

QTEST_MAIN(tst_StockCountWindow)
#include "tst_stockcountwindow.moc"
