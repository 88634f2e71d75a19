/*
 * Starts the velmora-admin program as a separate process and judges it by its exit status, its
 * printed text and the files it leaves. In these tests 0 means success, 1 a refusal or a fault
 * found, and 2 a wrong command line. run() feeds standard input and collects the output;
 * initSample() makes a database, which the tests then alter through vm::Database or by overwriting
 * pages. Connections opened for that live in inner blocks, so that they are gone before the tool
 * needs the file. Each test has its own temporary directory and shares no state with the others.
 */
#include "fixture.h"

#include "passwordhash.h"
#include "schema.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// velmora-admin as an administrator runs it: a new database with its first
// administrator, and refusals that change nothing.
class tst_AdminTool : public QObject {
    Q_OBJECT
private slots:
    void initCreatesAndRefusesExisting();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void usageErrors_data();
    void usageErrors();
    void writeConfigRoundTrip();
    void checkBackupRestore();
    void checkFindsAndRepairsInventory();
    void checkRefusesWhatIsNoFile_data();
    void checkRefusesWhatIsNoFile();
    void storedNamesCannotDriveTheTerminal();
    void killedBackupLeavesNothingBehind();
    void backupPostgresqlTakesCatalogAsName();
    void upgradeAndCheckShowTheVersion();
    void logPrintsWhoDidWhat();
};

// Runs the tool; -1 when it crashed or was still running after `ms`.
static int run(const QStringList &args, const QByteArray &input, QString *output = nullptr, int ms = 60000)
{
    // A program that cannot be started also gives -1, because waitForFinished returns false for
    // it.
    QProcess p;
    p.start(QStringLiteral(VELMORA_ADMIN), args);
    p.write(input);
    // Ends the tool's standard input after `input`, so a tool that reads on meets the end of the
    // data instead of waiting until the time limit.
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(ms);
    if (!ended) {
        p.kill();
        // Waits for the killed process to end, so that QProcess is not destroyed while it still
        // runs.
        p.waitForFinished();
    }
    // Error output is appended after standard output, so the order of lines across the two streams
    // is not the order in which they were printed.
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // An exit code means something only after a normal exit. Crash and timeout become -1, which
    // differs from every status the tests expect.
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A new SQLite database made by the tool, with sample data and administrator "a".
static QString initSample(const QTemporaryDir &dir)
{
    const QString file = dir.filePath(QStringLiteral("v.db"));
    // QCOMPARE leaves its function with a plain return, which does not compile in one that returns
    // a QString, so a failure here ends the whole run through qFatal.
    if (run({QStringLiteral("init"), QStringLiteral("--sqlite"), file, QStringLiteral("--name"), QStringLiteral("a"), QStringLiteral("--sample")},
            "pw\n")
        != 0)
        qFatal("velmora-admin init failed");
    return file;
}

// The provider is left at its default, which the tests rely on being SQLite.
static vm::ConnectionSetting sqliteAt(const QString &file)
{
    vm::ConnectionSetting s;
    s.dataSource = file;
    return s;
}

void tst_AdminTool::initCreatesAndRefusesExisting()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    QString out;
    // As long a password as the windows take, counted in characters.
    const QString password = QStringLiteral("密码").repeated(16) + QStringLiteral("s3cret").repeated(5) + QStringLiteral("xx");
    // 2 x 16 + 6 x 5 + 2 = 64 characters. In UTF-8 the 32 Chinese ones take three bytes each, 128
    // bytes in all, so a limit counted in bytes would refuse this password.
    QCOMPARE(password.size(), 64);
    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--sqlite"), file, QStringLiteral("--name"), QStringLiteral("管理员"),
                  QStringLiteral("--number"), QStringLiteral("07"), QStringLiteral("--sample")},
                 password.toUtf8() + "\n", &out),
             0);
    // A piece of the password is enough to show that the tool does not echo it.
    QVERIFY2(!out.contains(QStringLiteral("s3cret")), qPrintable(out));
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(file)));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT username FROM cuser WHERE userID = '07'")).toString(), QStringLiteral("管理员"));
        QVERIFY(db.scalar(QStringLiteral("SELECT manager FROM cuser WHERE userID = '07'")).toBool());
        const QString pass = db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = '07'")).toString();
        // The stored value is checked through verifyPassword and not compared as text, since the
        // column holds a hash. This also proves that the program accepts what the tool wrote.
        QVERIFY(vm::verifyPassword(password, pass));
        QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() > 0);
    }
    // Without --sample: the tables and the administrator only.
    const QString bare = dir.filePath(QStringLiteral("bare.db"));
    QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--sqlite"), bare, QStringLiteral("--name"), QStringLiteral("b")}, "pw\n"), 0);
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(bare)));
        // Counts cannot be negative, so a sum of 0 means that both tables are empty.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() + db.scalar(QStringLiteral("SELECT count(*) FROM Product")).toInt(), 0);
        // No --number was given: the first administrator then gets 01.
        QCOMPARE(db.scalar(QStringLiteral("SELECT userID FROM cuser")).toString(), QStringLiteral("01"));
    }
    // The whole file is kept, so that the refused second init can be shown to have changed not a
    // single byte.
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

