/*
 * Signs operators in through the login window and checks what each attempt leaves behind. A test
 * fills cuser in its own TestDatabase, calls createDm(), builds Tcfrm_login, finds the controls by
 * object name and clicks them. The outcome is read from the message boxes caught by ScriptedSeam,
 * the termination flag, CurrentUser, the log table and a counter that stands in for the main
 * window. Several of these are global to the process, so init() resets them before each test row.
 */
#include "fixture.h"
#include "perbackend.h"

#include "appstate.h"
#include "appstyle.h"
#include "c_login.h"
#include "dataerror.h"
#include "passwordhash.h"
#include "publicvar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QSqlQuery>
#include <QtTest>
#include <link.h>

using namespace vm;

namespace {

// A counter and not a flag, so that a test can tell one opening of the main window from two.
int g_mainShown = 0;
void fakeMain(QWidget *) { ++g_mainShown; }

// Leaving pass as {} gives an invalid QVariant, which addOperators() turns into NULL. The texts
// are UTF-8, as they are read with fromUtf8().
struct Operator {
    const char *id;
    const char *name;
    QVariant pass; // stored as given: NULL, clear text or a hash
};

// The sign-ins that the log holds: "operator action key", oldest first.
QStringList signIns(fx::TestDatabase &db)
{
    QStringList out;
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT coalesce(OperatorName, '-'), Action, coalesce(RecordKey, '-'), NewValues FROM OperationLog "
                                               "WHERE Action IN ('登录', '登录失败') ORDER BY LogID"));
    while (q.next())
        out << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()).trimmed();
    return out;
}

// Whether a shared object whose path ends in tail is mapped into this process.
bool mapped(const char *tail)
{
    // Carries the question and the answer through the void pointer of dl_iterate_phdr(), as a
    // lambda passed as a plain C callback cannot capture anything.
    struct Search {
        const char *tail;
        bool found = false;
    } search{tail};
    // The callback runs once for each loaded object, and returning 0 asks for the next one.
    // Because the walk goes on after a match, found is or-ed with its old value; a plain
    // assignment would let the next library wipe out the hit.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QByteArray name(info->dlpi_name);
            s->found = s->found || name.endsWith(s->tail);
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

// Qt Test runs the slots in the order they are declared. That order matters for the first one,
// since a plugin loaded by an earlier test could still be mapped when it looks.
class tst_Login : public QObject {
    Q_OBJECT
private slots:
    // Global data: every test function runs once for each backend row added here, and
    // QFETCH_GLOBAL reads which one it is.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    // Runs before each data row too, not just before each function, so the rows of passwordCheck()
    // start from the same state.
    void init()
    {
        g_mainShown = 0;
        // Tests that end the program leave the request standing, and a later check that nothing
        // asked to terminate would then fail.
        ResetTerminate();
        CurrentUser.clear();
        // An accepted sign-in makes its operator the one the connection works as. The refused rows
        // expect operatorName() to be empty, so no name may carry over.
        vm::Database::setProgramOperator(QString(), QString());
        // With the hook replaced, a right password raises the counter and opens no main window.
        Tcfrm_login::showMainWindow = fakeMain;
    }

    // First: it sees whether anything painted loads an image plugin.
    void paintedWithoutImagePlugins();
    void listsOperatorsByNumber();
    void passwordCheck_data();
    void passwordCheck();
    void thirdWrongAttemptEndsProgram();
    void overlongPasswordIsRefusedUncounted();
    void passwordShownAsStars();
    void changingNameClearsPassword();
    void emptyUserTableRefusesEveryAttempt();
    void exitButtonEnds();
};

// Writes the operators straight into cuser, so a password can be stored in forms the login window
// itself would not write, such as clear text.
static void addOperators(fx::TestDatabase &db, const QList<Operator> &ops)
{
    // A missing password is bound as a null of type string, not as an invalid QVariant, so the
    // parameter still has a type.
    for (const Operator &o : ops)
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass) VALUES (?, ?, ?)"),
                {{QString(), QString::fromUtf8(o.id)}, {QString(), QString::fromUtf8(o.name)},
                 {QString(), o.pass.isValid() ? o.pass : QVariant(QMetaType(QMetaType::QString))}});
}

