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
    const QString file = dir.filePath(QStringLiteral("sub/v.db"));
    fx::ScriptedSeam seam;
    Tcfrm_firstrun w(file);
    QCOMPARE(fx::child<QLineEdit>(&w, "e_id")->text(), QStringLiteral("01"));
    fx::child<QLineEdit>(&w, "e_name")->setText(QStringLiteral("老板"));
    fx::child<QLineEdit>(&w, "e_pass")->setText(QStringLiteral("pw"));
    fx::child<QLineEdit>(&w, "e_passok")->setText(QStringLiteral("pw"));
    fx::child<QCheckBox>(&w, "CheckBox1")->setChecked(sample);
    fx::child<QPushButton>(&w, "BitBtn1")->click();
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
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt() > 0, sample);
}

void tst_FirstRun::refusesMismatchAndEmptyName()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    fx::ScriptedSeam seam;
    Tcfrm_firstrun w(file);
    auto *ok = fx::child<QPushButton>(&w, "BitBtn1");
    ok->click();
    QCOMPARE(seam.last().caption, QStringLiteral("提示"));
    fx::child<QLineEdit>(&w, "e_name")->setText(QStringLiteral("a"));
    fx::child<QLineEdit>(&w, "e_pass")->setText(QStringLiteral("1"));
    fx::child<QLineEdit>(&w, "e_passok")->setText(QStringLiteral("2"));
    ok->click();
    QCOMPARE(seam.boxes.size(), 2);
    QCOMPARE(seam.last().text, QStringLiteral("密码与确认密码不一致，请重新录入！"));
    QVERIFY(fx::child<QLineEdit>(&w, "e_pass")->text().isEmpty());
    QVERIFY(!QFile::exists(file));
    QVERIFY(w.result() != QDialog::Accepted);
}

QTEST_MAIN(tst_FirstRun)
#include "tst_firstrun.moc"
