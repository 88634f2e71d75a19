/*
 * Runs the administration tool as a separate process and judges it by its exit status, its printed
 * text and the files it leaves behind. Each test works in a temporary folder, passes a command
 * line through run(), and opens the same file with vm::Database where the stored rows matter. In
 * these tests status 0 means success, 1 means the work was refused or faults were found, and 2
 * means the command line itself was unusable. The test's handle and the tool take turns on the
 * database file, so a handle is closed before the tool runs again.
 */
#include "fixture.h"

#include "passwordhash.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// velmora-admin as an administrator runs it: a new database with its first
// administrator, and refusals that change nothing.
class tst_AdminTool : public QObject {
    Q_OBJECT
private slots:
    void initCreatesAndRefusesExisting();
    void usageErrors_data();
    void usageErrors();
    void writeConfigRoundTrip();
    void checkBackupRestore();
    void checkFindsAndRepairsInventory();
};

// Writes the input to the tool and closes the channel, so a read of the password meets end of file
// instead of waiting for more. The text handed back is the whole of standard output followed by
// the whole of standard error, which shows what was said but not the order across the two streams.
// A crash returns -1, a status no test expects, so it cannot pass for a refusal.
static int run(const QStringList &args, const QByteArray &input, QString *output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(VELMORA_ADMIN), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void tst_AdminTool::initCreatesAndRefusesExisting()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    QString out;
    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--sqlite"), file, QStringLiteral("--name"), QStringLiteral("管理员"),
                  QStringLiteral("--sample")},
                 "s3cret\n", &out),
             0);
    // The password went in by standard input and must not be echoed on either stream.
    QVERIFY2(!out.contains(QStringLiteral("s3cret")), qPrintable(out));
    vm::ConnectionSetting s;
    s.dataSource = file;
    {
        // The inner block ends this handle before the file's bytes are read and the tool is
        // started on it again.
        vm::Database db;
        VERIFY_DATA(db.open(s));
        const QString pass = db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = '01'")).toString();
        // The input was "s3cret\n"; the line end must not have become part of the password.
        QVERIFY(vm::verifyPassword(QStringLiteral("s3cret"), pass));
        QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() > 0);
    }
    // The whole file is kept, because comparing bytes also catches a change in tables that the
    // queries above don't read.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--sqlite"), file, QStringLiteral("--name"), QStringLiteral("x")}, "pw\n", &out), 1);
    QVERIFY(out.contains(QStringLiteral("exists")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// In the arguments %1 stands for the temporary folder, which usageErrors() makes anew for each row
// and so is not known here.
void tst_AdminTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("write-config");
    QTest::newRow("unknown-command") << QStringList{QStringLiteral("drop")} << 2 << QStringLiteral("unknown command");
    // The limit counts bytes, not characters: these five characters would fit in eight, but take
    // 15 bytes in UTF-8.
    QTest::newRow("long-name") << QStringList{QStringLiteral("init"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"),
                                               QStringLiteral("--name"), QStringLiteral("五个汉字啊")}
                               << 2 << QStringLiteral("8 bytes");
    // Three digits against a limit of two bytes. The name is short, so the refusal can only be
    // about the number.
    QTest::newRow("long-number") << QStringList{QStringLiteral("init"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"),
                                                 QStringLiteral("--number"), QStringLiteral("001"), QStringLiteral("--name"), QStringLiteral("a")}
                                 << 2 << QStringLiteral("2 bytes");
}

void tst_AdminTool::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    QTemporaryDir dir;
    for (QString &a : args)
        a.replace(QStringLiteral("%1"), dir.path());
    QString out;
    QCOMPARE(run(args, "pw\n", &out), status);
    QVERIFY2(out.contains(says), qPrintable(out));
    // A value that is too long must be refused before the database file is created. The first two
    // rows don't name n.db, so this check has weight for the init rows.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("n.db"))));
}

void tst_AdminTool::writeConfigRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    // The port differs from PostgreSQL's usual 5432, so a port that was dropped and replaced by
    // that default would show up below.
    QCOMPARE(run({QStringLiteral("write-config"), QStringLiteral("--config"), ini, QStringLiteral("--postgresql"), QStringLiteral("--host"),
                  QStringLiteral("db.lan"), QStringLiteral("--port"), QStringLiteral("6543"), QStringLiteral("--catalog"),
                  QStringLiteral("shop"), QStringLiteral("--user"), QStringLiteral("clerk")},
                 QByteArray()),
             0);
    const vm::ConnectionSetting s = vm::ConnectionSetting::load(ini);
    QCOMPARE(s.provider, vm::Dialect::PostgreSQL);
    QCOMPARE(s.dataSource, QStringLiteral("db.lan"));
    QCOMPARE(s.port, 6543);
    QCOMPARE(s.initialCatalog, QStringLiteral("shop"));
    QCOMPARE(s.userId, QStringLiteral("clerk"));
}

// One database goes through a whole cycle, and the order matters: the backup is taken while the
// file is sound, the live file is then damaged, and the restore has to bring back a state that
// check accepts and that still holds the sample rows.
void tst_AdminTool::checkBackupRestore()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    const QString backup = dir.filePath(QStringLiteral("monday.db"));
    const QStringList on{QStringLiteral("--sqlite"), file};
    QString out;
    QCOMPARE(run(QStringList{QStringLiteral("init"), QStringLiteral("--name"), QStringLiteral("a"), QStringLiteral("--sample")} + on, "pw\n"), 0);
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("no faults")), qPrintable(out));
    QCOMPARE(run(QStringList{QStringLiteral("backup"), backup} + on, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("integrity check passed")), qPrintable(out));
    QCOMPARE(run(QStringList{QStringLiteral("backup"), backup} + on, {}, &out), 1); // never over an existing file
    // Without a file name the same command is a usage error, status 2, unlike the refusal above,
    // which is status 1.
    QCOMPARE(run(QStringList{QStringLiteral("backup")} + on, {}, &out), 2);

    // The damage comes after the backup, so monday.db still holds the sound state.
    fx::overwritePages(file, 3, 99);
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 1);
    // "no faults" itself contains "fault", so the second condition is needed to tell the two
    // reports apart.
    QVERIFY2(out.contains(QStringLiteral("fault")) && !out.contains(QStringLiteral("no faults")), qPrintable(out));

    QCOMPARE(run(QStringList{QStringLiteral("restore"), backup} + on, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("before-restore")), qPrintable(out));
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 0);
    vm::ConnectionSetting s;
    s.dataSource = file;
    vm::Database db;
    VERIFY_DATA(db.open(s));
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() > 0);
}

