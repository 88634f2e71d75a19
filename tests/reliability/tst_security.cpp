/*
 * Drives the login, password, main and editor windows to check how passwords are stored, who gets
 * into user management, and whether typed text gets into SQL statements. Each test makes its own
 * TestDatabase, inserts the rows it needs and creates the data module, then types, pastes and
 * clicks as an operator would. The tests share the global CurrentUser, which init clears, and the
 * globals through which signIn hands over the main window. Where many cases run in one test,
 * faults are gathered in a list and raised at the end, so that one run names them all.
 */
#include "forms.h"
#include "reliability.h"

#include "c_changepass.h"
#include "c_login.h"
#include "c_mainform.h"
#include "dataerror.h"
#include "datam.h"
#include "passwordhash.h"
#include "publicvar.h"

#include <QAction>
#include <QPushButton>
#include <QSqlRecord>

// After every sign-in and password change only Argon2id hashes are stored;
// user management opens for administrators only; and no statement that the
// program sends contains what an operator typed into any box of any window.
class tst_Security : public QObject {
    Q_OBJECT
private slots:
    // These rows are global data: Qt Test runs each test function once for every backend, and
    // QFETCH_GLOBAL reads the current one.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    // Qt Test calls this before every test function and data row, so no signed-in name is carried
    // over from the case before.
    void init() { CurrentUser.clear(); }
    void onlyHashesAfterSignInAndChange();
    void userManagementForAdministratorsOnly_data();
    void userManagementForAdministratorsOnly();
    void noTypedTextInStatements();
    void cleanupTestCase() { rel::report(QStringLiteral("security"), m_tally); }

private:
    // refused is true for the cases in which the program had to turn the operator away, which are
    // the rows with opens false.
    void count(bool held, bool refused = false) { m_tally.count(held, refused); }
    rel::Tally m_tally;
};

namespace {

// Filled by the callback in signIn when keepMain is set. As a QPointer it turns null once the
// window is deleted, so a test can check it before use.
QPointer<Tcfrm_mainform> g_main;
bool g_keepMain = false;

// Signs in through the login window; true when the main window was to open.
// With keepMain the main window is made (not shown) and left in g_main.
bool signIn(const QString &name, const QString &password, bool keepMain = false)
{
    g_main.clear();
    g_keepMain = keepMain;
    bool shown = false;
    // The callback captures nothing, so it reaches the local flag through this static pointer. The
    // pointer is good only until signIn returns, which is why each call sets it anew before the
    // click.
    static bool *s_shown;
    s_shown = &shown;
    Tcfrm_login::showMainWindow = [](QWidget *) {
        *s_shown = true;
        if (g_keepMain)
            g_main = new Tcfrm_mainform();
    };
    auto *w = new Tcfrm_login();
    rel::typeText(fx::child<QWidget>(w, "ComboBox1"), name);
    rel::pasteText(fx::child<QWidget>(w, "Edit1"), password);
    // A refused sign-in never runs the callback, so shown stays false and g_main stays null.
    fx::child<QPushButton>(w, "BitBtn1")->click();
    delete w;
    return shown;
}

// Acts as the named operator by setting CurrentUser, without signing in first, and pastes next
// into both boxes for the new password. The result comes from the message shown, so a caller that
// wants to know what was stored must read the database itself.
bool changePassword(const QString &name, const QString &old, const QString &next, fx::ScriptedSeam &seam)
{
    CurrentUser = name;
    seam.clear();
    QPointer<Tcfrm_changepass> w = new Tcfrm_changepass();
    rel::pasteText(fx::child<QWidget>(w, "e_oldpass"), old);
    rel::pasteText(fx::child<QWidget>(w, "e_newpass"), next);
    rel::pasteText(fx::child<QWidget>(w, "e_passok"), next);
    fx::child<QPushButton>(w, "BitBtn1")->click();
    // The window may have closed and deleted itself after a successful change, and the QPointer is
    // null then.
    if (w)
        w->reject();
    // Carries out deletions put off with deleteLater, so that no old window lives on into the next
    // step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seam.texts().contains(QStringLiteral("密码修改成功！"));
}

// The name is bound as a value. A NULL pass and an empty one both come back as an empty string.
QString passOf(fx::TestDatabase &db, const QString &name)
{
    return db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE username = ?"), {{QString(), name}}).toString();
}

// Every value the database holds, as text, to look for a password in clear.
QString everything(fx::TestDatabase &db)
{
    QStringList out;
    // SELECT * takes in new columns by itself, but a new table has to be added to this list or a
    // password in it would go unnoticed.
    for (const char *t : {"cuser", "Provider", "Customer", "Product", "Depot", "Stock", "Sell", "Storage"}) {
        QSqlQuery q = db.raw().exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)));
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i).toString();
    }
    return out.join(QLatin1Char('\n'));
}

