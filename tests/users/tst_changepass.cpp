/*
 * Works the password window like an operator, typing in its boxes and pressing its buttons, then
 * reads the cuser table to see what was really stored. Each window test seeds a database, sets the
 * global CurrentUser, which names the operator whose password is changed, and only then opens the
 * window. Messages are collected by the seam, so a test can compare their text, caption and icon
 * without a dialog to close. The last test leaves the window out and calls the account functions
 * directly, to put another copy's change exactly between the read and the write.
 */
#include "userstesting.h"
#include "perbackend.h"

#include "c_changepass.h"
#include "datam.h"
#include "msgseam.h"
#include "passwordhash.h"
#include "publicvar.h"
#include "useraccess.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace vm;

namespace {

using ut::typeText;

// Operators with a hashed, a NULL and a legacy clear-text password. "zoe",
// with a NULL password too, comes first in the table, where a write that
// missed its row would land.
void seed(fx::TestDatabase &db)
{
    // The values are bound in order to the question marks, so the pairs must stay in the order of
    // the column list.
    const auto add = [&](const char *id, const char *name, const QVariant &pass, bool manager) {
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES (?, ?, ?, ?)"),
                {{QString(), QString::fromLatin1(id)}, {QString(), QString::fromLatin1(name)}, {QString(), pass},
                 {QString(), manager}});
    };
    // A variant that has the type QString but no value is null and is stored as SQL NULL, which is
    // not the same as an empty password.
    const QVariant null(QMetaType::fromType<QString>());
    add("00", "zoe", null, false);
    add("01", "admin", hashPassword(QStringLiteral("Abc1")), true);
    add("02", "bob", null, false);
    add("03", "carol", QStringLiteral("legacy"), false);
}

// Finds the row by name, not by number, so it must be asked for the name the row has at that
// moment.
QVariant storedPass(fx::TestDatabase &db, const QString &user)
{
    return db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE username = ?"), {{QString(), user}});
}

// Every row as "id name pass manager", to show that nothing was written.
QStringList allRows(fx::TestDatabase &db)
{
    QStringList out;
    // Without the ORDER BY a database may return the rows in another order after an update, and
    // two equal tables would compare as different.
    QSqlQuery q = db.raw().exec(QStringLiteral("SELECT userID, username, pass, manager FROM cuser ORDER BY userID"));
    // NULL is written as "<null>", so a password that turned from NULL into an empty string still
    // shows up as a change.
    while (q.next())
        out << QStringList{q.value(0).toString(), q.value(1).toString(),
                           q.value(2).isNull() ? QStringLiteral("<null>") : q.value(2).toString(),
                           QString::number(q.value(3).toBool())}
                   .join(u' ');
    return out;
}

// The password window, shown, with its controls.
struct Window : ut::Shown<Tcfrm_changepass> {
    // The base class is built first, so the window in w exists by the time these members look up
    // their controls in it.
    QLineEdit *oldPass = fx::child<QLineEdit>(w, "e_oldpass");
    QLineEdit *newPass = fx::child<QLineEdit>(w, "e_newpass");
    QLineEdit *confirm = fx::child<QLineEdit>(w, "e_passok");
    QPushButton *ok = fx::child<QPushButton>(w, "BitBtn1");
    QPushButton *cancel = fx::child<QPushButton>(w, "BitBtn2");

    // Fills the three boxes but presses nothing; each test chooses the button itself.
    void type(const QString &oldText, const QString &newText, const QString &confirmText)
    {
        typeText(oldPass, oldText);
        typeText(newPass, newText);
        typeText(confirm, confirmText);
    }
};

} // namespace

class tst_ChangePass : public QObject {
    Q_OBJECT
private slots:
    // These rows are global data: a test runs its own rows again for each backend, and reads the
    // current one with QFETCH_GLOBAL.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void changesOwnPassword_data();
    void changesOwnPassword();
    void wrongPresentPassword_data();
    void wrongPresentPassword();
    void confirmationMismatchKeepsPresentPassword();
    void enterMovesFocusWithoutPressing();
    void passwordLength_data();
    void passwordLength();
    void cancelWritesNothing();
    void currentUserGoneWritesNothing_data();
    void currentUserGoneWritesNothing();
    void changedMeanwhileIsNotOverwritten_data();
    void changedMeanwhileIsNotOverwritten();
};

