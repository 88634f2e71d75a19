/*
 * Runs the real program start inside the test process through RunVelmora, and checks its exit
 * status, the message boxes it raises and what it leaves on disk. A test first prepares an ini and
 * mostly a database in a temporary folder, points VELMORA_CONFIG at the ini, then makes a
 * ScriptedSeam and calls ResetTerminate before the start. The environment and the terminate state
 * belong to the whole process, so each test has to restore or reset them or the next one starts
 * from the wrong place. Tests that let the start succeed end it with RequestTerminate or by
 * rejecting the first dialog. The heap test alone does without a start and reads the process's own
 * memory map.
 */
#include "fixture.h"

#include "appstate.h"
#include "database.h"
#include "databasefile.h"
#include "provisioning.h"
#include "schema.h"
#include "startup.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>
#if defined(__GLIBC__)
#include <sys/mman.h>
#endif

// Start-up failures: the error box shows the reason and the program ends with
// a non-zero status before any window shows.
class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void badStartsEndWithError_data();
    void badStartsEndWithError();
    void unusableFilesRefusedBeforeAnyWrite_data();
    void unusableFilesRefusedBeforeAnyWrite();
    void emptyFileAtTheDefaultPlaceIsAFirstStart();
    void firstStartOfTheDayBacksUp_data();
    void firstStartOfTheDayBacksUp();
    void olderDatabaseUpgradedAndToldOnce();
    void refusedBeforeLogin_data();
    void refusedBeforeLogin();
    void heapPreparedInOneCall();
};

void tst_Startup::badStartsEndWithError_data()
{
    QTest::addColumn<QString>("setting");    // %1: the temp folder
    QTest::addColumn<QByteArray>("dbBytes"); // written to %1/v.db when not empty
    // In these rows 2 goes with an ini that is refused for what it says, and 1 with a readable ini
    // whose database cannot be used.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown-key") << QStringLiteral("[Connection]\nProvider=SQLite\nServer=x\n") << QByteArray() << 2 << QStringLiteral("Server");
    QTest::newRow("unknown-provider") << QStringLiteral("[Connection]\nProvider=SQLOLEDB.1\n") << QByteArray() << 2 << QStringLiteral("SQLOLEDB.1");
    QTest::newRow("not-a-database") << QStringLiteral("[Connection]\nProvider=SQLite\nData Source=%1/v.db\n")
                                    << QByteArray("this is not a database, just some text that is long enough to fill a header page..")
                                    << 1 << QStringLiteral("database");
    // A comment after the value, with the file it meant there: no first start.
    QTest::newRow("comment-after-file") << QStringLiteral("[Connection]\nProvider=SQLite\nData Source=%1/v.db ; 门店的账\n")
                                        << QByteArray("the database the setting meant") << 2 << QStringLiteral("注释");
    // Port 1 on the local machine normally has no listener, so the connection fails without any
    // server or network being needed; the message must still name the host.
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
    // Only the rows with a v.db path hold a %1. For the others arg finds no place to fill and
    // returns the text unchanged, at the price of a Qt warning in the log.
    f.write(setting.arg(dir.path()).toUtf8());
    // Closed before the start: the program opens the ini by its path, and bytes still in this
    // object's buffer would be missing there.
    f.close();
    // Rows without bytes leave v.db absent, so they test the setting alone.
    if (!dbBytes.isEmpty()) {
        QFile db(dir.filePath(QStringLiteral("v.db")));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(dbBytes);
    }
    qputenv("VELMORA_CONFIG", ini.toLocal8Bit());
    // Has to exist before the start, so that the boxes raised on the way are recorded in it.
    fx::ScriptedSeam seam;
    // Other tests in this process end their run with RequestTerminate; that request must not carry
    // over into this start.
    ResetTerminate();
    const int rc = RunVelmora();
    // Unset before the first check, because a failing QCOMPARE returns from the function at once
    // and would leave the variable set for the next row.
    qunsetenv("VELMORA_CONFIG");
    QCOMPARE(rc, status);
    // Besides ruling out a second box, this guards the calls to last() below, which need at least
    // one.
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().error);
    QVERIFY2(seam.last().text.contains(mentions, Qt::CaseInsensitive), qPrintable(seam.last().text));
    // Widgets may still exist after a failed start; what counts is that none of them is showing.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

