#include "fixture.h"

#include "c_shortproduct.h"
#include "gridexport.h"
#include "gridprint.h"
#include "msgseam.h"
#include "outputmodule.h"
#include "tablesource.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

// Printing, XLSX and charts come from a module loaded on first use: when it
// cannot be loaded the operator is told which file and why, and nothing
// else happens; once it is there it loads.
class tst_OutputModule : public QObject {
    Q_OBJECT
private slots:
    void withoutTheModuleEachCommandSaysSo_data();
    void withoutTheModuleEachCommandSaysSo();
    void loadsOnceThere();
};

namespace {

class TwoRows : public ui::TableSource {
public:
    int rowCount() const override { return 2; }
    int columnCount() const override { return 2; }
    QString header(int c) const override { return c ? QStringLiteral("数量") : QStringLiteral("名称"); }
    vm::FieldKind kind(int c) const override { return c ? vm::FieldKind::Number : vm::FieldKind::Text; }
    QVariant value(int row, int c) const override { return c ? QVariant(row + 1.5) : QVariant(text(row, 0)); }
    QString text(int row, int c) const override { return c ? QString::number(row + 1.5) : row ? QStringLiteral("乙") : QStringLiteral("甲"); }
};

} // namespace

void tst_OutputModule::withoutTheModuleEachCommandSaysSo_data()
{
    QTest::addColumn<QString>("module");  // VELMORA_OUTPUT_MODULE; %1 the test's folder
    QTest::addColumn<QString>("said");    // how the message begins
    QTest::newRow("missing") << QStringLiteral("%1/none/velmora-output.so") << QStringLiteral("无法载入打印、导出和图表模块“");
    QTest::newRow("not-a-library") << QStringLiteral("%1/velmora-output.so") << QStringLiteral("无法载入打印、导出和图表模块“");
    // A library, but not the module: no entry.
    QTest::newRow("another-library") << QStringLiteral("libm.so.6") << QStringLiteral("打印、导出和图表模块“");
}

void tst_OutputModule::withoutTheModuleEachCommandSaysSo()
{
    QFETCH(QString, module);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("velmora-output.so")));
    QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("not a library\n") > 0);
    junk.close();
    module = module.arg(dir.path());
    qputenv("VELMORA_OUTPUT_MODULE", module.toLocal8Bit());
    const auto saysWhich = [&](const QString &text) {
        QVERIFY2(text.startsWith(said) && text.contains(module) && text.endsWith(QStringLiteral("请重新安装 Velmora。")), qPrintable(text));
    };

    // XLSX: a failed export, no file.
    const TwoRows rows;
    const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
    const ui::ExportOutcome out = ui::exportXlsx(rows, xlsx);
    QCOMPARE(out.status, ui::ExportOutcome::Failed);
    saysWhich(out.error);
    QVERIFY(!QFileInfo::exists(xlsx));
    // CSV needs no module.
    QCOMPARE(ui::exportCsv(rows, dir.filePath(QStringLiteral("list.csv"))).status, ui::ExportOutcome::Written);

    // 打印…: the error box, and no print dialog.
    fx::ScriptedSeam seam;
    int dialogs = 0;
    seam.modal << [&](QDialog *) { ++dialogs; return int(QDialog::Rejected); };
    QVERIFY(!ui::guarded(nullptr, [&] { ui::printWithDialogs(nullptr, rows, {QStringLiteral("列表"), {}, {}, {}}, false); }));
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().error);
    saysWhich(seam.last().text);
    QCOMPARE(dialogs, 0);
}

void tst_OutputModule::loadsOnceThere()
{
    // The report's 图表… first, with the module missing: the box and no window.
    qputenv("VELMORA_OUTPUT_MODULE", "/nonexistent/velmora-output.so");
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Min_s, Max_s) VALUES (1, '苹果', 10, 100)"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Quantity) VALUES (1, '库', 1, '苹果', 3)"));
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_shortproduct w;
    w.FormShow();
    QAction *chart = nullptr;
    for (QAction *a : fx::child<QListWidget>(&w, "ListBox1")->actions())
        if (a->objectName() == QLatin1String("ReportChart"))
            chart = a;
    QVERIFY(chart);
    chart->trigger();
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().error && seam.last().text.contains(QStringLiteral("/nonexistent/velmora-output.so")));
    QVERIFY(!w.findChild<QDialog *>(QStringLiteral("StockChartWindow")));

    // The module where the build put it: the same commands work.
    qunsetenv("VELMORA_OUTPUT_MODULE");
    chart->trigger();
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(w.findChild<QDialog *>(QStringLiteral("StockChartWindow")));
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
    QCOMPARE(ui::exportXlsx(TwoRows(), xlsx).status, ui::ExportOutcome::Written);
    QVERIFY(QFileInfo(xlsx).size() > 0);
    w.FormClose();
}

QTEST_MAIN(tst_OutputModule)
#include "tst_outputmodule.moc"