void tst_AdminTool::usageErrors_data()
{
    // The args may hold %1, which usageErrors replaces by its temporary directory. `says` is a
    // text the output must contain, and `input` goes to the tool's standard input.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("write-config") << QByteArray();
    QTest::newRow("unknown-command") << QStringList{QStringLiteral("drop")} << 2 << QStringLiteral("unknown command") << QByteArray();
    // Five Chinese characters are ten bytes in GB2312, over the limit of 8, although a count of
    // characters would let them pass.
    QTest::newRow("long-name") << QStringList{QStringLiteral("init"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"),
                                               QStringLiteral("--name"), QStringLiteral("五个汉字啊")}
                               << 2 << QStringLiteral("8 bytes") << QByteArray("pw\n");
    QTest::newRow("long-number") << QStringList{QStringLiteral("init"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"),
                                                 QStringLiteral("--number"), QStringLiteral("001"), QStringLiteral("--name"), QStringLiteral("a")}
                                 << 2 << QStringLiteral("2 bytes") << QByteArray("pw\n");
    // The list stops after --name, so the string a row appends becomes the value of that option.
    const QStringList named{QStringLiteral("init"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"), QStringLiteral("--name")};
    QTest::newRow("escape-in-name") << named + QStringList{QStringLiteral("a\x1b[2J")} << 2 << QStringLiteral("control characters") << QByteArray("pw\n");
    QTest::newRow("newline-in-name") << named + QStringList{QStringLiteral("a\nb")} << 2 << QStringLiteral("control characters") << QByteArray("pw\n");
    // The database does not exist either, so the expected text also shows that the date is checked
    // before the file is looked for. Dates are given in ISO form, as in logPrintsWhoDidWhat.
    QTest::newRow("log-bad-date") << QStringList{QStringLiteral("log"), QStringLiteral("--sqlite"), QStringLiteral("%1/n.db"),
                                                  QStringLiteral("--since"), QStringLiteral("17.12.2026")}
                                  << 2 << QStringLiteral("bad date") << QByteArray();
    // One character more than the longest password that initCreatesAndRefusesExisting gets
    // accepted.
    QTest::newRow("password-65") << named + QStringList{QStringLiteral("a")} << 2 << QStringLiteral("64 characters")
                                  << QByteArray(65, 'p') + "\n";
}

void tst_AdminTool::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    for (QString &a : args)
        a.replace(QStringLiteral("%1"), dir.path());
    QString out;
    QCOMPARE(run(args, input, &out), status);
    QVERIFY2(out.contains(says), qPrintable(out));
    // A command line that is refused must not leave a half-made database behind. Rows that never
    // name n.db pass this trivially.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("n.db"))));
}

void tst_AdminTool::writeConfigRoundTrip()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    QCOMPARE(run({QStringLiteral("write-config"), QStringLiteral("--config"), ini, QStringLiteral("--postgresql"), QStringLiteral("--host"),
                  QStringLiteral("db.lan"), QStringLiteral("--port"), QStringLiteral("6543"), QStringLiteral("--catalog"),
                  QStringLiteral("shop"), QStringLiteral("--user"), QStringLiteral("clerk")},
                 QByteArray()),
             0);
    // Read back with the program's own loader, so tool and program must agree on the file's
    // format. The host arrives as dataSource and the catalog as initialCatalog.
    const vm::ConnectionSetting s = vm::ConnectionSetting::load(ini);
    QCOMPARE(s.provider, vm::Dialect::PostgreSQL);
    QCOMPARE(s.dataSource, QStringLiteral("db.lan"));
    QCOMPARE(s.port, 6543);
    QCOMPARE(s.initialCatalog, QStringLiteral("shop"));
    QCOMPARE(s.userId, QStringLiteral("clerk"));
}

// One database goes through steps that build on each other: a backup of the whole file, a later
// row and a lost table, damaged pages, and a restore that must bring back the state of the backup.
// Their order matters.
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
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(backup).constData(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since the backup holds the same data as the database.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    const QByteArray backupBytes = fx::fileBytes(backup);
    QCOMPARE(run(QStringList{QStringLiteral("backup"), backup} + on, {}, &out), 1); // never over an existing file
    QCOMPARE(fx::fileBytes(backup), backupBytes);
    // Without a file name the command line itself is wrong, hence 2 and not the 1 of a refused
    // backup.
    QCOMPARE(run(QStringList{QStringLiteral("backup")} + on, {}, &out), 2);

    // Kept from here on: the backup holds what the database held then.
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(file)));
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('备份之后')"));
    }
    // A table gone is named.
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(file)));
        db.exec(QStringLiteral("DROP TABLE Customer"));
    }
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("table Customer is missing")) && out.contains(QStringLiteral("check: 1 fault found")), qPrintable(out));

    fx::overwritePages(file, 3, 99);
    // Compared twice below: with the file after both checks, and with the copy that restore puts
    // aside.
    const QByteArray damaged = fx::fileBytes(file);
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("fault")) && !out.contains(QStringLiteral("no faults")), qPrintable(out));
    // A damaged file is never repaired: that would spread the damage.
    QCOMPARE(run(QStringList{QStringLiteral("check"), QStringLiteral("--repair")} + on, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("not repaired")) && !out.contains(QStringLiteral("repaired:")), qPrintable(out));
    QCOMPARE(fx::fileBytes(file), damaged);

    // Not while a copy of the program has the database open.
    {
        // A separate copy is used, so that this refusal leaves the damaged v.db alone for the
        // restore that follows.
        QFile::copy(backup, dir.filePath(QStringLiteral("keep.db")));
        vm::Database busy;
        VERIFY_DATA(busy.open(sqliteAt(dir.filePath(QStringLiteral("keep.db")))));
        QCOMPARE(run({QStringLiteral("restore"), backup, QStringLiteral("--sqlite"), dir.filePath(QStringLiteral("keep.db"))}, {}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("正在被使用")), qPrintable(out));
    }

    // An empty log beside the database (a reader leaves one) holds nothing:
    // nothing is saved of it.
    QFile(file + QStringLiteral("-wal")).open(QIODevice::WriteOnly);
    QCOMPARE(run(QStringList{QStringLiteral("restore"), backup} + on, {}, &out), 0);
    // The path is taken up to the next white space, so this relies on a temporary directory
    // without blanks in its name.
    const QRegularExpressionMatch saved = QRegularExpression(QStringLiteral("saved as (\\S+)")).match(out);
    QVERIFY2(saved.hasMatch() && saved.captured(1).contains(QStringLiteral("before-restore")), qPrintable(out));
    // The replaced file is saved byte for byte, damage included, so nothing is lost if the restore
    // was a mistake.
    QCOMPARE(fx::fileBytes(saved.captured(1)), damaged);
    QVERIFY2(!QFile::exists(saved.captured(1) + QStringLiteral("-wal")), qPrintable(QDir(dir.path()).entryList().join(u' ')));
    // SQLite takes a -wal file by its name, so a log left from the replaced database would be read
    // as belonging to the restored one.
    QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
    QCOMPARE(run(QStringList{QStringLiteral("check")} + on, {}, &out), 0);
    vm::Database db;
    VERIFY_DATA(db.open(sqliteAt(file)));
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() > 0);
    // The row was inserted after the backup was made, so it must be gone, while the sample's own
    // warehouses are back.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Depot WHERE DepotName = '备份之后'")).toInt(), 0);
}

