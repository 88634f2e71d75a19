#include "fixture.h"
#include "perbackend.h"
#include "datatest.h"

#include "changelog.h"
#include "operationlog.h"
#include "database.h"
#include "databasefile.h"
#include "inventorycheck.h"
#include "stock.h"
#include "pgclient.h"
#include "schema.h"
#include "schemacount.h"
#include "schemaupgrade.h"
#include "schemaversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <sqlite3.h>
#include <unistd.h>

using namespace vm;

// Databases made before schema versions were recorded (the fixtures are
// dumps of one made by `velmora-admin init --sample` with receipts, sales,
// inventory rows and a second operator): upgraded once, keeping every
// record; never while another copy works on them; never when newer than the
// program; and a killed upgrade leaves them as they were.
class tst_SchemaUpgrade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void upgradesOnceKeepingEveryRecord_data();
    void upgradesOnceKeepingEveryRecord();
    void newerDatabaseRefused();
    void refusedWhileAnotherCopyWorks();
    void killedUpgradeLeavesTheOldVersion();
    void failedBackupUpgradesNothing();
    void versionTwoGainsTransfers();
    void adjustmentsAreKeptAsPosted();
    void versionThreeGetsTheLogsTriggersAnew();
};

namespace {

const QStringList kIndexes{QStringLiteral("Storage_DepotID"), QStringLiteral("Stock_Pair"), QStringLiteral("Sell_Pair")};

QString fixtureText(const QString &backend)
{
    QFile f(QStringLiteral(VELMORA_FIXTURES "/unversioned.%1.sql").arg(backend));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

ConnectionSetting maintenance(ConnectionSetting s)
{
    s.initialCatalog = QStringLiteral("postgres");
    return s;
}

// A database restored from the fixture, in a folder or catalog of its own.
class OldDatabase {
public:
    explicit OldDatabase(const QString &backend) : m_backend(backend)
    {
        const QString script = fixtureText(backend);
        if (backend == QLatin1String("sqlite")) {
            m_setting.provider = Dialect::SQLite;
            m_setting.dataSource = m_dir.filePath(QStringLiteral("shop.db"));
            sqlite3 *db = nullptr;
            char *error = nullptr;
            const QByteArray path = QFile::encodeName(m_setting.dataSource);
            if (sqlite3_open(path.constData(), &db) != SQLITE_OK || sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
                qFatal("cannot load the fixture: %s", error ? error : sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        m_setting = fx::pgServer();
        m_setting.initialCatalog = QStringLiteral("vu_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
        {
            Database m;
            m.open(maintenance(m_setting));
            m.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(m_setting.initialCatalog));
        }
        // The dump is a script of many statements (functions with bodies
        // among them): sent as one, as psql would.
        Database db;
        db.open(m_setting);
        const pq::Client *lib = pq::client();
        pg_conn *conn = db.pgHandle();
        if (!lib || !conn || !lib->sendQuery(conn, script.toUtf8().constData()))
            qFatal("cannot send the fixture");
        while (PGresult *r = lib->getResult(conn)) {
            if (lib->resultStatus(r) == PGRES_FATAL_ERROR)
                qFatal("cannot load the fixture: %s", lib->resultErrorMessage(r));
            lib->clear(r);
        }
    }
    ~OldDatabase()
    {
        if (m_backend != QLatin1String("postgresql"))
            return;
        try {
            Database m;
            m.open(maintenance(m_setting));
            m.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_setting.initialCatalog));
        } catch (const DataError &e) {
            qWarning("could not drop %s: %s", qPrintable(m_setting.initialCatalog), qPrintable(e.text()));
        }
    }
    const ConnectionSetting &setting() const { return m_setting; }
    bool sqlite() const { return m_backend == QLatin1String("sqlite"); }
    // The copies made before upgrades, beside the file.
    QStringList backups() const
    {
        QStringList out;
        for (const QString &name : QDir(m_dir.path()).entryList({QStringLiteral("shop.before-upgrade-*")}, QDir::Files))
            out << m_dir.filePath(name);
        return out;
    }

private:
    QString m_backend;
    QTemporaryDir m_dir;
    ConnectionSetting m_setting;
};

// What the database holds: the rows of every table, and a few values that a
// careless upgrade would lose (texts, fractions, dates, a clear-text password).
QStringList contents(Database &db)
{
    QStringList out;
    for (const TableDef &t : schema::tables())
        if (t.since == 1)
            out << QStringLiteral("%1:%2").arg(t.name, db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.name)).toString());
    out << db.scalar(QStringLiteral("SELECT sum(Quantity) FROM Storage")).toString()
        << db.scalar(QStringLiteral("SELECT CustomerName FROM Sell WHERE Payment = 1472.5")).toString()
        << db.scalar(QStringLiteral("SELECT StockDate FROM Stock WHERE StockID = 6")).toDate().toString(Qt::ISODate)
        << db.scalar(QStringLiteral("SELECT pass FROM cuser WHERE userID = '02'")).toString()
        << db.scalar(QStringLiteral("SELECT max(ProductID) FROM Product")).toString();
    return out;
}

int indexesThere(Database &db)
{
    int n = 0;
    for (const QString &name : kIndexes) {
        const QString sql = db.dialect() == Dialect::SQLite ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?")
                                                            : QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = lower(?)");
        n += db.scalar(sql, {{QString(), name}}).isValid() ? 1 : 0;
    }
    return n;
}

// As databases were before the stock card's indexes and the change log.
void makeOlderLayout(Database &db)
{
    for (const QString &name : kIndexes)
        db.exec(QStringLiteral("DROP INDEX %1").arg(name));
    changelog::remove(db);
}

// Waits until no other session is connected to the catalog (a killed
// client's server process ends a moment after it).
bool sessionsGone(const ConnectionSetting &s)
{
    Database db;
    db.open(s);
    QElapsedTimer t;
    t.start();
    while (db.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()")).toInt() > 0) {
        if (t.elapsed() > 10000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

void tst_SchemaUpgrade::upgradesOnceKeepingEveryRecord_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<int>("version");
    QTest::newRow("as-made-until-now") << false << 1;
    QTest::newRow("without-indexes-and-change-log") << true << 1;
    QTest::newRow("at-version-2") << false << 2;
}

void tst_SchemaUpgrade::upgradesOnceKeepingEveryRecord()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, older);
    QFETCH(int, version);
    OldDatabase old(backend);
    QStringList before;
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        QCOMPARE(schemaversion::read(db), 1);
        if (older)
            VERIFY_DATA(makeOlderLayout(db));
        // Version 2 had the same layout as the dump (indexes, change log).
        if (version == 2)
            VERIFY_DATA(schemaversion::write(db, 2));
        before = contents(db);
        QCOMPARE(indexesThere(db), older ? 0 : kIndexes.size());
    }
    QVERIFY(before.contains(QStringLiteral("Storage:4")));

    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QVERIFY(u.upgraded());
    QCOMPARE(u.from, version);
    QCOMPARE(u.to, kSchemaVersion);
    // Said only of what the database lacked.
    QCOMPARE(u.added.contains(QStringLiteral("变更记录（实时列表）")), older);
    QCOMPARE(u.added.contains(QStringLiteral("库存卡片和库存核对的索引")), older);
    QVERIFY(u.added.contains(QStringLiteral("操作日志")));
    QVERIFY(u.added.contains(QStringLiteral("库存调拨")));
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        QCOMPARE(schemaversion::read(db), kSchemaVersion);
        QCOMPARE(contents(db), before);
        QCOMPARE(indexesThere(db), kIndexes.size());
        QVERIFY(changelog::installed(db));
        // The log came with its triggers; its one line is the upgrade.
        QVERIFY(oplog::installed(db));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT Action || ' ' || NewValues FROM OperationLog")).toString().remove(QLatin1Char(' ')),
                 QStringLiteral("升级{\"from\":%1,\"to\":%2}").arg(version).arg(kSchemaVersion));
        VERIFY_DATA(db.exec(QStringLiteral("UPDATE Product SET Spec = 'B5' WHERE ProductID = 1")));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE TableName = 'Product' AND RecordKey = '1'")).toInt(), 1);
        // The tables of later versions are there, empty, and take rows.
        for (const TableDef &t : schema::tables())
            if (t.since > 1 && t.name != QLatin1String("OperationLog"))
                QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(t.name)).toInt(), 0);
        VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Adjustment (CountID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 0)")));
        // Kept as posted, as in a new database.
        VERIFY_ERROR_CONTAINS(db.exec(QStringLiteral("DELETE FROM Adjustment")), QStringLiteral("盘点调整记录不能修改或删除"));
        QCOMPARE(u.added.contains(QStringLiteral("库存盘点")), true);
        stock::InventoryCheck check;
        VERIFY_DATA(check = stock::checkInventory(db));
        QVERIFY(check.clean());
    }
    const QStringList backups = old.backups();
    if (old.sqlite()) {
        // The checked copy beside the file is the database as it was.
        QCOMPARE(backups.size(), 1);
        QCOMPARE(u.backup, backups.first());
        QVERIFY2(QFileInfo(u.backup).fileName().startsWith(QStringLiteral("shop.before-upgrade-v%1-").arg(version)), qPrintable(u.backup));
        QCOMPARE(integrityProblems(u.backup), QStringList());
        ConnectionSetting copy = old.setting();
        copy.dataSource = u.backup;
        Database db;
        VERIFY_DATA(db.open(copy));
        QCOMPARE(schemaversion::read(db), version);
        QCOMPARE(contents(db), before);
        QVERIFY2(upgradeNotice(u).contains(QDir::toNativeSeparators(u.backup)), qPrintable(upgradeNotice(u)));
    } else {
        QVERIFY(u.backup.isEmpty());
    }
    QVERIFY2(upgradeNotice(u).contains(QStringLiteral("从结构版本 %1 升级到版本 %2").arg(version).arg(kSchemaVersion)), qPrintable(upgradeNotice(u)));

    // Once only: the next open finds the program's version.
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QVERIFY(!u.upgraded());
    QCOMPARE(u.from, kSchemaVersion);
    QCOMPARE(old.backups(), backups);
}