void tst_Login::listsOperatorsByNumber()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // Inserted as 03, 01, 02 on purpose: the list must come out by userID, 张三, 李四, 王五, and not in
    // the order of insertion.
    addOperators(db, {{"03", "王五", {}}, {"01", "张三", {}}, {"02", "李四", {}}});
    db.createDm();
    Tcfrm_login w;
    auto *names = fx::child<QComboBox>(&w, "ComboBox1");
    QCOMPARE(names->count(), 3);
    QCOMPARE(names->itemText(0), QStringLiteral("张三"));
    QCOMPARE(names->itemText(1), QStringLiteral("李四"));
    QCOMPARE(names->itemText(2), QStringLiteral("王五"));
    QCOMPARE(names->currentText(), QStringLiteral("张三"));
    // The user table stays open while the window waits for a password; the other tests check that
    // it is closed once the window is done.
    QVERIFY(dm->ADO_user->Active());
    QCOMPARE(w.windowTitle(), QStringLiteral("用户登录"));
}

void tst_Login::passwordCheck_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("right");
    // Three rows share this hash, as hashing is slow. They show that case and a trailing blank
    // both count.
    const QString hash = hashPassword(QStringLiteral("Ab12"));
    QTest::newRow("hash") << QVariant(hash) << QStringLiteral("Ab12") << true;
    QTest::newRow("hash-case") << QVariant(hash) << QStringLiteral("ab12") << false;
    QTest::newRow("hash-trailing-blank") << QVariant(hash) << QStringLiteral("Ab12 ") << false;
    // A NULL password is matched by typing nothing, and by nothing else, as the next row shows.
    QTest::newRow("null-empty") << QVariant() << QString() << true;
    QTest::newRow("null-typed") << QVariant() << QStringLiteral("x") << false;
    QTest::newRow("legacy-clear") << QVariant(QStringLiteral("pw")) << QStringLiteral("pw") << true;
    QTest::newRow("legacy-case") << QVariant(QStringLiteral("pw")) << QStringLiteral("PW") << false;
    // Up to 64 characters, Chinese ones counted as one each, nothing cut.
    // One hash a password: each costs as much as a sign-in.
    const QString longest = QString(60, u'p') + QStringLiteral("密码测试");
    // 60 letters and 4 Chinese characters make exactly 64. Counted in UTF-8 bytes it would be 72,
    // so a limit in bytes would refuse it.
    const QString longestHash = hashPassword(longest);
    QTest::newRow("64-characters") << QVariant(longestHash) << longest << true;
    // Still 64 characters, with only the last one changed. A comparison that cut the password
    // short would wrongly accept it.
    QTest::newRow("64-characters-last-differs") << QVariant(longestHash) << longest.chopped(1) + QChar(u'x') << false;
    const QString twenty = QStringLiteral("abcdefghij0123456789");
    const QString twentyHash = hashPassword(twenty);
    QTest::newRow("20-characters") << QVariant(twentyHash) << twenty << true;
    // The first six of twenty characters, "abcdef", must not be enough.
    QTest::newRow("20-characters-first-six") << QVariant(twentyHash) << twenty.left(6) << false;
}

void tst_Login::passwordCheck()
{
    FX_ONCE();
    QFETCH(QVariant, stored);
    QFETCH(QString, typed);
    QFETCH(bool, right);
    fx::TestDatabase db;
    addOperators(db, {{"01", "admin", stored}});
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_login w;
    fx::child<QLineEdit>(&w, "Edit1")->setText(typed);
    fx::child<QPushButton>(&w, "BitBtn1")->click();
    // The chosen name goes into CurrentUser whether or not the password was right, so this check
    // stands before the two cases part.
    QCOMPARE(CurrentUser, QStringLiteral("admin"));
    if (right) {
        QVERIFY(seam.boxes.isEmpty());
        QCOMPARE(g_mainShown, 1);
        QVERIFY(!dm->ADO_user->Active());
        // Whatever was stored before, only a hash of the password is kept.
        const QString now = db.scalar(QStringLiteral("SELECT pass FROM cuser")).toString();
        // This holds for the NULL and clear text rows too: a successful sign-in replaces what was
        // stored by a hash, and the typed password must still fit it.
        QVERIFY(isPasswordHash(now));
        QVERIFY(verifyPassword(typed, now));
        // Logged, and the connection works as the operator from now on.
        QCOMPARE(signIns(db), QStringList{QStringLiteral("admin 登录 01")});
        QCOMPARE(dm->ADOConnection1.operatorName(), QStringLiteral("admin"));
    } else {
        QCOMPARE(g_mainShown, 0);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.last().text, QStringLiteral("密码验证错误，重新录入！"));
        QCOMPARE(seam.last().caption, QStringLiteral("提示"));
        QCOMPARE(seam.last().flags, int(ui::MB_ICONQUESTION));
        QVERIFY(fx::child<QLineEdit>(&w, "Edit1")->text().isEmpty());
        // Nobody is signed in yet, so the operator column is NULL and shows as "-"; the name that
        // was tried is kept in the new values.
        QCOMPARE(signIns(db), QStringList{QStringLiteral("- 登录失败 01 {\"username\":\"admin\"}")});
        QVERIFY(dm->ADOConnection1.operatorName().isEmpty());
        const QVariant now = db.scalar(QStringLiteral("SELECT pass FROM cuser"));
        // A refused attempt must not convert the stored password: clear text stays as it was and
        // NULL stays NULL.
        if (stored.isValid())
            QCOMPARE(now.toString(), stored.toString());
        else
            QVERIFY(now.isNull());
    }
}