// A row changed by hand: check names exactly that pair and fails, --repair
// mends it, and the next check passes; on a file with faults it mends nothing.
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
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 10), (1, 2, 1, 4)"));
        db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 3)"));
        db.exec(QStringLiteral("INSERT INTO Transfer (ProductID, FromDepotID, ToDepotID, Quantity) VALUES (1, 1, 2, 1)"));
        db.exec(QStringLiteral("INSERT INTO Adjustment (CountID, DepotID, ProductID, Quantity) VALUES (1, 2, 1, -1)"));
        // Warehouse 1: 10 received - 3 sold - 1 moved out = 6, as stored here. Warehouse 2: 4
        // received + 1 moved in - 1 adjusted = 4, but 5 is stored, which makes it the one
        // differing pair.
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, ProductID, Quantity) VALUES (1, 1, 6), (2, 1, 5)"));
    }
    const QStringList check{QStringLiteral("check"), QStringLiteral("--sqlite"), file};
    QString out;
    QCOMPARE(run(check, {}, &out), 1);
    // The blank after the 1 keeps the search from matching a longer number that merely begins with
    // 1.
    QVERIFY2(out.contains(QStringLiteral("warehouse 2")) && !out.contains(QStringLiteral("warehouse 1 ")), qPrintable(out));
    // The expected figure and every kind of record behind it.
    QVERIFY2(out.contains(QStringLiteral("on hand 5, expected 4 (1 receipts, 0 sales, 1 transfers, 1 adjustments)")), qPrintable(out));
    QCOMPARE(run(check + QStringList{QStringLiteral("--repair")}, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("repaired:")) && out.contains(QStringLiteral("5 -> 4")), qPrintable(out));
    {
        vm::Database db;
        VERIFY_DATA(db.open(s));
        // Joining the columns lets one comparison check the whole log entry. The key 1/2 is
        // product 1 in warehouse 2.
        QCOMPARE(db.scalar(QStringLiteral("SELECT OperatorName || ' ' || TableName || ' ' || RecordKey || ' ' || Action FROM OperationLog "
                                          "WHERE Action = '修复'"))
                     .toString(),
                 QStringLiteral("velmora-admin Storage 1/2 修复"));
    }
    QCOMPARE(run(check, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("consistent")), qPrintable(out));

    // Damage that neither the inventory check nor its repair ever reads (an
    // index of the user table): the file is still faulty, so --repair checks
    // the inventory but leaves it as it is.
    int page = 0;
    {
        vm::Database db;
        VERIFY_DATA(db.open(s));
        // Raises the expected quantity to 4 + 6 = 10 while Storage keeps 4, so the file has
        // something to repair when the damage is added.
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, DepotID, ProductID, Quantity) VALUES (1, 2, 1, 6)"));
        // SQLite keeps the number of each index's first page in sqlite_master, which gives a page
        // to damage that belongs to the user table's index alone.
        page = db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'cuser' ORDER BY name LIMIT 1"))
                   .toInt();
    }
    // No index found would give 0, and page 1 holds the file header and the schema, whose loss
    // would keep the database from opening at all.
    QVERIFY(page > 1);
    // QFileInfo gives 0 for a missing file as well, so either no log or an empty one passes.
    QCOMPARE(QFileInfo(file + QStringLiteral("-wal")).size(), 0); // the page is in the file, not in a log
    fx::overwritePage(file, page, 7);
    // Both findings must be reported: damage in the file does not stop the inventory check.
    QCOMPARE(run(check, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("fault: ")) && out.contains(QStringLiteral("on hand 4, expected 10")), qPrintable(out));
    // A damage marker beside the file (left by whatever met the damage
    // before) keeps it from opening at all, and then nothing is repaired
    // whatever --repair decides: without it, the inventory is read below.
    QFile::remove(vm::Database::damageMarker(file));
    QCOMPARE(run(check + QStringList{QStringLiteral("--repair")}, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("checked but not repaired")) && out.contains(QStringLiteral("on hand 4, expected 10"))
                 && !out.contains(QStringLiteral("repaired:")),
             qPrintable(out));
    vm::Database db;
    VERIFY_DATA(db.open(s));
    // Still the old figure and not 10, read from the table itself and not from the tool's report.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = 1 AND DepotID = 2")).toDouble(), 4.0);
}