// The bytes of the SQLite database and its journal files.
QByteArray databaseFiles(const QString &path)
{
    // Raw bytes can show text that no query returns any more, and recent changes may still be in
    // the -wal file only. A file that cannot be opened, such as a journal that does not exist,
    // adds nothing.
    QByteArray all;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(path + suffix);
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

} // namespace

void tst_Security::onlyHashesAfterSignInAndChange()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // Operators left by an older database: a clear-text password, none, an
    // empty one, and one already hashed.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES ('01', '管理员', ?, ?)"),
            {{QString(), vm::hashPassword(QStringLiteral("甲1"))}, {QString(), true}});
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('02', '老王', 'Wq秘3')"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('03', '小李', NULL)"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('04', '小张', '')"));
    db.createDm();
    fx::ScriptedSeam seam;

    // In signIns the password is the one that must be accepted, empty for the two operators
    // without one. In changes it is the new password.
    struct Step {
        QString name, password;
    };
    const QList<Step> signIns{{QStringLiteral("管理员"), QStringLiteral("甲1")},
                              {QStringLiteral("老王"), QStringLiteral("Wq秘3")},
                              {QStringLiteral("小李"), QString()},
                              {QStringLiteral("小张"), QString()}};
    QStringList faults;
    for (const Step &s : signIns) {
        // A wrong password first: it changes nothing.
        const QString before = passOf(db, s.name);
        const bool wrongIn = signIn(s.name, QStringLiteral("x9"));
        const bool untouched = passOf(db, s.name) == before;
        const bool in = signIn(s.name, s.password);
        const QString stored = passOf(db, s.name);
        // Signing in is what must turn an old entry into a hash: clear text becomes a hash of that
        // same text, and NULL or an empty pass becomes a hash of the empty password. The wrong
        // attempt before it must leave the entry as it was.
        const bool held = !wrongIn && untouched && in && vm::isPasswordHash(stored) && vm::verifyPassword(s.password, stored);
        count(held);
        if (!held)
            faults << QStringLiteral("sign-in of %1: stored \"%2\"").arg(s.name, stored);
    }
    const QList<Step> changes{{QStringLiteral("老王"), QStringLiteral("Zr秘8")}, {QStringLiteral("小李"), QStringLiteral("Kx秘5")}};
    QString old = QStringLiteral("Wq秘3");
    for (const Step &s : changes) {
        // The first operator gives the password he signed in with; the second gives an empty one,
        // since his pass started as NULL.
        const bool changed = changePassword(s.name, s.name == QStringLiteral("老王") ? old : QString(), s.password, seam);
        const QString stored = passOf(db, s.name);
        // signIn stands last in the chain, so the window is tried only once the stored hash has
        // passed. It shows that the new password also works for the operator and not just for
        // verifyPassword.
        const bool held = changed && vm::isPasswordHash(stored) && vm::verifyPassword(s.password, stored)
            && !vm::verifyPassword(old, stored) && signIn(s.name, s.password);
        count(held);
        if (!held)
            faults << QStringLiteral("change of %1: stored \"%2\", said %3").arg(s.name, stored, seam.texts().join(QLatin1Char('|')));
    }
    // Nothing but hashes, and no password in clear anywhere in the database.
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT username, pass FROM cuser"));
    while (q.next())
        if (!vm::isPasswordHash(q.value(1).toString()))
            faults << QStringLiteral("%1 still has \"%2\"").arg(q.value(0).toString(), q.value(1).toString());
    const QString dump = everything(db);
    // Only SQLite keeps its data in files that the test can find by the data source. For other
    // backends this stays empty and the check rests on the dump alone.
    const QByteArray files = backend == QLatin1String("sqlite") ? databaseFiles(db.setting().dataSource) : QByteArray();
    // These passwords should never have reached the database in clear: one was hashed before its
    // insert, the others came in through the password window. The old clear-text one is not
    // listed, because the test itself inserted it that way.
    for (const QString &clear : {QStringLiteral("甲1"), QStringLiteral("Zr秘8"), QStringLiteral("Kx秘5")}) {
        const bool hidden = !dump.contains(clear) && !files.contains(clear.toUtf8());
        count(hidden);
        if (!hidden)
            faults << QStringLiteral("\"%1\" is stored in clear").arg(clear);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void tst_Security::userManagementForAdministratorsOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("revoked"); // the flag is taken away after the sign-in
    QTest::addColumn<bool>("opens");
    QTest::newRow("administrator") << "admin" << false << true;
    QTest::newRow("operator") << "clerk" << false << false;
    // Has the same password as admin and a name that differs only in case. A comparison that
    // ignores case would take one for the other and open user management here.
    QTest::newRow("operator named like the administrator") << "ADMIN" << false << false;
    // The flag goes after the sign-in, so this row holds only if the right is looked up again when
    // the action is triggered.
    QTest::newRow("administrator no longer") << "admin" << true << false;
}