void tst_ChangePass::changesOwnPassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("newPass");
    QTest::newRow("hashed") << QStringLiteral("admin") << QStringLiteral("Abc1") << QStringLiteral("Xy9z");
    // A NULL password counts as matching an empty box, so an operator who never had one can set a
    // first one.
    QTest::newRow("null-with-empty-box") << QStringLiteral("bob") << QString() << QStringLiteral("pw1");
    QTest::newRow("legacy-clear-text") << QStringLiteral("carol") << QStringLiteral("legacy") << QStringLiteral("密码");
    // An empty new password is accepted too and, like the others, must be stored as a hash.
    QTest::newRow("empty-new") << QStringLiteral("admin") << QStringLiteral("Abc1") << QString();
}

void tst_ChangePass::changesOwnPassword()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, present);
    QFETCH(QString, newPass);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    CurrentUser = user;
    // Taken before the window opens, so that opening it is covered by the comparison of the other
    // operators at the end.
    QStringList others = allRows(db);
    Window win;
    QVERIFY(win.active);
    // The window holds the user dataset open while it is shown; after the change both must be
    // closed.
    QVERIFY(dm->ADO_user->Active());
    win.type(present, newPass, newPass);
    QTest::mouseClick(win.ok, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{QStringLiteral("密码修改成功！")});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONINFORMATION));
    QVERIFY(win.closed());
    QVERIFY(!dm->ADO_user->Active());

    const QString stored = storedPass(db, user).toString();
    // This holds for carol as well: her clear-text password is replaced by a hash of the new one.
    QVERIFY2(isPasswordHash(stored), qPrintable(stored));
    QVERIFY(verifyPassword(newPass, stored));
    // One character more must fail, which shows that the end of the password was not ignored. With
    // the empty new password it shows that not just anything is let in.
    QVERIFY(!verifyPassword(newPass + QStringLiteral("x"), stored));
    QVERIFY(!verifyPassword(present, stored));
    // Only this operator's row changed.
    QStringList after = allRows(db);
    // The second word of a line is the user name: "02 bob <null> 0" gives "bob". The operator's
    // own line is removed from both lists, and what remains must be equal.
    others.removeIf([&](const QString &r) { return r.section(u' ', 1, 1) == user; });
    after.removeIf([&](const QString &r) { return r.section(u' ', 1, 1) == user; });
    QCOMPARE(after, others);
}

void tst_ChangePass::wrongPresentPassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("present");
    // Case, a mere beginning and an empty box must each fail against a hash, and case must matter
    // for clear text as well.
    QTest::newRow("hash-letter-case") << QStringLiteral("admin") << QStringLiteral("abc1");
    QTest::newRow("hash-prefix") << QStringLiteral("admin") << QStringLiteral("Abc");
    QTest::newRow("hash-empty") << QStringLiteral("admin") << QString();
    QTest::newRow("legacy-letter-case") << QStringLiteral("carol") << QStringLiteral("Legacy");
    // Text that begins like a hash is typed against a clear-text password; it has to be compared
    // like other text and refused.
    QTest::newRow("legacy-hash-typed") << QStringLiteral("carol") << QStringLiteral("$argon");
    // The counterpart of the empty box that is accepted for bob: a NULL password does not match
    // typed text.
    QTest::newRow("null-nonempty") << QStringLiteral("bob") << QStringLiteral("x");
}

void tst_ChangePass::wrongPresentPassword()
{
    FX_ONCE();
    QFETCH(QString, user);
    QFETCH(QString, present);
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    CurrentUser = user;
    const QStringList before = allRows(db);
    Window win;
    QVERIFY(win.active);
    // The new password and its confirmation agree, so the present password is the only reason left
    // for a refusal.
    win.type(present, QStringLiteral("new1"), QStringLiteral("new1"));
    QTest::mouseClick(win.ok, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{QStringLiteral("原密码录入错，请重新录入！")});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    // Only the wrong box is emptied and gets the focus. The new password stays, so the operator
    // has one box to type again.
    QVERIFY(win.oldPass->text().isEmpty());
    QVERIFY(win.oldPass->hasFocus());
    QCOMPARE(win.newPass->text(), QStringLiteral("new1"));
    QVERIFY(!win.closed());
    QCOMPARE(allRows(db), before);
}