void tst_AdminTool::checkRefusesWhatIsNoFile_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << false << QStringLiteral("no such file");
    QTest::newRow("pipe") << true << QStringLiteral("not a regular file");
}

// What the setting names is no database file: one fault that says so, at
// once (a pipe is never opened: that would wait for a writer for ever).
void tst_AdminTool::checkRefusesWhatIsNoFile()
{
    QFETCH(bool, pipe);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.db"));
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    QString out;
    // With the shorter limit a tool that hangs on the pipe is killed after 15 seconds, and run()
    // gives -1 instead of the expected 1.
    QCOMPARE(run({QStringLiteral("check"), QStringLiteral("--sqlite"), file}, {}, &out, 15000), 1);
    QVERIFY2(out.contains(says) && out.count(QStringLiteral("fault:")) == 1 && out.contains(QStringLiteral("check: 1 fault found")),
             qPrintable(out));
    if (!pipe)
        return;
    // Nor is a backup put in its place.
    QTemporaryDir other;
    const QString good = initSample(other);
    // The backup itself is good and lies in another directory, so the refusal can only come from
    // what stands at the target.
    QCOMPARE(run({QStringLiteral("restore"), good, QStringLiteral("--sqlite"), file}, {}, &out, 15000), 1);
    QVERIFY2(out.contains(QStringLiteral("不是文件")), qPrintable(out));
    // isFile is false for a pipe; it would be true had the backup been put in its place.
    QVERIFY(!QFileInfo(file).isFile());
}

