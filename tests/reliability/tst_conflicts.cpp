#include "reliability.h"

#include "c_customer.h"
#include "c_sell.h"
#include "c_stock.h"
#include "dataerror.h"
#include "datam.h"
#include "movementtesting.h"
#include "transferwindow.h"

// Two copies of the program change the same record, each through its own
// window in its own process. The later save is refused with a message that
// says so, the earlier change stays, and what the later operator typed is
// still there to correct; changes to different columns both stay.
class tst_Conflicts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void customerChangedByTwoCopies_data();
    void customerChangedByTwoCopies();
    void movementChangedByTwoCopies_data();
    void movementChangedByTwoCopies();
    void cleanupTestCase() { rel::report(QStringLiteral("conflicting edits"), m_tally); }

private:
    void count(bool held, bool refused = false) { m_tally.count(held, refused); }
    rel::Tally m_tally;
};

namespace {

QDialog *listOf(const QString &table)
{
    if (table == QLatin1String("Stock"))
        return new Tcfrm_stock();
    if (table == QLatin1String("Sell"))
        return new Tcfrm_sell();
    return new movements::TransferWindow();
}

vm::Dataset *datasetOf(const QString &table)
{
    return table == QLatin1String("Stock") ? vm::dm->ADO_stock : table == QLatin1String("Sell") ? vm::dm->ADO_sell : vm::dm->ADO_transfer;
}

const QString kOvertaken = QStringLiteral("记录已被其他用户修改或删除，未能保存。请关闭窗口后重新打开。");

// The other copy: "customer <db> <key> <box> <text>" types into the customer
// window's box and saves ("delete" for the box deletes the customer);
// "movement <db> Stock|Sell|Transfer <key> <box> <text>" edits a record
// through its list and editor. Exits 0 when the window reported success.
int otherCopy(const QStringList &a)
{
    try {
        vm::Tdm data(rel::settingFrom(a.value(1)));
        vm::dm = &data;
        fx::ScriptedSeam seam;
        bool ok = false;
        if (a.value(0) == QLatin1String("customer")) {
            QPointer<Tcfrm_customer> w = new Tcfrm_customer();
            if (data.ADO_customer->Locate(QStringLiteral("CustomerID"), a.value(2))) {
                if (a.value(3) == QLatin1String("delete")) {
                    fx::child<QToolButton>(w, "TButton3")->click();
                } else {
                    fx::child<QToolButton>(w, "TButton2")->click();
                    rel::typeText(fx::child<QWidget>(w, qPrintable(a.value(3))), a.value(4));
                    fx::child<QToolButton>(w, "TButton5")->click();
                }
                ok = seam.boxes.size() == (a.value(3) == QLatin1String("delete") ? 1 : 0);
            }
            w->reject();
        } else {
            QPointer<QDialog> w = listOf(a.value(2));
            vm::Dataset *ds = datasetOf(a.value(2));
            if (ds->Locate(a.value(2) + QStringLiteral("ID"), a.value(3))) {
                QPointer<QDialog> editor;
                mt::queueEditor(seam, editor, [&](QDialog *dlg) {
                    mt::typeInto(fx::child<QWidget>(dlg, qPrintable(a.value(4))), a.value(5));
                    mt::clickOk(dlg);
                });
                fx::child<QToolButton>(w, "TButton2")->click();
                ok = editor && editor->result() == QDialog::Accepted && seam.boxes.isEmpty();
            }
            w->reject();
        }
        mt::deletePosted();
        vm::dm = nullptr;
        if (!ok)
            std::fprintf(stderr, "other copy: %s\n", qPrintable(seam.texts().join(QLatin1Char('|'))));
        return ok ? 0 : 1;
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "other copy: %s\n", qPrintable(e.text()));
        return 2;
    }
}

bool runOtherCopy(const QStringList &args)
{
    auto p = rel::startChild(args);
    return p->waitForFinished(60000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

} // namespace

void tst_Conflicts::customerChangedByTwoCopies_data()
{
    QTest::addColumn<QString>("otherBox"); // what the other copy changes first
    QTest::addColumn<QString>("otherText");
    QTest::addColumn<QString>("refusal"); // empty: both changes stay
    QTest::newRow("same column") << "DBEdit2" << "北京" << kOvertaken;
    QTest::newRow("deleted") << "delete" << "" << kOvertaken;
    QTest::newRow("other column") << "DBEdit5" << "010-12345678" << QString();
}

void tst_Conflicts::customerChangedByTwoCopies()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, otherBox);
    QFETCH(QString, otherText);
    QFETCH(QString, refusal);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO Customer (CompanyName, City, Tel) VALUES ('阳光便利店', '深圳', '0755-1')"));
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<Tcfrm_customer> w = new Tcfrm_customer();

    // This copy starts changing the city; meanwhile the other copy saves.
    fx::child<QToolButton>(w, "TButton2")->click();
    rel::typeText(fx::child<QWidget>(w, "DBEdit2"), QStringLiteral("上海"));
    const bool otherSaved = runOtherCopy({QStringLiteral("customer"), rel::describe(db.setting()), QStringLiteral("1"), otherBox, otherText});
    fx::child<QToolButton>(w, "TButton5")->click();

    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT City, Tel FROM Customer"));
    const QStringList row = q.next() ? QStringList{q.value(0).toString(), q.value(1).toString()} : QStringList{};
    const QStringList boxes = seam.texts();
    bool held;
    if (refusal.isEmpty()) {
        held = otherSaved && boxes.isEmpty() && row == QStringList({QStringLiteral("上海"), otherText});
    } else {
        // Refused, the other copy's state kept, the typed text still pending.
        const QStringList expected = otherBox == QLatin1String("delete") ? QStringList{} : QStringList{otherText, QStringLiteral("0755-1")};
        held = otherSaved && boxes.size() == 1 && boxes[0].contains(refusal) && row == expected
            && mt::shown(fx::child<QWidget>(w, "DBEdit2")) == QStringLiteral("上海")
            && vm::dm->ADO_customer->state() == vm::Dataset::dsEdit;
    }
    count(held, !refusal.isEmpty());
    const QString shown = mt::shown(fx::child<QWidget>(w, "DBEdit2"));
    const int state = int(vm::dm->ADO_customer->state());
    w->reject();
    mt::deletePosted();
    QVERIFY(otherSaved);
    QVERIFY2(held, qPrintable(QStringLiteral("boxes: %1; row: %2; shown %3, state %4")
                                  .arg(boxes.join(QLatin1Char('|')), row.join(QLatin1Char('|')), shown)
                                  .arg(state)));
}

