/*
 * Puts SQLite database files through damage, backup and restore, and compares raw bytes, row
 * counts and file modes to see what was written and what was not. Each test makes a shop database
 * in a subdirectory of its own, because all of them share one temporary directory, and then
 * damages, copies or replaces it. Damage is reported through a static handler that init sets and
 * cleanup removes. The program also has a second role: started with --another-copy it is a second
 * process on the same file, which is why it has its own main.
 */
#include "fixture.h"

#include "database.h"
#include "databasefile.h"
#include "datatest.h"
#include "provisioning.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// The SQLite file itself: damage stops every write from its first sign,
// backups are consistent copies that are checked, a restore keeps what it
// replaces, and the files are private to their user.
class tst_DatabaseFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a test with
    // a _data slot.
    void init();
    void cleanup();
    void damageSeenByAStatementStopsWrites();
    void fileCheckKeepsWritesOutOfTheFileUntilItHasPassed_data();
    void fileCheckKeepsWritesOutOfTheFileUntilItHasPassed();
    void damagedFileAndItsLogAreLeftAsTheyWere();
    void damageFoundByOneCopyStopsTheOthers();
    void backupIsOneSnapshotAndChecked();
    void backupRefusals();
    void restoreKeepsTheReplacedDatabase();
    void restoreRefusals_data();
    void restoreRefusals();
    void dailyBackupsKeepSeven();
    void dailyBackupClearsWhatKilledRunsLeft();
    void stoppingTheCheckStopsTheDailyBackup();
    void dailyBackupIsLoggedWhenItCanBe();
    void filesArePrivate();

private:
    QString makeShop(const QString &name = QStringLiteral("shop/v.db"));
    vm::ConnectionSetting settingOf(const QString &file) const;
    // Lives as long as the test object, so files of earlier tests are still there. A new test
    // needs a subdirectory name that no other uses.
    QTemporaryDir m_dir;
    QStringList m_told; // what the damage handler heard
};

// Makes a complete database with one administrator and returns its path. The subdirectory in the
// name does not exist beforehand, so createDatabase has to make it. The hash can be a dummy
// because no test here logs in.
QString tst_DatabaseFile::makeShop(const QString &name)
{
    const QString file = m_dir.filePath(name);
    vm::FirstAdministrator admin;
    admin.name = QStringLiteral("管理员");
    admin.passwordHash = QStringLiteral("not-a-real-hash");
    vm::createDatabase(settingOf(file), admin, true);
    return file;
}

// Starts from the defaults, which select SQLite, and changes only the file.
vm::ConnectionSetting tst_DatabaseFile::settingOf(const QString &file) const
{
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = file;
    return s;
}

void tst_DatabaseFile::init()
{
    QVERIFY(m_dir.isValid());
    m_told.clear();
    // The lambda holds this, so it must not outlive the test object.
    vm::Database::setDamageHandler([this](const QString &text) { m_told << text; });
}

// Qt Test runs this even after a failed test, so the handler does not stay behind.
void tst_DatabaseFile::cleanup() { vm::Database::setDamageHandler({}); }

// SQLite's schema table records the first page of each table's b-tree. Page 1 holds the schema
// itself, so the root of an ordinary table is 2 or higher, which the first test checks before it
// overwrites anything.
static int rootPageOf(vm::Database &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?"), {{QString(), table}}).toInt();
}