void tst_SchemaUpgrade::newerDatabaseRefused()
{
    QFETCH_GLOBAL(QString, backend);
    OldDatabase old(backend);
    QStringList before;
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        VERIFY_DATA(schemaversion::write(db, kSchemaVersion + 1));
        before = contents(db);
    }
    const QString text = dt::errorOf([&] { upgradeDatabase(old.setting()); });
    QVERIFY2(text.contains(QStringLiteral("结构版本是 %1").arg(kSchemaVersion + 1)) && text.contains(QStringLiteral("结构版本 %1").arg(kSchemaVersion)),
             qPrintable(text));
    Database db;
    VERIFY_DATA(db.open(old.setting()));
    QCOMPARE(schemaversion::read(db), kSchemaVersion + 1);
    QCOMPARE(contents(db), before);
    QVERIFY(old.backups().isEmpty());
}

void tst_SchemaUpgrade::refusedWhileAnotherCopyWorks()
{
    QFETCH_GLOBAL(QString, backend);
    OldDatabase old(backend);
    {
        Database other;
        VERIFY_DATA(other.open(old.setting()));
        try {
            upgradeDatabase(old.setting());
            QFAIL("upgraded while another copy had the database open");
        } catch (const DataError &e) {
            QCOMPARE(e.reason(), DataError::Reason::Busy);
            QVERIFY2(e.text().contains(QStringLiteral("不能升级")) && e.text().contains(QStringLiteral("正在使用")), qPrintable(e.text()));
        }
        QCOMPARE(schemaversion::read(other), 1);
        QCOMPARE(indexesThere(other), kIndexes.size());
        QVERIFY(old.backups().isEmpty());
        // The other copy works on as before.
        VERIFY_DATA(other.exec(QStringLiteral("UPDATE Product SET Spec = Spec WHERE ProductID = 1")));
    }
    if (!old.sqlite())
        QVERIFY(sessionsGone(old.setting()));
    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QVERIFY(u.upgraded());
}