// A name stored with terminal escapes, a bell and a line of its own: the check
// prints it escaped on its one line, and nothing else prints a control
// character.
void tst_AdminTool::storedNamesCannotDriveTheTerminal()
{
    QTemporaryDir dir;
    const QString file = initSample(dir);
    // Holds a sequence that sets the terminal's title and ends with a bell, one that clears the
    // screen, and a line break followed by the words of a passing check.
    const QString forged = QStringLiteral("笔\x1b]0;x\x07\x1b[2J\ninventory: consistent");
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(file)));
        // 10 received against 7 in Storage makes the pair differ, which is what brings the name
        // into the report. It is stored in all three tables, so it appears whichever one the tool
        // reads it from.
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, DepotID, ProductID, ProductName, Quantity) VALUES (1, 1, 1, ?, 10)"),
                {{QString(), forged}});
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, ProductID, ProductName, Quantity) VALUES (1, 1, ?, 7)"), {{QString(), forged}});
        db.exec(QStringLiteral("UPDATE Product SET ProductName = ? WHERE ProductID = 1"), {{QString(), forged}});
    }
    QString out;
    QCOMPARE(run({QStringLiteral("check"), QStringLiteral("--sqlite"), file}, {}, &out), 1);
    // Line breaks are let through here, because the tool ends its own lines with them; the checks
    // below show that none came from the name.
    for (QChar c : out)
        QVERIFY2(c == u'\n' || c.category() != QChar::Other_Control, qPrintable(QStringLiteral("U+%1 printed").arg(c.unicode(), 4, 16)));
    // Each control character appears as \x and two hexadecimal digits, the line break as \x0A, and
    // the rest of the name is unchanged.
    QVERIFY2(out.contains(QStringLiteral("(笔\\x1B]0;x\\x07\\x1B[2J\\x0Ainventory: consistent)")), qPrintable(out));
    const QStringList lines = out.split(u'\n');
    // Had the line break been printed as it is, the name's second part would stand at the start of
    // a line and read as the tool's verdict.
    for (const QString &l : lines)
        QVERIFY2(!l.startsWith(QStringLiteral("inventory: consistent")), qPrintable(out));
    QVERIFY2(lines.contains(QStringLiteral("inventory: INCONSISTENT (1 differing pairs, 0 orphaned rows)")), qPrintable(out));
}

// A backup killed half way leaves its part file and the part's journal; the
// next backup to that name clears them, but never a backup still running.
void tst_AdminTool::killedBackupLeavesNothingBehind()
{
    QTemporaryDir dir;
    const QString file = initSample(dir);
    const QString backup = dir.filePath(QStringLiteral("monday.db"));
    const QString dead = backup + QStringLiteral(".part-%1").arg(0x3ffffffe); // beyond any process number in use
    // The test's own process number, which is certainly in use while the tool runs, so this part
    // file counts as a running backup's.
    const QString alive = backup + QStringLiteral(".part-%1").arg(::getpid());
    // The process number is as dead as the first one's, but the name belongs to another backup, so
    // the file must stay.
    const QString unrelated = dir.filePath(QStringLiteral("tuesday.db.part-%1").arg(0x3ffffffe));
    for (const QString &f : {dead, dead + QStringLiteral("-journal"), alive, unrelated})
        QVERIFY(QFile(f).open(QIODevice::WriteOnly));
    QString out;
    QCOMPARE(run({QStringLiteral("backup"), backup, QStringLiteral("--sqlite"), file}, {}, &out), 0);
    QVERIFY(QFile::exists(backup));
    QVERIFY(!QFile::exists(dead));
    QVERIFY(!QFile::exists(dead + QStringLiteral("-journal")));
    QVERIFY(QFile::exists(alive));
    QVERIFY(QFile::exists(unrelated));
}