void tst_Login::thirdWrongAttemptEndsProgram()
{
    FX_ONCE();
    fx::TestDatabase db;
    addOperators(db, {{"01", "a", QStringLiteral("1")}, {"02", "b", QStringLiteral("2")}});
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_login w;
    w.show();
    auto *names = fx::child<QComboBox>(&w, "ComboBox1");
    auto *pass = fx::child<QLineEdit>(&w, "Edit1");
    auto *ok = fx::child<QPushButton>(&w, "BitBtn1");
    // Wrong attempts count over all names together.
    pass->setText(QStringLiteral("x"));
    ok->click();
    // The first wrong attempt was for "a", the next two are for "b". If the count began again with
    // each name, the third click would be only the second for "b" and the program would go on.
    names->setCurrentIndex(1);
    pass->setText(QStringLiteral("y"));
    ok->click();
    QVERIFY(!TerminateRequested());
    QVERIFY(w.isVisible());
    pass->setText(QStringLiteral("z"));
    ok->click();
    QCOMPARE(seam.texts(), QStringList({QStringLiteral("密码验证错误，重新录入！"), QStringLiteral("密码验证错误，重新录入！"),
                                        QStringLiteral("密码验证错误，拒绝访问！")}));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QVERIFY(TerminateRequested());
    QVERIFY(!w.isVisible());
    QVERIFY(!dm->ADO_user->Active());
    QCOMPARE(g_mainShown, 0);
}

// A password longer than any that can be stored is refused with a message,
// kept as typed and not counted as a wrong attempt.
void tst_Login::overlongPasswordIsRefusedUncounted()
{
    FX_ONCE();
    fx::TestDatabase db;
    const QString pw = QString(64, u'k');
    addOperators(db, {{"01", "a", hashPassword(pw)}});
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_login w;
    auto *pass = fx::child<QLineEdit>(&w, "Edit1");
    auto *ok = fx::child<QPushButton>(&w, "BitBtn1");
    const QString overlong = pw + QChar(u'k');
    // Three clicks, as many as end the program in thirdWrongAttemptEndsProgram(), so counting even
    // these would show in TerminateRequested().
    for (int i = 0; i < 3; ++i) {
        pass->setText(overlong);
        ok->click();
    }
    QCOMPARE(seam.texts(), QStringList(3, QStringLiteral("密码不能超过64个字符，请重新录入！")));
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(pass->text(), overlong);
    // The whole text is selected, so the next key typed replaces it.
    QCOMPARE(pass->selectedText(), overlong);
    QVERIFY(!TerminateRequested());
    QCOMPARE(g_mainShown, 0);
    // The same window still accepts the 64-character password, and the number of boxes stays at 3
    // because success shows none.
    pass->setText(pw);
    ok->click();
    QCOMPARE(seam.boxes.size(), 3);
    QCOMPARE(g_mainShown, 1);
}

