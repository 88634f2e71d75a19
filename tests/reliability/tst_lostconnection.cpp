/*
 * Runs a PostgreSQL server of its own, stops it at chosen moments and checks the data layer and
 * the shop windows while it is away and after it is back. Each test builds a catalog of its own
 * through newCatalog, so rows left by one case cannot disturb another. The message boxes caught by
 * the scripted seam, or the text of a DataError, give the words that fromServer looks for.
 * Snapshots from contents, taken before the stop and after the restart, show whether anything was
 * written. The window tests point the global vm::dm at a local data module before they make the
 * first window.
 */
#include "reliability.h"

#include "c_customer.h"
#include "c_sell.h"
#include "c_stock.h"
#include "c_stoquery.h"
#include "dataerror.h"
#include "datam.h"
#include "movementtesting.h"
#include "provisioning.h"

#include <QSqlRecord>

// The PostgreSQL server stops while windows are open, and comes back. Each
// action meanwhile shows the server's words in a message, writes nothing half
// and crashes nothing; once the server is back the windows work again. The
// server is one of the test's own, so that stopping it disturbs no other test.
class tst_LostConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionComesBackOutsideTransactions();
    void windowsSurviveServerStop();
    void serverStopsInsidePosting_data();
    void serverStopsInsidePosting();
    void cleanupTestCase() { rel::report(QStringLiteral("lost connection"), m_tally); }

private:
    vm::ConnectionSetting newCatalog(const QString &name);
    // Callers pass refused as true for checks on actions that had to fail while the server was
    // away, and leave it false for checks on what works or is stored afterwards.
    void count(bool held, bool refused = false) { m_tally.count(held, refused); }
    // Shared by all tests here, so a test that stops the server must start it again: the next
    // newCatalog needs it running.
    std::unique_ptr<rel::PrivateServer> m_server;
    rel::Tally m_tally;
};

namespace {

// What libpq says when the server goes away or is not there.
bool fromServer(const QString &text)
{
    // One phrase found anywhere in the text is enough. For example "FATAL: terminating connection
    // due to administrator command" matches the second phrase.
    for (const char *words : {"server closed the connection", "terminating connection", "no connection to the server",
                              "Connection refused", "could not connect", "connection to server"})
        if (text.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    return false;
}

// Runs f and gives back the text of the DataError it throws, or an empty string if it throws none.
// An error without text becomes "(empty message)", so that an empty result can only mean that
// nothing was thrown. Exceptions of other types pass through.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vm::DataError &e) {
        return e.text().isEmpty() ? QStringLiteral("(empty message)") : e.text();
    }
    return {};
}