// The child: upgrades the database, killing itself once the upgrade's first
// index has been sent, as the second is about to go.
static int upgradeChild(const QStringList &args)
{
    ConnectionSetting s;
    if (args.value(0) == QLatin1String("sqlite")) {
        s.provider = Dialect::SQLite;
        s.dataSource = args.value(1);
    } else {
        s = fx::pgServer();
        s.initialCatalog = args.value(1);
    }
    Database db;
    db.open(s);
    int indexes = 0;
    db.setStatementLog([&](const QString &sql) {
        if (sql.startsWith(QLatin1String("CREATE INDEX")) && ++indexes == 2)
            ::kill(::getpid(), SIGKILL);
    });
    upgradeDatabase(db);
    return 3; // never reached while the upgrade creates indexes
}

void tst_SchemaUpgrade::killedUpgradeLeavesTheOldVersion()
{
    QFETCH_GLOBAL(QString, backend);
    OldDatabase old(backend);
    QStringList before;
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        VERIFY_DATA(makeOlderLayout(db));
        before = contents(db);
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), backend, old.sqlite() ? old.setting().dataSource : old.setting().initialCatalog});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    if (!old.sqlite())
        QVERIFY(sessionsGone(old.setting()));
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        QCOMPARE(schemaversion::read(db), 1);
        QCOMPARE(contents(db), before);
        QCOMPARE(indexesThere(db), 0); // the first one was taken back
        QVERIFY(!changelog::installed(db));
    }
    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QVERIFY(u.upgraded());
    Database db;
    VERIFY_DATA(db.open(old.setting()));
    QCOMPARE(schemaversion::read(db), kSchemaVersion);
    QCOMPARE(contents(db), before);
    QCOMPARE(indexesThere(db), kIndexes.size());
    QVERIFY(stock::checkInventory(db).clean());
}