void tst_Login::passwordShownAsStars()
{
    FX_ONCE();
    fx::TestDatabase db;
    addOperators(db, {{"01", "a", {}}});
    db.createDm();
    Tcfrm_login w;
    w.show();
    auto *pass = fx::child<QLineEdit>(&w, "Edit1");
    // Each character is sent as the text of a key event, since the Chinese ones have no key code
    // of their own.
    for (QChar c : QStringLiteral("密码pw"))
        QTest::sendKeyEvent(QTest::Click, pass, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(pass->text(), QStringLiteral("密码pw"));
    // One star a character, the Chinese ones included: four characters, four stars.
    QCOMPARE(pass->displayText(), QStringLiteral("****"));
}

void tst_Login::changingNameClearsPassword()
{
    FX_ONCE();
    fx::TestDatabase db;
    addOperators(db, {{"01", "a", {}}, {"02", "b", {}}});
    db.createDm();
    Tcfrm_login w;
    auto *names = fx::child<QComboBox>(&w, "ComboBox1");
    auto *pass = fx::child<QLineEdit>(&w, "Edit1");
    pass->setText(QStringLiteral("secret"));
    names->setCurrentIndex(1);
    QVERIFY(pass->text().isEmpty());
    pass->setText(QStringLiteral("secret"));
    // Typing into the name must clear the password just as choosing another entry does. It was
    // filled in again above, or this check would pass on the earlier clearing.
    QTest::keyClicks(names->lineEdit(), QStringLiteral("x"));
    QVERIFY(pass->text().isEmpty());
}

void tst_Login::emptyUserTableRefusesEveryAttempt()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    Tcfrm_login w;
    auto *names = fx::child<QComboBox>(&w, "ComboBox1");
    QCOMPARE(names->count(), 0);
    QVERIFY(names->currentText().isEmpty());
    // One attempt with no name at all and one with a name the table does not hold. Each gives one
    // message, and two stay below the limit of three.
    fx::child<QPushButton>(&w, "BitBtn1")->click();
    names->setEditText(QStringLiteral("nobody"));
    fx::child<QPushButton>(&w, "BitBtn1")->click();
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(g_mainShown, 0);
}

void tst_Login::exitButtonEnds()
{
    FX_ONCE();
    fx::TestDatabase db;
    addOperators(db, {{"01", "a", {}}});
    db.createDm();
    Tcfrm_login w;
    fx::child<QPushButton>(&w, "BitBtn2")->click();
    QVERIFY(TerminateRequested());
    QVERIFY(!dm->ADO_user->Active());
    QCOMPARE(g_mainShown, 0);
}

// The login window is painted without an image plugin loaded: its pictures,
// with their own greyed ones when disabled, and the style's group box frame
// are read by the built-in PNG reader. Asking every image plugin loaded the
// SVG module, among others, into each start. The frame is the one the style
// itself draws, pixel for pixel.
void tst_Login::paintedWithoutImagePlugins()
{
    FX_ONCE();
    const QVersionNumber qt = QLibraryInfo::version();
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 || qt.majorVersion() != 6 || qt.minorVersion() != 4)
        QSKIP("the frame is drawn by the program's style only over Qt 6.4's Fusion");
    // Without the plugin on disk, the checks that it is not mapped would pass whatever the program
    // did.
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/libqsvg.so")))
        QSKIP("no SVG image plugin installed to be loaded");
    // Must hold before anything is painted, or the same check further down could not tell who
    // loaded it.
    QVERIFY(!mapped("/imageformats/libqsvg.so"));
    useProgramStyle();
    fx::TestDatabase db;
    addOperators(db, {{"01", "a", {}}});
    db.createDm();
    Tcfrm_login w;
    for (const char *name : {"BitBtn1", "BitBtn2"}) {
        const QIcon icon = fx::child<QPushButton>(&w, name)->icon();
        const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
        QVERIFY2(!normal.isNull() && !disabled.isNull(), name);
        QVERIFY2(normal != disabled, name);
        // Our greyed picture, not one Qt derives from the normal one.
        QVERIFY2(!icon.availableSizes(QIcon::Disabled).isEmpty(), name);
    }
    QVERIFY(!w.windowIcon().isNull());

    // The login window's box, and boxes without a title and with a check box.
    QList<QGroupBox *> boxes{fx::child<QGroupBox>(&w, "GroupBox1")};
    QWidget others;
    for (const QString &title : {QString(), QStringLiteral("标题")}) {
        auto *box = new QGroupBox(title, &others);
        box->setCheckable(!title.isEmpty());
        box->resize(200, 90);
        new QLabel(QStringLiteral("用户名："), box);
        boxes << box;
    }
    QList<QImage> ours;
    // grab() makes each box paint itself, which is when the frame is drawn; the plugin is looked
    // for again straight after.
    for (QGroupBox *box : boxes)
        ours << box->grab().toImage();
    QVERIFY(!mapped("/imageformats/libqsvg.so"));

    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        boxes[i]->setStyle(fusion.get());
        QCOMPARE(boxes[i]->grab().toImage(), ours[i]);
        // The box goes back to the application's style, because fusion is declared after the
        // boxes' parents and so is destroyed before them.
        boxes[i]->setStyle(nullptr);
    }
}

QTEST_MAIN(tst_Login)
#include "tst_login.moc"