// Everything the windows write, to show that nothing changed.
QString contents(vm::Database &db)
{
    QStringList out;
    // Every query is ordered by its key columns: SQL promises no row order by itself, and two
    // snapshots are compared as plain strings.
    for (const char *sql : {"SELECT StockID, DepotID, ProductID, Quantity FROM Stock ORDER BY 1",
                            "SELECT SellID, DepotID, ProductID, Quantity FROM Sell ORDER BY 1",
                            "SELECT ProductID, DepotID, Quantity FROM Storage ORDER BY 1, 2",
                            "SELECT CustomerID, CompanyName, City FROM Customer ORDER BY 1"}) {
        QSqlQuery q = db.exec(QString::fromLatin1(sql));
        while (q.next()) {
            QStringList row;
            // NULL and an empty string both come out as empty text here, so a snapshot does not
            // tell them apart.
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        // Closes the table's part even if it had no rows, so that the tables stay apart in the
        // text. Four empty tables give four lines of "--".
        out << QStringLiteral("--");
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

void tst_LostConnection::initTestCase()
{
    m_server = std::make_unique<rel::PrivateServer>();
    // A skip in initTestCase makes Qt Test skip every test of the class, so the tests below can
    // take a running server for granted.
    if (!m_server->available())
        QSKIP(qPrintable(m_server->why()));
}

// Creates a database on the private server, gives it the schema and the seeded shop, and returns
// the setting to open it with. The name goes into the SQL unquoted and PostgreSQL folds such names
// to lower case, so it must be a plain lower-case identifier or the second open would look for
// another name. It can be used once per server, because CREATE DATABASE fails if the name exists.
vm::ConnectionSetting tst_LostConnection::newCatalog(const QString &name)
{
    vm::Database admin;
    admin.open(m_server->setting(QStringLiteral("postgres")));
    // PostgreSQL accepts an encoding that differs from the template's only when the copy is made
    // from template0.
    admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name));
    const vm::ConnectionSetting s = m_server->setting(name);
    vm::Database db;
    db.open(s);
    vm::createSchema(db);
    // The tests count on this default shop, for example on its 2 providers.
    rel::seedShop(db, rel::Shop{});
    return s;
}

// The data layer opens the connection again on its next use outside a
// transaction; inside one the failure stands until it ends, so that no
// transaction goes on half on the old connection and half on a new one.
void tst_LostConnection::connectionComesBackOutsideTransactions()
{
    vm::Database db;
    VERIFY_DATA(db.open(newCatalog(QStringLiteral("lost_data"))));
    const QString countSql = QStringLiteral("SELECT count(*) FROM Provider");

    QVERIFY(m_server->stop());
    // The first statement meets the connection that the stop cut, the second comes after that
    // failure has been seen. Both must carry the server's words.
    const QString first = failureOf([&] { db.exec(countSql); });
    const QString second = failureOf([&] { db.exec(countSql); });
    QVERIFY(m_server->start());
    int providers = -1;
    VERIFY_DATA(providers = db.scalar(countSql).toInt());
    qInfo("server stopped: \"%s\", then \"%s\"", qPrintable(first), qPrintable(second));
    const bool outside = fromServer(first) && fromServer(second) && providers == 2;
    count(outside, true);
    QVERIFY2(outside, qPrintable(first + QLatin1Char('\n') + second));

    QString inside, stillInside;
    {
        // The block ends the transaction without a commit before the providers are counted again.
        // The first insert ran before the stop and the second comes after the restart, so a quiet
        // reconnect in between could have stored the second alone. A count of still 2 shows that
        // neither was kept.
        vm::Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('半途')"));
        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        inside = failureOf([&] { db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('再来')")); });
        // The server is already back, yet even a plain read must fail until the transaction ends.
        // Any message will do here, whereas the failure before it must hold the server's words.
        stillInside = failureOf([&] { db.exec(countSql); });
    }
    VERIFY_DATA(providers = db.scalar(countSql).toInt());
    const bool within = fromServer(inside) && !stillInside.isEmpty() && providers == 2;
    count(within, true);
    QVERIFY2(within, qPrintable(QStringLiteral("%1\n%2\nproviders %3").arg(inside, stillInside).arg(providers)));

    {
        // A new transaction has to work on the reopened connection: 2 seeded providers and this
        // one make 3.
        vm::Transaction tx(db);
        VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('之后')")));
        VERIFY_DATA(tx.commit());
    }
    QCOMPARE(db.scalar(countSql).toInt(), 3);
}

// Opens four windows, stops the server, runs six actions on them, compares the catalog with its
// earlier state, then closes the windows and repeats part of the work in new ones.
void tst_LostConnection::windowsSurviveServerStop()
{
    const vm::ConnectionSetting s = newCatalog(QStringLiteral("lost_windows"));
    vm::Database check;
    VERIFY_DATA(check.open(s));
    vm::Tdm data(s);
    vm::dm = &data;
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;
    // The editor's steps are queued before the click, since the click is what opens the editor.
    // The entry is captured by copy, so the queued step does not depend on the caller's temporary.
    auto enter = [&](QDialog *list, const char *button, const mt::Entry &e) {
        mt::queueEditor(seam, editor, [e](QDialog *dlg) {
            mt::fill(dlg, e);
            mt::clickOk(dlg);
        });
        fx::child<QToolButton>(list, button)->click();
    };

    // A working day so far: stock, a sale, and every window open.
    QPointer<Tcfrm_stock> stock = new Tcfrm_stock();
    enter(stock, "TButton1", mt::Entry{"1", "1", "1", "10", "2"});
    QPointer<Tcfrm_sell> sell = new Tcfrm_sell();
    enter(sell, "TButton1", mt::Entry{"1", "1", "1", "3", "5"});
    QPointer<Tcfrm_customer> customer = new Tcfrm_customer();
    // Starts an edit and types a city without saving it, so that a change is pending when the
    // server stops. The first action below tries to save it.
    fx::child<QToolButton>(customer, "TButton2")->click();
    rel::typeText(fx::child<QWidget>(customer, "DBEdit2"), QStringLiteral("杭州"));
    QPointer<Tcfrm_stoquery> query = new Tcfrm_stoquery();
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    const QString before = contents(check);
    // Closed here and opened afresh after the restart, so that the comparison does not rest on the
    // reconnecting under test.
    check.close();

    QVERIFY(m_server->stop());
    struct Action {
        const char *name;
        std::function<void()> run;
    };
    const QList<Action> actions{
        {"save the customer",
         [&] {
             // A dropped edit is recorded as one more box. Being the last, it takes the place of
             // the server's words below, and the action does not count as held.
             fx::child<QToolButton>(customer, "TButton5")->click();
             // The typed city stays pending, to save once the server is back.
             if (vm::dm->ADO_customer->state() != vm::Dataset::dsEdit)
                 seam.boxes << fx::ScriptedSeam::Box{QStringLiteral("the customer's change was dropped"), QString(), 0, false};
         }},
        {"new receipt", [&] { enter(stock, "TButton1", mt::Entry{"2", "2", "2", "4", "1"}); }},
        {"edit receipt",
         [&] {
             mt::queueEditor(seam, editor, [](QDialog *dlg) {
                 mt::typeInto(fx::child<QWidget>(dlg, "DBEdit6"), QStringLiteral("12"));
                 mt::clickOk(dlg);
             });
             fx::child<QToolButton>(stock, "TButton2")->click();
         }},
        {"new sale", [&] { enter(sell, "TButton1", mt::Entry{"1", "1", "1", "1", "5"}); }},
        {"delete sale", [&] { fx::child<QToolButton>(sell, "TButton3")->click(); }},
        {"query", [&] { fx::child<QPushButton>(query, "BitBtn1")->click(); }},
    };
    // Failures are collected instead of ending the test at once, because a return from the loop
    // would leave the shared server stopped for the tests that follow.
    QStringList faults;
    for (const Action &a : actions) {
        // Forgets the boxes and the editor of the action before, so that what is read below
        // belongs to this one.
        seam.clear();
        editor.clear();
        a.run();
        // An editor whose OK failed stays open with its record pending.
        const bool editorStays = !editor || editor->isVisible();
        // Closes an editor that a failed OK left open, so that the next action starts from its
        // list window. For actions without an editor the pointer is null and editorStays is true.
        if (editor)
            editor->reject();
        // An action that shows no box leaves this empty and fails the check: staying silent about
        // the lost server is a fault too.
        const QString shown = seam.boxes.isEmpty() ? QString() : seam.last().text;
        const bool held = fromServer(shown) && editorStays;
        count(held, true);
        if (!held)
            faults << QStringLiteral("%1: \"%2\"").arg(QLatin1String(a.name), seam.texts().join(QLatin1Char('|')));
        else
            qInfo("%s: %s", a.name, qPrintable(shown.simplified()));
    }
    QVERIFY(m_server->start());
    VERIFY_DATA(check.open(s));
    const QString after = contents(check);
    count(after == before);
    QCOMPARE(after, before);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

    // Closing every window works, and so does opening them again.
    seam.clear();
    for (QDialog *w : {static_cast<QDialog *>(stock), static_cast<QDialog *>(sell), static_cast<QDialog *>(customer),
                       static_cast<QDialog *>(query)})
        w->reject();
    mt::deletePosted();
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));

    // The customer's save, the new receipt, the new sale and the query failed while the server was
    // away. The same steps in new windows must now succeed.
    customer = new Tcfrm_customer();
    fx::child<QToolButton>(customer, "TButton2")->click();
    rel::typeText(fx::child<QWidget>(customer, "DBEdit2"), QStringLiteral("杭州"));
    fx::child<QToolButton>(customer, "TButton5")->click();
    customer->reject();
    stock = new Tcfrm_stock();
    enter(stock, "TButton1", mt::Entry{"2", "2", "2", "4", "1"});
    stock->reject();
    sell = new Tcfrm_sell();
    enter(sell, "TButton1", mt::Entry{"1", "1", "1", "1", "5"});
    sell->reject();
    query = new Tcfrm_stoquery();
    fx::child<QPushButton>(query, "BitBtn1")->click();
    const int inventoryRows = vm::dm->ADOQ_cx->RecordCount();
    query->reject();
    mt::deletePosted();
    // One receipt and one sale from before the stop and one of each from the new windows make 2
    // and 2. The text ends after "unbalanced " when no pair is out of balance.
    const QString state = QStringLiteral("inventory rows %1, city %2, receipts %3, sales %4, unbalanced %5")
                              .arg(inventoryRows)
                              .arg(check.scalar(QStringLiteral("SELECT City FROM Customer WHERE CustomerID = 1")).toString())
                              .arg(check.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toInt())
                              .arg(check.scalar(QStringLiteral("SELECT count(*) FROM Sell")).toInt())
                              .arg(rel::unbalancedPairs(check).join(QLatin1Char(';')));
    const bool reopened = seam.boxes.isEmpty() && state == QStringLiteral("inventory rows 2, city 杭州, receipts 2, sales 2, unbalanced ");
    count(reopened);
    // Reset ahead of the last checks, which return on failure, so that the global does not outlive
    // the local module it points to.
    vm::dm = nullptr;
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    QVERIFY2(reopened, qPrintable(state));
}

// Two kinds of posting at three points give six rows, such as "sale at commit". The point's word
// goes unchanged to rel::atPostingPoint and into the catalog's name, so it must stay lower case.
void tst_LostConnection::serverStopsInsidePosting_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<QString>("point");
    for (const char *p : {"record", "inventory", "commit"}) {
        QTest::newRow(qPrintable(QStringLiteral("receipt at %1").arg(QLatin1String(p)))) << false << QString::fromLatin1(p);
        QTest::newRow(qPrintable(QStringLiteral("sale at %1").arg(QLatin1String(p)))) << true << QString::fromLatin1(p);
    }
}