void tst_DatabaseFile::damageSeenByAStatementStopsWrites()
{
    const QString file = makeShop(QStringLiteral("a/v.db"));
    int depotPage = 0;
    {
        // The scope ends this connection before the page is overwritten, so the later one has to
        // read the page from the file and not from a cache.
        vm::Database db;
        db.open(settingOf(file));
        depotPage = rootPageOf(db, QStringLiteral("Depot"));
    }
    QVERIFY(depotPage > 1);
    // Only Depot's root page is hit. The schema and Product stay readable, so opening succeeds and
    // the damage shows when a statement reads Depot.
    fx::overwritePage(file, depotPage, 7);
    const QByteArray damaged = fx::fileBytes(file);

    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    // A table on sound pages still reads until the first sign.
    VERIFY_DATA(db.scalar(QStringLiteral("SELECT count(*) FROM Product")));
    VERIFY_ERROR_CONTAINS(db.exec(QStringLiteral("SELECT * FROM Depot")), file);
    QCOMPARE(m_told.size(), 1);
    QVERIFY2(m_told.first().contains(file) && m_told.first().contains(QStringLiteral("velmora-admin")), qPrintable(m_told.first()));
    QVERIFY(vm::Database::isDamaged(file));
    // From then on nothing more is written, on this connection or another.
    bool damagedKind = false;
    // Catches the exception itself because the reason, and not just the text, has to say Damaged.
    // The pages of Provider were not touched, so the refusal comes from the remembered damage and
    // not from meeting it again.
    try {
        db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('x')"));
    } catch (const vm::DataError &e) {
        damagedKind = e.reason() == vm::DataError::Reason::Damaged;
    }
    QVERIFY(damagedKind);
    // A new object is refused as well: the finding belongs to the file, which is why isDamaged
    // takes a path and no connection.
    vm::Database other;
    VERIFY_ERROR_CONTAINS(other.open(settingOf(file)), QStringLiteral("已损坏"));
    db.close();
    // Compared after close, because closing the last connection normally copies the write-ahead
    // log into the file.
    QCOMPARE(fx::fileBytes(file), damaged);
    QCOMPARE(m_told.size(), 1); // told once
}

void tst_DatabaseFile::damagedFileAndItsLogAreLeftAsTheyWere()
{
    const QString file = makeShop(QStringLiteral("w/v.db"));
    const QString log = file + QStringLiteral("-wal");
    int productPage = 0;
    {
        vm::Database db;
        db.open(settingOf(file));
        productPage = rootPageOf(db, QStringLiteral("Product"));
    }
    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    db.startFileCheck();
    // Passing the check first brings the connection into the state in which its close would merge
    // the log. The test is about damage that appears after that.
    VERIFY_DATA(db.waitForFileCheck()); // sound so far
    // Committed to the log only: the last connection's close would copy it in.
    VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('三号仓库')")));
    // Shows that the insert is waiting in the log. With an empty log the comparisons at the end
    // would prove nothing.
    QVERIFY(QFileInfo(log).size() > 0);
    // The disk fails under the working copy; its next read finds it.
    fx::overwritePage(file, productPage, 5);
    // Both snapshots are taken after the damage is done and before it is found, so they are the
    // exact state that close has to leave alone.
    const QByteArray damaged = fx::fileBytes(file);
    const QByteArray logged = fx::fileBytes(log);
    VERIFY_ERROR_CONTAINS(db.exec(QStringLiteral("SELECT * FROM Product")), QStringLiteral("已损坏"));
    db.close();
    QVERIFY2(fx::fileBytes(file) == damaged, "the damaged file was written to at close");
    // SQLite deletes the log when the last connection closes normally, so its mere existence is
    // half of this check.
    QVERIFY2(QFileInfo::exists(log) && fx::fileBytes(log) == logged, "the log was not left as it was");
}

// Another copy of the program: opens the database, says "ready", and at a
// line on its input saves a depot, printing "saved" or the refusal's text.
static int anotherCopy(const QString &file)
{
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = file;
    QTextStream out(stdout);
    vm::Database db;
    try {
        db.open(s);
        // SQLite reads little or nothing of a file until the first query, so this makes sure the
        // database is really usable before "ready" is printed.
        db.scalar(QStringLiteral("SELECT count(*) FROM Depot"));
    } catch (const vm::DataError &e) {
        out << e.text() << Qt::endl;
        return 1;
    }
    // Qt::endl also flushes. Without that the line could sit in the buffer while the parent waits
    // for it.
    out << "ready" << Qt::endl;
    // Blocks until the parent writes a line or closes its end. In this gap the parent damages the
    // file and finds the damage.
    QTextStream(stdin).readLine();
    try {
        vm::Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('另一个程序')"));
        tx.commit();
        out << "saved" << Qt::endl;
    } catch (const vm::DataError &e) {
        out << e.text() << Qt::endl;
    }
    // A refused save still exits with 0, and only a failed open gives 1. The parent compares the
    // output, not the exit code.
    return 0;
}