// pg_dump would read a catalog holding "host=... dbname=..." as a connection
// string and dump another database: the catalog is a database name only.
void tst_AdminTool::backupPostgresqlTakesCatalogAsName()
{
    if (!fx::backends().contains(QStringLiteral("postgresql")))
        QSKIP("PostgreSQL only (VELMORA_TEST_PG)");
    fx::TestDatabase db(QStringLiteral("postgresql"));
    const vm::ConnectionSetting s = db.setting();
    QTemporaryDir dir;
    QStringList on{QStringLiteral("--postgresql"), QStringLiteral("--host"), s.dataSource, QStringLiteral("--user"), s.userId};
    // A port of 0 means that none is set; the option is then left out and the default applies.
    if (s.port)
        on << QStringLiteral("--port") << QString::number(s.port);
    const QString good = dir.filePath(QStringLiteral("good.dump"));
    QString out;
    // Shows that server, user and port are right, so the failure further down can only be due to
    // the catalog.
    QCOMPARE(run(QStringList{QStringLiteral("backup"), good, QStringLiteral("--catalog"), s.initialCatalog} + on, {}, &out), 0);
    QVERIFY2(QFileInfo(good).size() > 0, qPrintable(out));
    QCOMPARE(run(QStringList{QStringLiteral("check"), QStringLiteral("--catalog"), s.initialCatalog} + on, {}, &out), 0);

    // Read as a connection string this would lead to the very database backed up above, and the
    // command would succeed. Only when the whole text is taken as a name is there no such
    // database.
    const QString other = QStringLiteral("host=%1 port=%2 dbname=%3").arg(s.dataSource).arg(s.port).arg(s.initialCatalog);
    const QString bad = dir.filePath(QStringLiteral("bad.dump"));
    QCOMPARE(run(QStringList{QStringLiteral("backup"), bad, QStringLiteral("--catalog"), other} + on, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("does not exist")), qPrintable(out));
    QVERIFY(!QFile::exists(bad));
}

// `upgrade` does what the program does when it opens an older database and
// says what it did; `check` shows the stored version beside the program's.
void tst_AdminTool::upgradeAndCheckShowTheVersion()
{
    QTemporaryDir dir;
    const QString file = initSample(dir);
    auto setVersion = [&](int version) {
        vm::Database db;
        db.open(sqliteAt(file));
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    };
    const QStringList on{QStringLiteral("--sqlite"), file};
    const QStringList check = QStringList{QStringLiteral("check")} + on, upgrade = QStringList{QStringLiteral("upgrade")} + on;
    const int mine = vm::kSchemaVersion;
    QString out;
    // Only the version mark is lowered; the tables stay as init made them. The texts below show
    // that a mark of 0 is reported as version 1.
    setVersion(0);
    // An older version is no fault: check still ends with 0 and merely points to the upgrade
    // command.
    QCOMPARE(run(check, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("schema version 1 (this program's: %1)").arg(mine)) && out.contains(QStringLiteral("velmora-admin upgrade")),
             qPrintable(out));
    {
        // Holds the database open while upgrade runs, which has to refuse. The block ends before
        // the next attempt, which then succeeds.
        vm::Database other;
        VERIFY_DATA(other.open(sqliteAt(file)));
        QCOMPARE(run(upgrade, {}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("不能升级")), qPrintable(out));
    }
    QCOMPARE(run(upgrade, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("from schema version 1 to %1").arg(mine)), qPrintable(out));
    // Upgrade copies the database first and puts the old version into the copy's name. Exactly one
    // copy also shows that the refused attempt above left none.
    const QStringList backups = QDir(dir.path()).entryList({QStringLiteral("v.before-upgrade-v1-*.db")});
    QCOMPARE(backups.size(), 1);
    QVERIFY2(out.contains(dir.filePath(backups.first())), qPrintable(out));
    // A second run finds the version up to date and counts as success, so the command can be
    // repeated.
    QCOMPARE(run(upgrade, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("nothing to upgrade")), qPrintable(out));
    QCOMPARE(run(check, {}, &out), 0);
    // One arg() call fills both places marked %1, so stored and own version must be the same
    // number.
    QVERIFY2(out.contains(QStringLiteral("schema version %1 (this program's: %1)").arg(mine)), qPrintable(out));

    // One above the program's own version: both commands must refuse a database made by a newer
    // program.
    setVersion(mine + 1);
    QCOMPARE(run(upgrade, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("结构版本是 %1").arg(mine + 1)), qPrintable(out));
    QCOMPARE(run(check, {}, &out), 1);
    QVERIFY2(out.contains(QStringLiteral("newer than this program")), qPrintable(out));
}