void tst_ChangePass::confirmationMismatchKeepsPresentPassword()
{
    FX_ONCE();
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    CurrentUser = QStringLiteral("admin");
    const QStringList before = allRows(db);
    Window win;
    QVERIFY(win.active);
    // The two differ in letter case alone, so a comparison that ignored case would let the change
    // through.
    win.type(QStringLiteral("Abc1"), QStringLiteral("abc"), QStringLiteral("ABC"));
    QTest::mouseClick(win.ok, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{QStringLiteral("新密码与确认密码不一致，请重新录入！")});
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(win.oldPass->text(), QStringLiteral("Abc1"));
    // Both new boxes are emptied, since nobody can tell which one was mistyped behind the
    // asterisks. The present password was not in question and stays.
    QVERIFY(win.newPass->text().isEmpty() && win.confirm->text().isEmpty());
    QVERIFY(win.newPass->hasFocus());
    QCOMPARE(allRows(db), before);

    // Retyped alike, the change goes through with the present password kept.
    typeText(win.newPass, QStringLiteral("abc"));
    // Both boxes were emptied above, so the typed text is all they hold.
    typeText(win.confirm, QStringLiteral("abc"));
    QTest::mouseClick(win.ok, Qt::LeftButton);
    QCOMPARE(seam.last().text, QStringLiteral("密码修改成功！"));
    QVERIFY(verifyPassword(QStringLiteral("abc"), storedPass(db, QStringLiteral("admin")).toString()));
}

void tst_ChangePass::enterMovesFocusWithoutPressing()
{
    FX_ONCE();
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    CurrentUser = QStringLiteral("bob");
    const QStringList before = allRows(db);
    Window win;
    QVERIFY(win.active);
    QVERIFY(win.oldPass->hasFocus());
    // Bob's password is NULL, so the empty first box would be accepted. Once both new boxes hold
    // "p1", a key that pressed 确定 would really store it, and the unchanged rows at the end would
    // show that.
    QTest::keyClick(win.oldPass, Qt::Key_Return);
    QVERIFY(win.newPass->hasFocus());
    typeText(win.newPass, QStringLiteral("p1"));
    // Key_Enter is the key of the number pad and Key_Return the main one; both must move the
    // focus.
    QTest::keyClick(win.newPass, Qt::Key_Enter);
    QVERIFY(win.confirm->hasFocus());
    typeText(win.confirm, QStringLiteral("p1"));
    QTest::keyClick(win.confirm, Qt::Key_Return);
    QVERIFY(win.ok->hasFocus());
    QTest::keyClick(win.ok, Qt::Key_Return); // moves on, does not press 确定
    QVERIFY(win.cancel->hasFocus());
    // Return on the last button goes round to the first box; it must not cancel and close the
    // window.
    QTest::keyClick(win.cancel, Qt::Key_Return);
    QVERIFY(win.oldPass->hasFocus());
    QVERIFY(!win.closed());
    QVERIFY(seam.boxes.isEmpty());
    QCOMPARE(allRows(db), before);
    QCOMPARE(win.newPass->text(), QStringLiteral("p1"));
    QCOMPARE(win.confirm->text(), QStringLiteral("p1"));
}