void tst_DatabaseFile::damageFoundByOneCopyStopsTheOthers()
{
    const QString file = makeShop(QStringLiteral("m/v.db"));
    int productPage = 0;
    {
        vm::Database db;
        db.open(settingOf(file));
        productPage = rootPageOf(db, QStringLiteral("Product"));
    }
    // A real second process is needed: another Database object in this one could learn of the
    // damage through shared memory.
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--another-copy"), file});
    QVERIFY(other.waitForReadyRead(20000));
    // Waiting for this line guarantees that the other copy opened the file while it was sound.
    QCOMPARE(other.readLine().trimmed(), QByteArray("ready"));

    // The other copy would save on sound pages; this one finds the damage.
    fx::overwritePage(file, productPage, 9);
    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    db.startFileCheck();
    // The whole-file check finds the page although no statement here reads Product. Its text is
    // what both other processes have to print.
    const QString found = dt::errorOf([&] { db.waitForFileCheck(); });
    QVERIFY2(found.contains(QStringLiteral("已损坏")), qPrintable(found));

    other.write("\n");
    QVERIFY(other.waitForFinished(20000));
    // The other copy writes only to Depot, whose pages are sound, so the same text can only mean
    // that the finding made here has reached it.
    QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), found);
    // A copy started later refuses at once, with the same text.
    QProcess late;
    late.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--another-copy"), file});
    // With its input closed, a late copy that did manage to open would read end of file and go on,
    // instead of hanging until the time limit.
    late.closeWriteChannel();
    QVERIFY(late.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(late.readAllStandardOutput()).trimmed(), found);
}

void tst_DatabaseFile::fileCheckKeepsWritesOutOfTheFileUntilItHasPassed_data()
{
    QTest::addColumn<int>("pages"); // pages overwritten at random
    QTest::newRow("sound") << 0;
    QTest::newRow("three-pages-overwritten") << 3;
    QTest::newRow("one-page-overwritten") << 1;
}