// A row changed by hand: check names exactly that pair and fails, --repair
// mends it, and the next check passes.
void tst_AdminTool::checkFindsAndRepairsInventory()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--sqlite"), file, QStringLiteral("--name"), QStringLiteral("管理员"),
                  QStringLiteral("--sample")},
                 "pw\n"),
             0);
    vm::ConnectionSetting s;
    s.dataSource = file;
    {
        vm::Database db;
        VERIFY_DATA(db.open(s));
        // Expected stock is receipts minus sales. Warehouse 1 has 10 - 3 = 7, which agrees with
        // its Storage row; warehouse 2 has 4 - 0 = 4 against a stored 5, so it is the one wrong
        // pair.
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 10), (1, 2, 1, 4)"));
        db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 3)"));
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, ProductID, Quantity) VALUES (1, 1, 7), (2, 1, 5)"));
    }
    const QStringList check{QStringLiteral("check"), QStringLiteral("--sqlite"), file};
    QString out;
    QCOMPARE(run(check, {}, &out), 1);
    // The space after "warehouse 1" keeps the test from tripping over a longer number such as 10.
    QVERIFY2(out.contains(QStringLiteral("warehouse 2")) && !out.contains(QStringLiteral("warehouse 1 ")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("on hand 5, receipts - sales 4")), qPrintable(out));
    QCOMPARE(run(check + QStringList{QStringLiteral("--repair")}, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("repaired:")) && out.contains(QStringLiteral("5 -> 4")), qPrintable(out));
    // A fresh process without --repair shows that the correction was saved, not just reported.
    QCOMPARE(run(check, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("consistent")), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_AdminTool)
#include "tst_admintool.moc"