void tst_ChangePass::passwordLength_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("newPass");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message"); // empty: changed
    QTest::addColumn<QString>("focused"); // the box the operator is sent back to
    const QString present = QStringLiteral("Abc1");
    const QString twenty = QStringLiteral("abcdefghij0123456789");
    // 60 letters and 4 ideographs make exactly 64 characters, though more bytes in UTF-8: the
    // limit counts characters. One more x makes 65.
    const QString longest = QString(60, u'p') + QStringLiteral("密码测试");
    const QString overlong = longest + QChar(u'x');
    const QString mismatch = QStringLiteral("新密码与确认密码不一致，请重新录入！");
    const QString tooLong = QStringLiteral("密码不能超过64个字符，请重新录入！");
    QTest::newRow("20 characters") << present << twenty << twenty << QString() << QString();
    // The texts agree in "abcdef" and part at the seventh character, so comparing only the first
    // six would miss the difference.
    QTest::newRow("20 characters, differing after the sixth") << present << twenty << QStringLiteral("abcdefXhij0123456789") << mismatch
                                                              << "e_newpass";
    QTest::newRow("64 characters") << present << longest << longest << QString() << QString();
    QTest::newRow("65 characters") << present << overlong << overlong << tooLong << "e_newpass";
    // The two new passwords differ here as well, so this row also fixes the order: the length is
    // reported before the mismatch.
    QTest::newRow("65 characters in the confirmation") << present << longest << overlong << tooLong << "e_passok";
    // This present password is wrong as well as too long; the message about the length has to win.
    QTest::newRow("65 characters as the present password") << overlong << longest << longest << tooLong << "e_oldpass";
}

// Passwords are taken whole up to 64 characters; a longer one is refused with
// a message and stays as typed.
void tst_ChangePass::passwordLength()
{
    FX_ONCE();
    QFETCH(QString, present);
    QFETCH(QString, newPass);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    CurrentUser = QStringLiteral("admin");
    const QStringList before = allRows(db);
    Window win;
    QVERIFY(win.active);
    QVERIFY(win.newPass->toolTip().contains(QStringLiteral("64")));
    win.type(present, newPass, confirm);
    // The boxes themselves must not cut the text, not even the 65 characters; the length is judged
    // only when 确定 is pressed.
    QCOMPARE(win.oldPass->text(), present);
    QCOMPARE(win.newPass->text(), newPass);
    QCOMPARE(win.confirm->text(), confirm);
    // One asterisk is shown for each character, so "Abc1" appears as "****".
    for (QLineEdit *e : {win.oldPass, win.newPass, win.confirm})
        QCOMPARE(e->displayText(), QString(e->text().size(), u'*'));
    QTest::mouseClick(win.ok, Qt::LeftButton);
    if (message.isEmpty()) {
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("密码修改成功！")});
        const QString stored = storedPass(db, QStringLiteral("admin")).toString();
        QVERIFY(verifyPassword(newPass, stored));
        // The first six characters alone must not open the account, which would happen if only
        // those had been hashed.
        QVERIFY(!verifyPassword(newPass.left(6), stored));
        return;
    }
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    QCOMPARE(win.w->focusWidget()->objectName(), focused);
    // A mismatch empties the two new boxes, so the texts are compared only for the refusals by
    // length.
    if (message.startsWith(QStringLiteral("密码不能超过"))) {
        // Refused, not cut: every box keeps what was typed.
        QCOMPARE(win.oldPass->text(), present);
        QCOMPARE(win.newPass->text(), newPass);
        QCOMPARE(win.confirm->text(), confirm);
    }
    QCOMPARE(allRows(db), before);
}

void tst_ChangePass::cancelWritesNothing()
{
    FX_ONCE();
    ut::Seeded seeded(seed);
    auto &[db, seam] = seeded;
    CurrentUser = QStringLiteral("bob");
    const QStringList before = allRows(db);
    Window win;
    // Bob's empty present password is right and the new ones agree, so 确定 would accept this; only
    // the choice of the other button keeps it from being stored.
    win.type(QString(), QStringLiteral("x"), QStringLiteral("x"));
    QTest::mouseClick(win.cancel, Qt::LeftButton);
    QVERIFY(win.closed());
    QVERIFY(!dm->ADO_user->Active());
    QVERIFY(seam.boxes.isEmpty());
    QCOMPARE(allRows(db), before);
}

void tst_ChangePass::currentUserGoneWritesNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("beforeOpening");
    QTest::addColumn<QString>("message");
    const QString gone = QStringLiteral("当前用户已不存在，密码未修改！");
    // The flag says when the change is made: true before the window opens, false while it is
    // already shown.
    QTest::newRow("renamed") << QStringLiteral("UPDATE cuser SET username = 'bob2' WHERE username = 'bob'") << true << gone;
    QTest::newRow("deleted") << QStringLiteral("DELETE FROM cuser WHERE username = 'bob'") << true << gone;
    // Another copy renames the row while the window is open: the password
    // is read afresh at 确定, so the operator is told it is gone.
    QTest::newRow("renamed-meanwhile")
        << QStringLiteral("UPDATE cuser SET username = 'bob2' WHERE username = 'bob'") << false << gone;
}