void tst_Startup::unusableFilesRefusedBeforeAnyWrite_data()
{
    // The kind selects how the file is spoiled in the test body; a new row needs a branch there,
    // or it gets an intact database and no refusal.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("read-only-file") << QStringLiteral("read-only") << QStringLiteral("只读");
    QTest::newRow("zero-byte-file") << QStringLiteral("empty") << QStringLiteral("不是 Velmora 数据库");
    QTest::newRow("database-without-tables") << QStringLiteral("tableless") << QStringLiteral("缺少数据表 Provider");
    QTest::newRow("another-program-s-database") << QStringLiteral("foreign") << QStringLiteral("缺少数据表");
    QTest::newRow("three-pages-overwritten") << QStringLiteral("pages") << QStringLiteral("已损坏");
    QTest::newRow("header-page-overwritten") << QStringLiteral("header") << QStringLiteral("已损坏");
    // Too large to be checked before the login window: found while it shows.
    QTest::newRow("large-file-pages-overwritten") << QStringLiteral("large") << QStringLiteral("已损坏");
}

// A file that cannot serve is refused with its name, before the login window
// and before anything is written to it.
void tst_Startup::unusableFilesRefusedBeforeAnyWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shop.db"));
    vm::ConnectionSetting setting = vm::ConnectionSetting::defaults();
    setting.dataSource = file;
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves a
    // file of zero bytes.
    if (kind == QLatin1String("empty")) {
        QFile(file).open(QIODevice::WriteOnly);
    } else if (kind == QLatin1String("tableless") || kind == QLatin1String("foreign")) {
        QFile(file).open(QIODevice::WriteOnly);
        vm::Database db;
        db.open(setting);
        db.exec(kind == QLatin1String("foreign") ? QStringLiteral("CREATE TABLE invoices (no INTEGER)") : QStringLiteral("PRAGMA user_version = 1"));
    } else {
        // The remaining kinds start from a complete database made by the program and are spoiled
        // afterwards, so the damage or the permission is the only thing wrong with them.
        vm::FirstAdministrator admin;
        admin.name = QStringLiteral("管理员");
        admin.passwordHash = QStringLiteral("not-a-real-hash");
        vm::createDatabase(setting, admin, true);
        if (kind == QLatin1String("read-only"))
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        else if (kind == QLatin1String("pages"))
            fx::overwritePages(file, 3, 2024);
        else if (kind == QLatin1String("header"))
            fx::overwritePage(file, 1, 2024);
        // A blob of 40 * 1024 * 1024 = 41943040 bytes makes the file large, and the damage then
        // goes into three tables the program itself uses, not into the filler.
        if (kind == QLatin1String("large")) {
            QList<int> roots;
            {
                // This connection lives only in the inner block: the pages are overwritten behind
                // SQLite's back, which must not happen while a connection still has them cached.
                vm::Database db;
                db.open(setting);
                db.exec(QStringLiteral("CREATE TABLE filler (b BLOB)"));
                db.exec(QStringLiteral("INSERT INTO filler VALUES (zeroblob(40 * 1024 * 1024))"));
                // sqlite_master records the root page of each table's tree. Hitting that page
                // spoils the table wherever SQLite happened to place it, which a fixed page number
                // could not promise.
                for (const char *t : {"Customer", "Provider", "Product"})
                    roots << db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {{QString(), QString::fromLatin1(t)}}).toInt();
            }
            for (int p : roots)
                fx::overwritePage(file, p, quint32(p));
        }
    }
    // Taken after all preparation and before the start, so any difference found later was made by
    // the program.
    const QByteArray before = fx::fileBytes(file);
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    setting.save(ini);
    qputenv("VELMORA_CONFIG", ini.toLocal8Bit());
    fx::ScriptedSeam seam;
    ResetTerminate();
    const int rc = RunVelmora();
    qunsetenv("VELMORA_CONFIG");
    // The handler is static and so outlives the run; it is cleared to keep later tests from
    // calling into a start that has ended.
    vm::Database::setDamageHandler({});
    QCOMPARE(rc, 1);
    QCOMPARE(seam.boxes.size(), 1);
    const QString text = seam.last().text;
    QVERIFY2(text.contains(says) && text.contains(file), qPrintable(text));
    QCOMPARE(fx::fileBytes(file), before);
    // Comparing the main file is not enough: in write-ahead mode SQLite puts changes into the -wal
    // file first. One that exists but is empty holds no change and is accepted.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")) || QFileInfo(file + QStringLiteral("-wal")).size() == 0);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

