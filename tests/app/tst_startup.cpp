#include "fixture.h"

#include "appstate.h"
#include "startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Start-up failures: the error box shows the reason and the program ends with
// a non-zero status before any window shows.
class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void badStartsEndWithError_data();
    void badStartsEndWithError();
};

void tst_Startup::badStartsEndWithError_data()
{
    QTest::addColumn<QString>("setting");    // %1: the temp folder
    QTest::addColumn<QByteArray>("dbBytes"); // written to %1/v.db when not empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown-key") << QStringLiteral("[Connection]\nProvider=SQLite\nServer=x\n") << QByteArray() << 2 << QStringLiteral("Server");
    QTest::newRow("unknown-provider") << QStringLiteral("[Connection]\nProvider=SQLOLEDB.1\n") << QByteArray() << 2 << QStringLiteral("SQLOLEDB.1");
    QTest::newRow("not-a-database") << QStringLiteral("[Connection]\nProvider=SQLite\nData Source=%1/v.db\n")
                                    << QByteArray("this is not a database, just some text that is long enough to fill a header page..")
                                    << 1 << QStringLiteral("database");
    QTest::newRow("unreachable-server") << QStringLiteral("[Connection]\nProvider=PostgreSQL\nData Source=127.0.0.1\nPort=1\nUser ID=nobody\n")
                                        << QByteArray() << 1 << QStringLiteral("127.0.0.1");
}

void tst_Startup::badStartsEndWithError()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, dbBytes);
    QFETCH(int, status);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(setting.arg(dir.path()).toUtf8());
    f.close();
    if (!dbBytes.isEmpty()) {
        QFile db(dir.filePath(QStringLiteral("v.db")));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(dbBytes);
    }
    qputenv("VELMORA_CONFIG", ini.toLocal8Bit());
    fx::ScriptedSeam seam;
    ResetTerminate();
    const int rc = RunVelmora();
    qunsetenv("VELMORA_CONFIG");
    QCOMPARE(rc, status);
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().error);
    QVERIFY2(seam.last().text.contains(mentions, Qt::CaseInsensitive), qPrintable(seam.last().text));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
