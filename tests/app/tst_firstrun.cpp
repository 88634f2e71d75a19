/*
 * Drives the first-start dialog through its named child widgets, as an operator would, and then
 * looks at what is on disk. A scripted seam records the message boxes, so a refusal is read from
 * its list, while success means an accepted dialog and a database that opens and holds the
 * administrator. The button is clicked directly without running the dialog modally, so its result
 * can be checked right after the click. Refusals must leave no database file behind.
 */
#include "fixture.h"

#include "c_firstrun.h"
#include "passwordhash.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The first start: the operator types the first administrator and the
// database is created with it.
class tst_FirstRun : public QObject {
    Q_OBJECT
private slots:
    void createsDatabaseWithAdministrator_data();
    void createsDatabaseWithAdministrator();
    void refusesMismatchAndEmptyName();
    void passwordsUpTo64Characters();
};

void tst_FirstRun::createsDatabaseWithAdministrator_data()
{
    QTest::addColumn<bool>("sample");
    QTest::newRow("sample-data") << true;
    QTest::newRow("empty") << false;
}

void tst_FirstRun::createsDatabaseWithAdministrator()
{
    QFETCH(bool, sample);
    QTemporaryDir dir;
    // The folder "sub" doesn't exist yet, so the dialog has to create it along with the database.
    const QString file = dir.filePath(QStringLiteral("sub/v.db"));
    fx::ScriptedSeam seam;
    Tcfrm_firstrun w(file);
    // The number is filled in beforehand and left as it is; the row read back below must carry the
    // same 01.
    QCOMPARE(fx::child<QLineEdit>(&w, "e_id")->text(), QStringLiteral("01"));
    fx::child<QLineEdit>(&w, "e_name")->setText(QStringLiteral("老板"));
    fx::child<QLineEdit>(&w, "e_pass")->setText(QStringLiteral("pw"));
    fx::child<QLineEdit>(&w, "e_passok")->setText(QStringLiteral("pw"));
    fx::child<QCheckBox>(&w, "CheckBox1")->setChecked(sample);
    fx::child<QPushButton>(&w, "BitBtn1")->click();
    // No box may appear on success; if one does, its text becomes the failure message.
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    vm::ConnectionSetting s;
    s.dataSource = file;
    vm::Database db;
    VERIFY_DATA(db.open(s));
    QSqlQuery q = db.exec(QStringLiteral("SELECT userID, username, pass, manager FROM cuser"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("01"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("老板"));
    QVERIFY(vm::isPasswordHash(q.value(2).toString()));
    QVERIFY(vm::verifyPassword(QStringLiteral("pw"), q.value(2).toString()));
    QCOMPARE(q.value(3).toInt(), 1);
    // Works in both directions: with sample data there must be products, without it there must be
    // none.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt() > 0, sample);
}

void tst_FirstRun::refusesMismatchAndEmptyName()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    fx::ScriptedSeam seam;
    Tcfrm_firstrun w(file);
    auto *ok = fx::child<QPushButton>(&w, "BitBtn1");
    // The name is still empty at this first click, which alone must bring up a notice.
    ok->click();
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    fx::child<QLineEdit>(&w, "e_name")->setText(QStringLiteral("a"));
    fx::child<QLineEdit>(&w, "e_pass")->setText(QStringLiteral("1"));
    fx::child<QLineEdit>(&w, "e_passok")->setText(QStringLiteral("2"));
    ok->click();
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(seam.last().text, QStringLiteral("密码与确认密码不一致，请重新录入！"));
    // After a mismatch the password field is cleared, so the operator types it again.
    QVERIFY(fx::child<QLineEdit>(&w, "e_pass")->text().isEmpty());
    QVERIFY(!QFile::exists(file));
    QVERIFY(w.result() != QDialog::Accepted);
}

// Passwords are taken whole up to 64 characters: a confirmation that differs
// late is refused, and a longer password is refused, never cut.
void tst_FirstRun::passwordsUpTo64Characters()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    fx::ScriptedSeam seam;
    Tcfrm_firstrun w(file);
    w.show();
    auto *pass = fx::child<QLineEdit>(&w, "e_pass");
    auto *confirm = fx::child<QLineEdit>(&w, "e_passok");
    auto *ok = fx::child<QPushButton>(&w, "BitBtn1");
    QVERIFY(pass->toolTip().contains(QStringLiteral("64")));
    // Sends the text key by key, so limits on typing apply as they would at the keyboard. The
    // field is cleared first because a refused password can still be standing in it.
    auto type = [](QLineEdit *e, const QString &text) {
        e->clear();
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    fx::child<QLineEdit>(&w, "e_name")->setText(QStringLiteral("老板"));

    const QString twenty = QStringLiteral("abcdefghij0123456789");
    type(pass, twenty);
    // Differs from the password in the twentieth and last character, so a comparison of just the
    // leading part would wrongly accept it.
    type(confirm, QStringLiteral("abcdefghij012345678x"));
    QCOMPARE(pass->text(), twenty);
    QCOMPARE(pass->displayText(), QString(20, u'*'));
    ok->click();
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("密码与确认密码不一致，请重新录入！")});
    QVERIFY(!QFile::exists(file));

    // 61 + 4 = 65 characters, one more than allowed.
    const QString overlong = QString(61, u'p') + QStringLiteral("密码测试");
    type(pass, overlong);
    type(confirm, overlong);
    ok->click();
    QCOMPARE(seam.last().text, QStringLiteral("密码不能超过64个字符，请重新录入！"));
    QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    // Unlike after a mismatch, the text stays in the field, and at its full length: it was neither
    // cleared nor cut to 64.
    QCOMPARE(pass->text(), overlong);
    QVERIFY(!QFile::exists(file));

    type(pass, twenty);
    type(confirm, twenty);
    ok->click();
    // Still the two boxes from the refusals above; the accepted attempt adds none.
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    vm::ConnectionSetting s;
    s.dataSource = file;
    vm::Database db;
    VERIFY_DATA(db.open(s));
    const QString stored = db.scalar(QStringLiteral("SELECT pass FROM cuser")).toString();
    QVERIFY(vm::verifyPassword(twenty, stored));
    // The first six characters alone must fail, which shows that the stored hash covers more than
    // a short leading part.
    QVERIFY(!vm::verifyPassword(twenty.left(6), stored));
}

QTEST_MAIN(tst_FirstRun)
#include "tst_firstrun.moc"