// A first start cut short leaves an empty file at the default place: the next
// start asks for the first administrator again instead of refusing.
void tst_Startup::emptyFileAtTheDefaultPlaceIsAFirstStart()
{
    QTemporaryDir dir;
    // On Linux this moves the default data folder into the temporary one. The check on the path
    // below stops the test before it could touch a real database of the user running it.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // This ini is not created, so the start has no setting to go by and falls back to the default
    // place.
    qputenv("VELMORA_CONFIG", dir.filePath(QStringLiteral("none.ini")).toLocal8Bit());
    const QString file = vm::ConnectionSetting::defaultDatabaseFile();
    QVERIFY(file.startsWith(dir.path()));
    QDir().mkpath(QFileInfo(file).path());
    QFile(file).open(QIODevice::WriteOnly);
    fx::ScriptedSeam seam;
    QString shown;
    // Stands in for the operator at the first dialog: notes which one it is and cancels it. If no
    // dialog comes, shown stays empty and the comparison below fails.
    seam.modal << [&](QDialog *d) {
        shown = d->objectName();
        return int(QDialog::Rejected);
    };
    ResetTerminate();
    const int rc = RunVelmora();
    qunsetenv("VELMORA_CONFIG");
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(shown, QStringLiteral("cfrm_firstrun"));
    // Cancelling the first administrator is a normal end: status 0 and no box, unlike the refusals
    // above.
    QCOMPARE(rc, 0);
    QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
}

void tst_Startup::firstStartOfTheDayBacksUp_data()
{
    QTest::addColumn<bool>("daily");
    QTest::newRow("on") << true;
    QTest::newRow("turned-off") << false;
}

void tst_Startup::firstStartOfTheDayBacksUp()
{
    QFETCH(bool, daily);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shop.db"));
    vm::ConnectionSetting setting = vm::ConnectionSetting::defaults();
    setting.dataSource = file;
    vm::FirstAdministrator admin;
    admin.name = QStringLiteral("管理员");
    admin.passwordHash = QStringLiteral("not-a-real-hash");
    vm::createDatabase(setting, admin, true);
    // Set after the database is made, since the switch is only needed in the ini that the start
    // reads.
    setting.dailyBackup = daily;
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    setting.save(ini);
    // Checks that the switch survives saving and loading; otherwise a wrong result below could
    // come from the ini and not from the backup code.
    QCOMPARE(vm::ConnectionSetting::load(ini).dailyBackup, daily);
    qputenv("VELMORA_CONFIG", ini.toLocal8Bit());
    fx::ScriptedSeam seam;
    ResetTerminate();
    // The operator leaves once the backup is there (it is made in the
    // background; without one, at once).
    const QString backup = vm::dailyBackupPath(file, QDate::currentDate());
    // Limits the wait to 20000 ms. If the backup never comes, the run ends anyway and the check on
    // the file fails, rather than the test hanging.
    QElapsedTimer running;
    running.start();
    QTimer leave;
    QObject::connect(&leave, &QTimer::timeout, [&] {
        if (QFileInfo::exists(backup) || !daily || running.elapsed() > 20000)
            RequestTerminate();
    });
    // The timer ticks only once RunVelmora runs an event loop, so the start itself is not cut
    // short. With the backup turned off the first tick already leaves.
    leave.start(10);
    const int rc = RunVelmora();
    qunsetenv("VELMORA_CONFIG");
    QCOMPARE(rc, 0);
    // One comparison serves both rows: the file must be there when the switch is on and absent
    // when it is off.
    QCOMPARE(QFileInfo::exists(backup), daily);
    if (daily)
        QCOMPARE(vm::integrityProblems(backup), QStringList());
    // The backup is in the operation log, as one made from the menu is.
    vm::Database db;
    db.open(setting);
    // The pattern looks for the daily- part of the backup's file name in the logged values. It
    // gives 1 for the row that is on and 0 for the other, so a second entry for the same backup
    // fails too.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE Action = '备份' AND NewValues LIKE ?"),
                       {{QString(), QStringLiteral("%daily-%")}})
                 .toInt(),
             daily ? 1 : 0);
}