// A copy that fails its check (a page of the customers, which the upgrade
// itself never reads, overwritten) stops the upgrade before anything changes.
void tst_SchemaUpgrade::failedBackupUpgradesNothing()
{
    FX_ONCE();
    OldDatabase old(QStringLiteral("sqlite"));
    int root = 0;
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        VERIFY_DATA(makeOlderLayout(db));
        root = db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'Customer'")).toInt();
    }
    fx::overwritePage(old.setting().dataSource, root, 7);
    const QString text = dt::errorOf([&] { upgradeDatabase(old.setting()); });
    QVERIFY2(text.contains(QStringLiteral("完整性检查")), qPrintable(text));
    QVERIFY(old.backups().isEmpty());
    Database db;
    VERIFY_DATA(db.open(old.setting()));
    QCOMPARE(schemaversion::read(db), 1);
    QCOMPARE(indexesThere(db), 0);
}

// A database made at version 2 (before transfers) gains the table, its
// indexes and its change-log triggers, and is told of what version 3 brings
// and nothing older; a
// transfer then posts and shows in the lists' change log.
void tst_SchemaUpgrade::versionTwoGainsTransfers()
{
    QFETCH_GLOBAL(QString, backend);
    OldDatabase old(backend);
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        VERIFY_DATA(schemaversion::write(db, 2));
    }
    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QCOMPARE(u.from, 2);
    QCOMPARE(u.added, (QStringList{QStringLiteral("库存调拨"), QStringLiteral("库存盘点"), QStringLiteral("操作日志")}));
    Database db;
    VERIFY_DATA(db.open(old.setting()));
    QVERIFY(changelog::installed(db));
    stock::Outcome o;
    const stock::Transfer t{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), 1, {QStringLiteral("二号仓"), QStringLiteral("p"), QString(), QString()}};
    VERIFY_DATA(o = stock::postTransfer(db, t, [&] {
        return db.scalar(QStringLiteral("INSERT INTO Transfer (ProductID, FromDepotID, ToDepotID, Quantity) VALUES (1, 1, 2, 1) RETURNING TransferID"))
            .toString();
    }));
    QVERIFY2(o.saved(), qPrintable(stock::outcomeText(o)));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM velmora_changes WHERE tbl = 'Transfer'")).toInt(), 1);
    QVERIFY(stock::checkInventory(db).clean());
    const QString index = old.sqlite() ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('Transfer_From', 'Transfer_To')")
                                       : QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname IN ('transfer_from', 'transfer_to')");
    QCOMPARE(db.scalar(index).toInt(), 2);
}