void tst_AdminTool::logPrintsWhoDidWhat()
{
    QTemporaryDir dir;
    const QString file = initSample(dir);
    // 2 + 1 + 3 + 1 + 7 = 14 characters. The part after the line break imitates the start of a log
    // line.
    const QString forged = QStringLiteral("深圳\x1b[2J\n1  01 a"); // within the column's 20
    {
        vm::Database db;
        VERIFY_DATA(db.open(sqliteAt(file)));
        // Set before the two updates, so that the log names operator 01 for them; the rows that
        // init made are logged under the tool's own name.
        db.setOperator(QStringLiteral("01"), QStringLiteral("a"));
        db.exec(QStringLiteral("UPDATE Provider SET City = ? WHERE ProviderID = 1"), {{QString(), forged}});
        db.exec(QStringLiteral("UPDATE Customer SET City = '北京' WHERE CustomerID = 1"));
    }
    const QStringList log{QStringLiteral("log"), QStringLiteral("--sqlite"), file};
    QString out;
    // The table is given in lower case and still finds Provider, so case does not matter here.
    // With the key, the update of Customer stays out.
    QCOMPARE(run(log + QStringList{QStringLiteral("--table"), QStringLiteral("provider"), QStringLiteral("--key"), QStringLiteral("1")}, {}, &out), 0);
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // The insert by init, the operator's update and the closing count. A line break printed from
    // the stored city would make it four.
    QCOMPARE(lines.size(), 3);
    // Made by the tool's init, changed by the operator; the stored text
    // prints on its own line and drives nothing.
    QVERIFY2(lines[0].contains(QStringLiteral("velmora-admin")) && lines[0].contains(QStringLiteral("Provider 1  新增")), qPrintable(out));
    QVERIFY2(lines[1].contains(QStringLiteral("01 a")) && lines[1].contains(QStringLiteral("Provider 1  修改")), qPrintable(out));
    // Old and new value stand side by side, the new one escaped. Nothing may follow it on the
    // line.
    QVERIFY2(lines[1].endsWith(QStringLiteral("City：广州 → 深圳\\x1B[2J\\x0A1  01 a")), qPrintable(out));
    QCOMPARE(lines[2], QStringLiteral("2 lines"));
    for (QChar c : out)
        QVERIFY2(c == u'\n' || c.category() != QChar::Other_Control, qPrintable(QStringLiteral("U+%1 printed").arg(c.unicode(), 4, 16)));

    // Every table; from a day on; a backup is noted as the tool's.
    QCOMPARE(run(log, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("Customer 1  修改  City：")), qPrintable(out));
    // No entry can be dated from tomorrow on, so the exact comparison below shows that the count
    // line is printed even when nothing is found.
    QCOMPARE(run(log + QStringList{QStringLiteral("--since"), QDate::currentDate().addDays(1).toString(Qt::ISODate)}, {}, &out), 0);
    QCOMPARE(out, QStringLiteral("0 lines\n"));
    const QString backup = dir.filePath(QStringLiteral("b.db"));
    QCOMPARE(run({QStringLiteral("backup"), backup, QStringLiteral("--sqlite"), file}, {}, &out), 0);
    // A backup changes no single table, so it is logged under this name in place of a table's.
    QCOMPARE(run(log + QStringList{QStringLiteral("--table"), QStringLiteral("数据库")}, {}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("velmora-admin")) && out.contains(QStringLiteral("备份  file：") + backup), qPrintable(out));
}

// Sets up a QCoreApplication without any window system, so the tests run on a machine with no
// display.
QTEST_GUILESS_MAIN(tst_AdminTool)
#include "tst_admintool.moc"