namespace {

// A database made by the program, set to the given stored schema version
// (0: none recorded, as databases made before versions were).
QString databaseAtVersion(const QTemporaryDir &dir, int version)
{
    const QString file = dir.filePath(QStringLiteral("shop.db"));
    vm::ConnectionSetting setting = vm::ConnectionSetting::defaults();
    setting.dataSource = file;
    vm::FirstAdministrator admin;
    admin.name = QStringLiteral("管理员");
    admin.passwordHash = QStringLiteral("not-a-real-hash");
    vm::createDatabase(setting, admin, true);
    vm::Database db;
    db.open(setting);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    // Version 0 also loses an index, so the upgrade meets a database that differs in structure and
    // not only in its number.
    if (version == 0)
        db.exec(QStringLiteral("DROP INDEX Stock_Pair"));
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    setting.save(ini);
    // Left set on return, because the caller starts the program next; the caller has to unset it.
    qputenv("VELMORA_CONFIG", ini.toLocal8Bit());
    return file;
}

// Reads the number over a connection of its own, so it shows what is in the file. SQLite answers 0
// for a database where none was ever set.
int storedVersion(const QString &file)
{
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = file;
    vm::Database db;
    db.open(s);
    return db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
}

} // namespace

// The operator starts the new program on an older database: it is upgraded
// before the login window and the operator is told once, with the backup.
void tst_Startup::olderDatabaseUpgradedAndToldOnce()
{
    QTemporaryDir dir;
    const QString file = databaseAtVersion(dir, 0);
    // Both passes use the same file: the first finds version 0 and upgrades it, the second finds
    // it current and must stay silent.
    for (int start = 0; start < 2; ++start) {
        fx::ScriptedSeam seam;
        ResetTerminate();
        // Fires on the first pass of the event loop, so the program leaves as soon as it begins to
        // wait for the operator.
        QTimer::singleShot(0, [] { RequestTerminate(); });
        QCOMPARE(RunVelmora(), 0);
        if (start == 1) {
            QVERIFY2(seam.boxes.isEmpty(), qPrintable(seam.texts().join(QLatin1Char('|'))));
            break;
        }
        QCOMPARE(seam.boxes.size(), 1);
        const fx::ScriptedSeam::Box box = seam.last();
        QVERIFY(!box.error);
        QVERIFY(box.flags & ui::MB_ICONINFORMATION);
        // A database with no recorded version counts as structure version 1, so the stored 0
        // appears as 1 both here and as v1 in the backup's name.
        QVERIFY2(box.text.contains(QStringLiteral("从结构版本 1 升级到版本 %1").arg(vm::kSchemaVersion)), qPrintable(box.text));
        const QStringList backups = QDir(dir.path()).entryList({QStringLiteral("shop.before-upgrade-v1-*.db")});
        QCOMPARE(backups.size(), 1);
        QVERIFY2(box.text.contains(dir.filePath(backups.first())), qPrintable(box.text));
        // The new number must be in the file itself; without it the second pass would upgrade and
        // tell the operator again.
        QCOMPARE(storedVersion(file), vm::kSchemaVersion);
    }
    qunsetenv("VELMORA_CONFIG");
}