void tst_Conflicts::movementChangedByTwoCopies_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("mine");  // the box this copy changes, from a list read before the other copy's save
    QTest::addColumn<QString>("theirs"); // the box the other copy changes
    QTest::addColumn<QString>("refusal");
    for (const char *t : {"Stock", "Sell", "Transfer"}) {
        const QString table = QString::fromLatin1(t);
        QTest::newRow(qPrintable(QStringLiteral("%1 warehouse after quantity").arg(table)))
            << table << "DBComboBox2" << "DBEdit6" << kOvertaken;
        QTest::newRow(qPrintable(QStringLiteral("%1 quantity after warehouse").arg(table)))
            << table << "DBEdit6" << "DBComboBox2" << kOvertaken;
        QTest::newRow(qPrintable(QStringLiteral("%1 quantity after quantity").arg(table)))
            << table << "DBEdit6" << "DBEdit6" << kOvertaken;
    }
}

// The receipt (or sale) of 5 units of product 1 in warehouse 1, or their
// transfer from warehouse 1 to 3, with stock of product 1 in warehouses 1 and
// 2; this copy's list goes stale while the other copy changes the record
// (the warehouse: the one taken from), then this copy changes it too.
void tst_Conflicts::movementChangedByTwoCopies()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, table);
    QFETCH(QString, mine);
    QFETCH(QString, theirs);
    QFETCH(QString, refusal);
    fx::TestDatabase db(backend);
    rel::seedShop(db.raw(), rel::Shop{});
    db.createDm();
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;
    auto enter = [&](QDialog *list, const char *button, const mt::Entry &e) {
        mt::queueEditor(seam, editor, [e](QDialog *dlg) {
            mt::fill(dlg, e);
            mt::clickOk(dlg);
        });
        fx::child<QToolButton>(list, button)->click();
    };
    const bool stock = table == QLatin1String("Stock");
    {
        QPointer<Tcfrm_stock> receipts = new Tcfrm_stock();
        enter(receipts, "TButton1", mt::Entry{"1", "1", "1", stock ? "5" : "20", "2"});
        enter(receipts, "TButton1", mt::Entry{"1", "2", "1", "20", "2"});
        receipts->reject();
        mt::deletePosted();
    }
    QPointer<QDialog> list = listOf(table);
    if (table == QLatin1String("Sell"))
        enter(list, "TButton1", mt::Entry{"1", "1", "1", "5", "3"});
    else if (table == QLatin1String("Transfer"))
        enter(list, "TButton1", mt::Entry{"1", "1", "3", "5", ""}); // product, from, to
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    vm::Dataset *ds = datasetOf(table);
    QVERIFY(ds->Locate(table + QStringLiteral("ID"), QStringLiteral("1")));

    const QString theirText = theirs == QLatin1String("DBEdit6") ? QStringLiteral("7") : QStringLiteral("2");
    const QString myText = mine == QLatin1String("DBEdit6") ? QStringLiteral("4") : QStringLiteral("2");
    const bool otherSaved = runOtherCopy({QStringLiteral("movement"), rel::describe(db.setting()), table, QStringLiteral("1"), theirs, theirText});
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::typeInto(fx::child<QWidget>(dlg, qPrintable(mine)), myText);
        mt::clickOk(dlg);
    });
    fx::child<QToolButton>(list, "TButton2")->click();

    const QString depot = table == QLatin1String("Transfer") ? QStringLiteral("FromDepotID") : QStringLiteral("DepotID");
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT %2, Quantity FROM %1 WHERE %1ID = 1").arg(table, depot));
    const QString row = q.next() ? QStringLiteral("%1/%2").arg(q.value(0).toString()).arg(q.value(1).toDouble()) : QString();
    const QString theirRow = theirs == QLatin1String("DBEdit6") ? QStringLiteral("1/7") : QStringLiteral("2/5");
    const QStringList unbalanced = rel::unbalancedPairs(db.raw());
    const bool refused = seam.boxes.size() == 1 && seam.last().text == refusal && editor && editor->isVisible();
    count(otherSaved && refused && row == theirRow && unbalanced.isEmpty());
    if (editor)
        editor->reject();
    list->reject();
    mt::deletePosted();
    QVERIFY(otherSaved);
    QVERIFY2(unbalanced.isEmpty(), qPrintable(unbalanced.join(QLatin1Char('\n'))));
    QCOMPARE(row, theirRow);
    QVERIFY2(refused, qPrintable(seam.texts().join(QLatin1Char('|'))));
}

RELIABILITY_MAIN(tst_Conflicts, otherCopy)
#include "tst_conflicts.moc"