// The server stops while an editor's OK is inside its transaction (after the
// record, after the inventory change, before COMMIT). The operator sees the
// server's words, the record stays pending in the editor, nothing of it is
// written; with the server back the same OK saves it once.
void tst_LostConnection::serverStopsInsidePosting()
{
    QFETCH(bool, sale);
    QFETCH(QString, point);
    // Kind and point make the name, as in mid_sale_record, so that each row gets a catalog of its
    // own on the shared server.
    const vm::ConnectionSetting s = newCatalog(QStringLiteral("mid_%1_%2").arg(sale ? QStringLiteral("sale") : QStringLiteral("receipt"), point));
    vm::Tdm data(s);
    vm::dm = &data;
    fx::ScriptedSeam seam;
    QPointer<QDialog> editor;
    QPointer<QDialog> stock = new Tcfrm_stock();
    mt::queueEditor(seam, editor, [](QDialog *dlg) {
        mt::fill(dlg, mt::Entry{"1", "1", "1", "10", "2"});
        mt::clickOk(dlg);
    });
    fx::child<QToolButton>(stock, "TButton1")->click();
    QPointer<QDialog> list = stock;
    if (sale)
        list = new Tcfrm_sell();
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('\n'))));
    vm::Database check;
    VERIFY_DATA(check.open(s));
    const QString before = contents(check);
    check.close();

    bool stopped = false;
    // Set up before the editor opens. If the posting never reaches the point, stopped stays false
    // and the test fails, where an ordinary save could otherwise pass for a survived stop.
    rel::atPostingPoint(data.ADOConnection1, point, 0, [&] { stopped = m_server->stop(); });
    QString shown;
    bool pending = false, savedAfter = false, untouched = false;
    // The failed OK, the restart and the second OK all happen in this handler, while the same
    // editor is open. The order counts: messages and pending state are read before the restart,
    // and the catalog is compared before the second OK writes to it.
    mt::queueEditor(seam, editor, [&](QDialog *dlg) {
        mt::fill(dlg, sale ? mt::Entry{"1", "1", "1", "4", "5"} : mt::Entry{"2", "2", "2", "3", "1"});
        mt::clickOk(dlg);
        shown = seam.texts().join(QLatin1Char('|'));
        pending = dlg->isVisible() && (sale ? data.ADO_sell : data.ADO_stock)->state() == vm::Dataset::dsInsert;
        m_server->start();
        // The error is added to the report and not let out, since this runs inside Qt's handling
        // of a click, which exceptions must not cross.
        try {
            vm::Database now;
            now.open(s);
            untouched = contents(now) == before;
        } catch (const vm::DataError &e) {
            shown += QStringLiteral(" / check: ") + e.text();
        }
        // The second OK is judged by its own messages only, so those of the failed one go first.
        seam.clear();
        mt::clickOk(dlg);
        savedAfter = dlg->result() == QDialog::Accepted && seam.boxes.isEmpty();
        if (!savedAfter)
            shown += QStringLiteral(" / then: ") + seam.texts().join(QLatin1Char('|'));
    });
    fx::child<QToolButton>(list, "TButton1")->click();
    data.ADOConnection1.setStatementLog({});
    const bool refused = stopped && fromServer(shown) && pending && untouched;
    count(refused, true);

    VERIFY_DATA(check.open(s));
    const int records = check.scalar(sale ? QStringLiteral("SELECT count(*) FROM Sell") : QStringLiteral("SELECT count(*) FROM Stock")).toInt();
    const QStringList unbalanced = rel::unbalancedPairs(check);
    // A receipt run ends with 2 receipts, the one saved at the start and the retried one; a sale
    // run ends with 1 sale. A higher number would mean that the retry saved the record twice.
    const bool once = records == (sale ? 1 : 2) && unbalanced.isEmpty();
    count(savedAfter && once);
    // Windows and global are put away before the checks, because a failing check returns at once
    // and would skip this.
    for (QDialog *w : {list.data(), stock.data()})
        if (w)
            w->reject();
    mt::deletePosted();
    vm::dm = nullptr;
    qInfo("%s: %s", qPrintable(QString::fromLatin1(QTest::currentDataTag())), qPrintable(shown.simplified()));
    QVERIFY(stopped);
    QVERIFY2(refused, qPrintable(QStringLiteral("%1 (pending %2, nothing written %3)").arg(shown).arg(pending).arg(untouched)));
    QVERIFY2(savedAfter, qPrintable(shown));
    QVERIFY2(once, qPrintable(QStringLiteral("%1 records; unbalanced %2; before %3").arg(records).arg(unbalanced.join(QLatin1Char(';')), before)));
}

RELIABILITY_MAIN(tst_LostConnection, [](const QStringList &) { return 2; })
#include "tst_lostconnection.moc"