void tst_Security::userManagementForAdministratorsOnly()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, name);
    QFETCH(bool, revoked);
    QFETCH(bool, opens);
    fx::TestDatabase db(backend);
    // All three operators share one password, so the rows differ only in name and manager flag.
    const QString hash = vm::hashPassword(QStringLiteral("pw"));
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES ('01', 'admin', ?, ?)"),
            {{QString(), hash}, {QString(), true}});
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES ('02', 'clerk', ?, ?)"),
            {{QString(), hash}, {QString(), false}});
    // manager is left out here, so this operator gets whatever the schema sets by default.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES ('03', 'ADMIN', ?)"), {{QString(), hash}});
    db.createDm();
    fx::ScriptedSeam seam;
    QVERIFY(signIn(name, QStringLiteral("pw"), true));
    QVERIFY(g_main);
    if (revoked)
        db.exec(QStringLiteral("UPDATE cuser SET manager = ? WHERE username = ?"), {{QString(), false}, {QString(), name}});
    QStringList opened;
    seam.clear();
    // Answers for the modal dialog: it notes the dialog's name and returns Rejected, so the test
    // does not wait for an operator. If no dialog is run, opened stays empty.
    seam.modal << [&](QDialog *d) {
        opened << d->objectName();
        return int(QDialog::Rejected);
    };
    g_main->findChild<QAction *>(QStringLiteral("N2"))->trigger();
    const bool refused = seam.texts() == QStringList{QStringLiteral("只有系统管理员可以管理操作员！")};
    // An administrator must get exactly one dialog, cfrm_czy, and no box. Anyone else must get no
    // dialog and exactly the one refusal message, so turning someone away in silence fails as
    // well.
    const bool held = opens ? opened == QStringList{QStringLiteral("cfrm_czy")} && seam.boxes.isEmpty() : opened.isEmpty() && refused;
    count(held, !opens);
    // Deleted before the check, because a failing QVERIFY2 returns and would leave the window to
    // the next row.
    delete g_main.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(held, qPrintable(QStringLiteral("opened %1; said %2").arg(opened.join(QLatin1Char(',')), seam.texts().join(QLatin1Char('|')))));
}