void tst_Startup::refusedBeforeLogin_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("says");
    // Built from kSchemaVersion, so the row stays one version ahead when the program's own version
    // is raised.
    QTest::newRow("newer-than-the-program") << vm::kSchemaVersion + 1 << false
                                            << QStringLiteral("结构版本是 %1，比本程序的结构版本 %2 新").arg(vm::kSchemaVersion + 1).arg(vm::kSchemaVersion);
    QTest::newRow("older-while-another-copy-has-it-open") << 0 << true << QStringLiteral("正在使用它，现在不能升级");
}

// A database the program must not work on, or not upgrade now, ends the start
// with the reason before the login window, and stays as it was.
void tst_Startup::refusedBeforeLogin()
{
    QFETCH(int, version);
    QFETCH(bool, held);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = databaseAtVersion(dir, version);
    // Declared outside the if so that the second connection stays open during the whole start.
    vm::Database other;
    if (held) {
        vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
        s.dataSource = file;
        other.open(s);
    }
    fx::ScriptedSeam seam;
    ResetTerminate();
    const int rc = RunVelmora();
    qunsetenv("VELMORA_CONFIG");
    other.close();
    QCOMPARE(rc, 1);
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY(seam.last().error);
    QVERIFY2(seam.last().text.contains(says), qPrintable(seam.last().text));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    // The number must be the one the row began with: neither lowered to the program's version nor
    // raised by a half-done upgrade.
    QCOMPARE(storedVersion(file), version);
    // The refusal also has to come before the copy that an upgrade makes, so no backup may lie in
    // the folder.
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*before-upgrade*")}).isEmpty());
}

// The heap grows by 2 MB at once, its pages mapped in one call, and malloc
// keeps them for what follows rather than giving them back.
void tst_Startup::heapPreparedInOneCall()
{
#if !defined(__GLIBC__) || !defined(MADV_POPULATE_WRITE)
    QSKIP("only with the GNU C library's malloc and a kernel that maps pages ahead");
#else
    // Which of the pages below the heap's end are in memory.
    auto residentBelowEnd = [](size_t bytes) {
        const long page = sysconf(_SC_PAGESIZE);
        // mincore wants an address on a page boundary, so the end is rounded down. With 4096-byte
        // pages an end of 0x5008010 becomes 0x5008000.
        const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~uintptr_t(page - 1);
        // mincore fills one byte for each page: 2 MB in 4096-byte pages needs 512 of them.
        std::vector<unsigned char> in(bytes / size_t(page));
        // The call fails if part of the range is not mapped at all. Returning 0 then makes the
        // comparison fail, as it should for a heap that did not grow.
        if (mincore(reinterpret_cast<void *>(end - bytes), bytes, in.data()) != 0)
            return size_t(0);
        // Only the lowest bit says that the page is in memory; the others carry no promise and are
        // masked out. 512 resident pages of 4096 bytes give 2097152.
        return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) * size_t(page);
    };
    // Returns the number of bytes made ready, which is also the span looked at below the heap's
    // end.
    const size_t mapped = PrepareHeap();
    QCOMPARE(mapped, size_t(2) << 20);
    QCOMPARE(residentBelowEnd(mapped), mapped);
    // A small block taken and given back leaves the top in place.
    std::free(std::malloc(64));
    // A free at the top of the heap is where malloc may give memory back; had it done so, the end
    // would have moved down and this span would no longer be the prepared one.
    QCOMPARE(residentBelowEnd(mapped), mapped);
#endif
}

// The windows need a QApplication, which QTEST_MAIN makes. The moc file is included by hand
// because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