void tst_ChangePass::currentUserGoneWritesNothing()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, change);
    QFETCH(bool, beforeOpening);
    QFETCH(QString, message);
    ut::Seeded seeded(seed, backend);
    auto &[db, seam] = seeded;
    CurrentUser = QStringLiteral("bob");
    if (beforeOpening)
        db.exec(change);
    Window win;
    QVERIFY(win.active);
    if (!beforeOpening)
        db.exec(change);
    // Taken after the rename or deletion, so the later comparison sees only what the window itself
    // wrote.
    const QStringList before = allRows(db);
    win.type(QString(), QStringLiteral("pw"), QStringLiteral("pw"));
    QTest::mouseClick(win.ok, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    // After the refusal the window stays open, unlike after a successful change.
    QVERIFY(!win.closed());
    QCOMPARE(allRows(db), before);
}

void tst_ChangePass::changedMeanwhileIsNotOverwritten_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("meanwhile"); // another copy's change, or none
    QTest::addColumn<bool>("written");
    // Both places are filled by one call of arg(), so a "%" followed by a digit within the hash
    // could not be taken for a place to fill.
    const QString setHash = QStringLiteral("UPDATE cuser SET pass = '%1' WHERE username = '%2'");
    const QString otherHash = hashPassword(QStringLiteral("Other1"));
    QTest::newRow("unchanged") << QStringLiteral("admin") << QString() << true;
    // In SQL a comparison with NULL is never true, so a password that was and still is NULL needs
    // its own row here; "null-set" covers a NULL that was replaced meanwhile.
    QTest::newRow("unchanged-null") << QStringLiteral("bob") << QString() << true;
    QTest::newRow("hash-replaced") << QStringLiteral("admin") << setHash.arg(otherHash, QStringLiteral("admin")) << false;
    QTest::newRow("null-set") << QStringLiteral("bob") << setHash.arg(otherHash, QStringLiteral("bob")) << false;
    // The other copy's sign-in re-hashed the clear-text password.
    QTest::newRow("legacy-rehashed") << QStringLiteral("carol")
                                         << setHash.arg(hashPassword(QStringLiteral("legacy")), QStringLiteral("carol")) << false;
    // The password is still NULL as it was read, but no row has the name any more, so nothing may
    // be written.
    QTest::newRow("renamed") << QStringLiteral("bob")
                                 << QStringLiteral("UPDATE cuser SET username = 'bob2' WHERE username = 'bob'") << false;
}

// The password is written only over the value that was read: a change made by
// another copy in between is kept, and the write reports that it did nothing.
void tst_ChangePass::changedMeanwhileIsNotOverwritten()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, user);
    QFETCH(QString, meanwhile);
    QFETCH(bool, written);
    ut::Seeded seeded(seed, backend);
    fx::TestDatabase &db = seeded.db;
    // The read and the write use the program's own connection; the change in between is made
    // through the test database and plays the other copy.
    Database &own = dm->ADOConnection1;

    // The optional is empty when there is no such operator. It must hold a value for bob too: he
    // exists, though his password is NULL.
    const std::optional<QString> stored = accounts::storedPassword(own, user);
    QVERIFY(stored.has_value());
    if (!meanwhile.isEmpty())
        db.exec(meanwhile);
    const QStringList before = allRows(db);
    // The value read earlier is handed back as the condition of the write, and the result tells
    // whether the row was changed.
    QCOMPARE(accounts::changePassword(own, user, *stored, QStringLiteral("new1")), written);
    if (written) {
        QVERIFY(verifyPassword(QStringLiteral("new1"), storedPass(db, user).toString()));
    } else {
        QCOMPARE(allRows(db), before);
    }
}

QTEST_MAIN(tst_ChangePass)
#include "tst_changepass.moc"