// A marker typed into every box of every window (digits where only digits
// get in) must reach the database only as a bound value, never in the text
// of a statement: the data module's connection logs every statement text.
void tst_Security::noTypedTextInStatements()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    rel::Forms::seed(db.raw());
    // The markers must be strings that no statement of the program holds by itself, or fixed SQL
    // text would be taken for a leak.
    const QString textMarker = QStringLiteral("Zq7Mk"), numberMarker = QStringLiteral("73519");
    // The number names a warehouse and a product that it holds, so that the
    // sale editor's lookups run with the typed text, not only the saves.
    db.exec(QStringLiteral("INSERT INTO Depot (DepotID, DepotName) VALUES (73519, '标记仓库')"));
    db.exec(QStringLiteral("INSERT INTO Product (ProductID, ProductName, Spec, Unit) VALUES (73519, '标记商品', '规格', '个')"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (73519, '标记仓库', 73519, '标记商品', '规格', '个', 5)"));
    vm::Tdm *d = db.createDm();
    QStringList statements;
    // Logging starts after the inserts above, whose own text holds 73519. The lambda refers to the
    // local list, so statements must outlive every use of the connection that sends SQL.
    d->ADOConnection1.setStatementLog([&](const QString &sql) { statements << sql; });
    fx::ScriptedSeam seam;
    rel::Forms forms(seam, db.setting().provider);

    QStringList faults;
    int boxes = 0;
    for (const QString &window : forms.windows()) {
        if (window == QLatin1String("firstrun"))
            continue; // makes a database of its own, not through the data module
        for (const QString &box : rel::Forms::boxesOf(window)) {
            const QString marker = rel::Forms::numeric(window, box) ? numberMarker : textMarker;
            // Marks where this box's statements start in the shared log. If 40 are logged already,
            // only those from index 40 on are searched, so a leak is put down to the box that
            // caused it.
            const int from = int(statements.size());
            const rel::Forms::Attempt a = forms.attempt(window, box, [&](QWidget *w) {
                rel::typeText(w, marker);
                return true;
            });
            QStringList leaked;
            bool readInventory = false;
            for (int i = from; i < statements.size(); ++i) {
                if (statements[i].contains(marker))
                    leaked << statements[i];
                readInventory = readInventory || statements[i].contains(QLatin1String("Storage"), Qt::CaseInsensitive);
            }
            // A log without the marker says little about this box if its lookup never ran, so a
            // statement that names Storage is demanded as well.
            if (window == QLatin1String("selledit") && box == QLatin1String("DBComboBox2") && !readInventory)
                faults << QStringLiteral("selledit DBComboBox2: the warehouse typed did not look up its inventory");
            ++boxes;
            count(leaked.isEmpty());
            if (!leaked.isEmpty())
                faults << QStringLiteral("%1 %2: %3").arg(window, box, leaked.join(QStringLiteral(" || ")));
        }
    }
    // The markers did travel: as values.
    const int stored = db.scalar(QStringLiteral("SELECT count(*) FROM Customer WHERE CompanyName = ?"), {{QString(), textMarker}}).toInt()
        + db.scalar(QStringLiteral("SELECT count(*) FROM Stock WHERE Quantity = 73519")).toInt();
    qInfo("%s: %d boxes, %d statements, %d rows hold a marker", qPrintable(backend), boxes, int(statements.size()), stored);
    // At least 2 rows must hold a marker. Without this, finding no leak could simply mean that no
    // window saved anything.
    QVERIFY(stored >= 2);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

RELIABILITY_MAIN(tst_Security, [](const QStringList &) { return 2; })
#include "tst_security.moc"