// Writes do not wait for the whole-file check, but what they commit stays in
// the write-ahead log until it has passed: a damaged file itself is never
// written, not even by the checkpoint on close.
void tst_DatabaseFile::fileCheckKeepsWritesOutOfTheFileUntilItHasPassed()
{
    QFETCH(int, pages);
    // The number gives c0, c3 and c1, so the rows do not share a file.
    const QString file = makeShop(QStringLiteral("c%1/v.db").arg(pages));
    if (pages > 0) {
        // Pages that the write below does not touch: only the check can see them.
        QList<int> roots;
        {
            vm::Database db;
            db.open(settingOf(file));
            for (const char *t : {"Customer", "Provider", "Product"})
                roots << rootPageOf(db, QString::fromLatin1(t));
        }
        // One page takes the root of Customer; three take those of Provider and Product too.
        // Depot, the table written below, stays sound.
        for (int i = 0; i < pages; ++i)
            fx::overwritePage(file, roots.at(i), quint32(100 + i));
    }
    const QByteArray before = fx::fileBytes(file);
    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    db.startFileCheck();
    // Issued between starting the check and waiting for it, so the insert has to succeed on the
    // damaged files too.
    VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('三号仓库')")));
    const QString error = dt::errorOf([&] { db.waitForFileCheck(); });
    if (pages == 0) {
        QCOMPARE(error, QString());
        QVERIFY(m_told.isEmpty());
        db.close(); // a sound file takes its checkpoint again
        // Changed bytes and a vanished log show that close merged the insert, and the count of 1
        // after reopening shows that it was not lost.
        QVERIFY(fx::fileBytes(file) != before);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
        VERIFY_DATA(db.open(settingOf(file)));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Depot WHERE DepotName = '三号仓库'")).toInt(), 1);
        return;
    }
    QVERIFY2(error.contains(file), qPrintable(error));
    QCOMPARE(m_told.size(), 1);
    // The first insert was let through, but this one comes after the check has reported and is
    // refused.
    VERIFY_ERROR_CONTAINS(db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('四号仓库')")), file);
    db.close();
    // Neither the accepted insert nor the refused one may have reached the file.
    QCOMPARE(fx::fileBytes(file), before);
}

void tst_DatabaseFile::backupIsOneSnapshotAndChecked()
{
    const QString file = makeShop(QStringLiteral("b/v.db"));
    vm::Database writer;
    writer.open(settingOf(file));
    // Counted before the transaction begins, so this is the number that the backup must hold.
    const int depots = writer.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt();
    // A transaction still open in another copy is not in the backup; what it
    // commits while the copy is made does not tear it.
    writer.begin();
    writer.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('未提交')"));
    const QString target = m_dir.filePath(QStringLiteral("b/backup.db"));
    qint64 lastDone = -1, lastTotal = -1;
    VERIFY_DATA(vm::backupDatabaseFile(file, target, false, [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
    }));
    // Committed only once the copy is finished, so the source ends up with one depot more than the
    // backup.
    writer.commit();
    QVERIFY(lastTotal > 0);
    // The last progress call must report completion, or a progress display would stop short of the
    // end.
    QCOMPARE(lastDone, lastTotal);
    QCOMPARE(vm::integrityProblems(target), QStringList());
    vm::Database copy;
    copy.open(settingOf(target));
    QCOMPARE(copy.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt(), depots);
    QCOMPARE(QFileInfo(target).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    // A partial file left here would mean that the finished backup did not clean up after itself.
    QVERIFY(!QDir(m_dir.filePath(QStringLiteral("b"))).entryList({QStringLiteral("*.part-*")}).size());
}

void tst_DatabaseFile::backupRefusals()
{
    const QString file = makeShop(QStringLiteral("r/v.db"));
    const QString existing = m_dir.filePath(QStringLiteral("r/existing.db"));
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    // With false as the last argument an existing target is refused and keeps its content. With
    // true, below, replacing is allowed, but the database itself is still refused as its own
    // target.
    VERIFY_ERROR_CONTAINS(vm::backupDatabaseFile(file, existing, false), QStringLiteral("已存在"));
    QCOMPARE(fx::fileBytes(existing), QByteArray("keep me"));
    VERIFY_ERROR_CONTAINS(vm::backupDatabaseFile(file, file, true), QStringLiteral("数据库文件本身"));

    // A damaged database gives no backup that looks sound.
    fx::overwritePages(file, 3, 11);
    const QString target = m_dir.filePath(QStringLiteral("r/damaged-backup.db"));
    const QString error = dt::errorOf([&] { vm::backupDatabaseFile(file, target, false); });
    QVERIFY2(!error.isEmpty(), "a damaged database was backed up");
    // An error alone is not enough: a file left at the target could later be taken for a usable
    // backup.
    QVERIFY(!QFileInfo::exists(target));
}

void tst_DatabaseFile::restoreKeepsTheReplacedDatabase()
{
    const QString file = makeShop(QStringLiteral("s/v.db"));
    const QString backup = m_dir.filePath(QStringLiteral("s/monday.db"));
    // Taken before the extra depot is added, so that depot tells the two states apart: 0 rows
    // after the restore, 1 in the database that was replaced.
    vm::backupDatabaseFile(file, backup, false);
    {
        vm::Database db;
        db.open(settingOf(file));
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('后来的仓库')"));
        // Open while the restore is tried: refused, nothing changed.
        VERIFY_ERROR_CONTAINS(vm::restoreDatabaseFile(backup, file), QStringLiteral("正在被使用"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Depot WHERE DepotName = '后来的仓库'")).toInt(), 1);
        // Left with its log not merged back, as after a crash.
        QVERIFY(QFileInfo(file + QStringLiteral("-wal")).size() > 0);
        // Copied while the connection is open, because its close could merge the log and delete
        // it.
        QFile::copy(file, file + QStringLiteral(".crashed"));
        QFile::copy(file + QStringLiteral("-wal"), file + QStringLiteral(".crashed-wal"));
    }
    QFile::remove(file);
    QFile::rename(file + QStringLiteral(".crashed"), file);
    QFile::rename(file + QStringLiteral(".crashed-wal"), file + QStringLiteral("-wal"));
    // The -shm file is only SQLite's index of the log, and SQLite rebuilds it from the log when it
    // is missing.
    QFile::remove(file + QStringLiteral("-shm"));

    QString saved;
    VERIFY_DATA(saved = vm::restoreDatabaseFile(backup, file));
    QVERIFY(QFileInfo::exists(saved));
    // A log with content beside the restored file would belong to the replaced database. No log
    // and an empty one are both accepted.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")) || QFileInfo(file + QStringLiteral("-wal")).size() == 0);
    vm::Database restored;
    restored.open(settingOf(file));
    QCOMPARE(restored.scalar(QStringLiteral("SELECT count(*) FROM Depot WHERE DepotName = '后来的仓库'")).toInt(), 0);
    QVERIFY(restored.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt() == 1);
    // The replaced database, its log included, is kept beside it.
    vm::Database old;
    // The kept copy must open as a database under its new name, which needs its log to have been
    // kept under the matching name or merged.
    old.open(settingOf(saved));
    QCOMPARE(old.scalar(QStringLiteral("SELECT count(*) FROM Depot WHERE DepotName = '后来的仓库'")).toInt(), 1);
}

void tst_DatabaseFile::restoreRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("damaged-backup") << QStringLiteral("damaged") << QStringLiteral("完整性检查");
    QTest::newRow("not-a-velmora-database") << QStringLiteral("foreign") << QStringLiteral("缺少数据表");
    QTest::newRow("text-file") << QStringLiteral("text") << QStringLiteral("完整性检查");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("不存在");
}

void tst_DatabaseFile::restoreRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const QString file = makeShop(QStringLiteral("f-%1/v.db").arg(kind));
    const QString backup = m_dir.filePath(QStringLiteral("f-%1/backup.db").arg(kind));
    // The kind "missing" has no branch: no backup file is made for it, and the restore has to
    // report that.
    if (kind == QLatin1String("damaged")) {
        vm::backupDatabaseFile(file, backup, false);
        fx::overwritePages(backup, 3, 5);
    } else if (kind == QLatin1String("foreign")) {
        vm::Database other;
        // Creates an empty file first, because open refuses a path that does not exist, while
        // SQLite takes an empty file for a new database. The temporary QFile closes at the end of
        // the statement.
        QFile(backup).open(QIODevice::WriteOnly);
        other.open(settingOf(backup));
        // This leaves a sound SQLite file with a table of its own, so only a look at which tables
        // it has can refuse it.
        other.exec(QStringLiteral("CREATE TABLE notes (t TEXT)"));
    } else if (kind == QLatin1String("text")) {
        QFile t(backup);
        t.open(QIODevice::WriteOnly);
        t.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = fx::fileBytes(file);
    VERIFY_ERROR_CONTAINS(vm::restoreDatabaseFile(backup, file), says);
    QCOMPARE(fx::fileBytes(file), before);
    // A refusal has to come before anything is set aside: the database keeps its bytes and no
    // before-restore copy appears beside it.
    QCOMPARE(QDir(QFileInfo(file).path()).entryList({QStringLiteral("*.before-restore-*")}), QStringList());
}

void tst_DatabaseFile::dailyBackupsKeepSeven()
{
    const QString file = makeShop(QStringLiteral("d/v.db"));
    const QDate first(2026, 3, 1);
    // Nine backups, for 1 to 9 March. Seven are kept, so those of the 1st and 2nd go and the 3rd
    // is the oldest left.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(vm::makeDailyBackup(file, first.addDays(i)), vm::dailyBackupPath(file, first.addDays(i)));
    // An empty result means that the day already has its backup; it is not an error.
    QCOMPARE(vm::makeDailyBackup(file, first.addDays(8)), QString()); // one a day
    // The date in the name is written year first, so sorting by name sorts by day.
    const QStringList kept = QDir(m_dir.filePath(QStringLiteral("d"))).entryList({QStringLiteral("v.daily-*.db")}, QDir::Files, QDir::Name);
    QCOMPARE(kept.size(), 7);
    QCOMPARE(kept.first(), QFileInfo(vm::dailyBackupPath(file, first.addDays(2))).fileName());
    QCOMPARE(kept.last(), QFileInfo(vm::dailyBackupPath(file, first.addDays(8))).fileName());
    QCOMPARE(vm::integrityProblems(vm::dailyBackupPath(file, first.addDays(8))), QStringList());
}

void tst_DatabaseFile::dailyBackupClearsWhatKilledRunsLeft()
{
    const QString file = makeShop(QStringLiteral("k/v.db"));
    QProcess gone; // a process that has ended: its pid names nobody now
    // The shell prints its own pid, which is free once waitForFinished has seen it end.
    gone.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    QVERIFY(gone.waitForFinished());
    const QString dead = QString::fromLatin1(gone.readAllStandardOutput().trimmed());
    // A failed conversion gives 0, and 1 is the pid used below for a process that still runs, so
    // neither will do here.
    QVERIFY(dead.toInt() > 1);
    const QDir dir(m_dir.filePath(QStringLiteral("k")));
    // An earlier day's killed backup, another database's, and one whose
    // process still runs (pid 1 always does).
    const QStringList stale{QStringLiteral("v.daily-2026-02-27.db.part-") + dead,
                            QStringLiteral("v.daily-2026-02-27.db.part-") + dead + QStringLiteral("-journal")};
    // The last name is not that of a daily backup and ends in no pid, so it must be left alone as
    // well.
    const QStringList kept{QStringLiteral("w.daily-2026-02-27.db.part-") + dead, QStringLiteral("v.daily-2026-02-28.db.part-1"),
                           QStringLiteral("v.db.part-x")};
    for (const QString &name : stale + kept) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The day differs from those of the leftovers, so clearing them must not depend on the date
    // being backed up.
    QCOMPARE(vm::makeDailyBackup(file, QDate(2026, 3, 1)), vm::dailyBackupPath(file, QDate(2026, 3, 1)));
    for (const QString &name : stale)
        QVERIFY2(!dir.exists(name), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(dir.exists(name), qPrintable(name));
}

// A new daily backup writes its line; the day's second call writes none;
// another copy holding the write lock costs the line, not the backup.
void tst_DatabaseFile::dailyBackupIsLoggedWhenItCanBe()
{
    const QString file = makeShop(QStringLiteral("l/v.db"));
    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    auto lines = [&] {
        QStringList out;
        // OperatorID IS NULL comes back as 1 when no user is recorded, which is the 1 at the end
        // of the expected line.
        QSqlQuery q = db.exec(QStringLiteral("SELECT TableName, Action, NewValues, OperatorID IS NULL FROM OperationLog WHERE Action = '备份'"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
        return out;
    };
    const QString first = vm::makeDailyBackup(file, QDate(2026, 3, 1));
    QCOMPARE(first, vm::dailyBackupPath(file, QDate(2026, 3, 1)));
    const QString expected = QStringLiteral("数据库 备份 {\"file\":\"%1\"} 1").arg(first);
    QCOMPARE(lines(), QStringList{expected});
    QCOMPARE(vm::makeDailyBackup(file, QDate(2026, 3, 1)), QString());
    QCOMPARE(lines(), QStringList{expected});
    // The backup itself holds no line of its own.
    {
        vm::ConnectionSetting copy = settingOf(first);
        vm::Database backup;
        VERIFY_DATA(backup.open(copy));
        QCOMPARE(backup.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE Action = '备份'")).toInt(), 0);
    }

    // BEGIN IMMEDIATE takes SQLite's write lock at once. Others can still read, so the backup can
    // be made while its log line cannot be written.
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('写入中')"));
    const QString second = vm::makeDailyBackup(file, QDate(2026, 3, 2));
    QCOMPARE(second, vm::dailyBackupPath(file, QDate(2026, 3, 2)));
    QCOMPARE(vm::integrityProblems(second), QStringList());
    db.exec(QStringLiteral("COMMIT"));
    // Still only the first day's line: the second backup has not been logged, even now that the
    // lock is free.
    QCOMPARE(lines(), QStringList{expected});
}

void tst_DatabaseFile::stoppingTheCheckStopsTheDailyBackup()
{
    const QString file = makeShop(QStringLiteral("q/v.db"));
    const QDir dir(m_dir.filePath(QStringLiteral("q")));
    VERIFY_ERROR_CONTAINS(vm::makeDailyBackup(file, QDate(2026, 3, 1), 7, [] { return true; }), QStringLiteral("已中止"));
    // Hidden files are listed too, so a partial file under a dot name would be found.
    QCOMPARE(dir.entryList({QStringLiteral("*daily*")}, QDir::Files | QDir::Hidden), QStringList());

    // Closing the connection stops the backup that the background check runs.
    vm::Database db;
    VERIFY_DATA(db.open(settingOf(file)));
    // Atomic because the callback sets them while the test waits and reads.
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    // The callback takes the place of the daily backup and loops until told to stop. If close
    // never signals, the limit of 30 seconds ends the loop with sawStop still false, and the test
    // fails instead of hanging.
    db.startFileCheck([&](const QString &, const std::function<bool()> &stopped) {
        started = true;
        QDeadlineTimer limit(30000);
        while (!stopped() && !limit.hasExpired())
            QThread::msleep(2);
        sawStop = stopped();
        return true;
    });
    // The callback must be running before close is called; otherwise the stop could come first and
    // sawStop might never be set.
    QTRY_VERIFY(started);
    db.close();
    // There is no waiting here: close may return only after the callback has ended, which also
    // keeps the captured locals valid for as long as it uses them.
    QVERIFY(sawStop);
}

// Gives the rwx bits, or -1 when stat fails, so a missing file cannot match an expected mode.
static int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void tst_DatabaseFile::filesArePrivate()
{
    // As a user with the common umask would create them.
    const mode_t old = ::umask(022);
    // With umask 022 a plain create gives 0644 for files and 0755 for directories, so the 0600 and
    // 0700 below can only come from code that asks for them.
    const QString file = makeShop(QStringLiteral("p/q/v.db"));
    // No password is set, so the private mode of the saved settings file must not depend on there
    // being one.
    vm::ConnectionSetting noPassword = settingOf(file);
    const QString ini = m_dir.filePath(QStringLiteral("p/config/velmora.ini"));
    noPassword.save(ini);
    {
        vm::Database db;
        db.open(settingOf(file));
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('x')"));
        // Looked at while the connection is open, because its close can remove the log.
        QCOMPARE(modeOf(file + QStringLiteral("-wal")), 0600);
    }
    ::umask(old);
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(modeOf(m_dir.filePath(QStringLiteral("p/q"))), 0700);
    QCOMPARE(modeOf(m_dir.filePath(QStringLiteral("p"))), 0700);
    QCOMPARE(modeOf(ini), 0600);
    QCOMPARE(modeOf(m_dir.filePath(QStringLiteral("p/config"))), 0700);
}

// The application object comes first, since applicationFilePath needs it in the test that starts
// this program again. The flag is then handled before Qt Test sees the arguments: program name,
// --another-copy and a file make argc 3, and any other command line runs the tests.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--another-copy") == 0)
        return anotherCopy(QString::fromLocal8Bit(argv[2]));
    tst_DatabaseFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_databasefile.moc"