// An adjustment is changed by no one (a later count sets it right); a
// database of this version made before the guard gets it when opened.
void tst_SchemaUpgrade::adjustmentsAreKeptAsPosted()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    Database &raw = db.raw();
    VERIFY_DATA(raw.exec(QStringLiteral("INSERT INTO Adjustment (CountID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 2)")));
    const QString refused = QStringLiteral("盘点调整记录不能修改或删除");
    VERIFY_ERROR_CONTAINS(raw.exec(QStringLiteral("UPDATE Adjustment SET Quantity = 0")), refused);
    VERIFY_ERROR_CONTAINS(raw.exec(QStringLiteral("DELETE FROM Adjustment")), refused);
    if (backend == QLatin1String("postgresql"))
        VERIFY_ERROR_CONTAINS(raw.exec(QStringLiteral("TRUNCATE Adjustment")), refused);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Quantity FROM Adjustment")).toDouble(), 2.0);

    // A file of this version from before the guard: upgraded by nothing, guarded once opened.
    for (const char *name : {"velmora_adjustment_keep_upd", "velmora_adjustment_keep_del"})
        VERIFY_DATA(raw.exec(backend == QLatin1String("sqlite") ? QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name))
                                                                 : QStringLiteral("DROP TRIGGER %1 ON Adjustment").arg(QLatin1String(name))));
    QVERIFY(!adjustmentGuardInstalled(raw));
    VERIFY_DATA(raw.exec(QStringLiteral("UPDATE Adjustment SET Quantity = 3")));
    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(db.setting()));
    QVERIFY(!u.upgraded());
    QVERIFY(adjustmentGuardInstalled(raw));
    VERIFY_ERROR_CONTAINS(raw.exec(QStringLiteral("UPDATE Adjustment SET Quantity = 0")), refused);
    QCOMPARE(raw.scalar(QStringLiteral("SELECT Quantity FROM Adjustment")).toDouble(), 3.0);
}

// A database of version 3 whose log triggers an earlier program wrote (here
// one that writes its lines otherwise) gets this program's, and nothing else.
void tst_SchemaUpgrade::versionThreeGetsTheLogsTriggersAnew()
{
    QFETCH_GLOBAL(QString, backend);
    OldDatabase old(backend);
    {
        Database db;
        VERIFY_DATA(db.open(old.setting()));
        VERIFY_DATA(upgradeDatabase(db));
        const QString line = QStringLiteral("INSERT INTO OperationLog (LogTime, TableName, Action, NewValues) VALUES ('x', 'Sell', '新增', 'earlier')");
        if (old.sqlite()) {
            VERIFY_DATA(db.exec(QStringLiteral("DROP TRIGGER velmora_log_sell_ins")));
            VERIFY_DATA(db.exec(QStringLiteral("CREATE TRIGGER velmora_log_sell_ins AFTER INSERT ON Sell BEGIN %1; END").arg(line)));
        } else {
            VERIFY_DATA(db.exec(QStringLiteral("CREATE OR REPLACE FUNCTION velmora_log_sell() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN %1; "
                                               "RETURN NULL; END $f$")
                                    .arg(line)));
        }
        VERIFY_DATA(schemaversion::write(db, 3));
    }
    SchemaUpgrade u;
    VERIFY_DATA(u = upgradeDatabase(old.setting()));
    QCOMPARE(u.from, 3);
    QCOMPARE(u.added, QStringList{QStringLiteral("操作日志的记录方式")});
    Database db;
    VERIFY_DATA(db.open(old.setting()));
    VERIFY_DATA(db.exec(QStringLiteral("INSERT INTO Sell (ProductID, DepotID, Quantity) VALUES (1, 1, 2)")));
    const QString written = db.scalar(QStringLiteral("SELECT NewValues FROM OperationLog ORDER BY LogID DESC LIMIT 1")).toString();
    QVERIFY2(written.contains(QLatin1String("\"Quantity\"")), qPrintable(written));
    // Once only.
    QCOMPARE(upgradeDatabase(old.setting()).upgraded(), false);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        try {
            return upgradeChild(app.arguments().mid(2));
        } catch (const DataError &e) {
            qWarning("child: %s", qPrintable(e.text()));
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    tst_SchemaUpgrade tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_schemaupgrade.moc"
