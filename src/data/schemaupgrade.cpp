#include "schemaupgrade.h"

#include "changelog.h"
#include "database.h"
#include "databasefile.h"
#include "dataerror.h"
#include "operationlog.h"
#include "provisioning.h"
#include "schema.h"
#include "schemacount.h"
#include "schemaversion.h"

#include <QDir>
#include <QFileInfo>

namespace vm {
namespace {

// The key of the advisory lock that an upgrade holds on PostgreSQL ("velmora"
// in ASCII): two copies never upgrade at once.
constexpr qint64 kUpgradeLockKey = 0x76656C6D6F7261;

QString nameOf(const ConnectionSetting &s)
{
    return s.provider == Dialect::SQLite ? QDir::toNativeSeparators(QFileInfo(s.dataSource).absoluteFilePath()) : s.describe();
}

// Sessions of the program other than this one on the same database. A
// session without a name is counted too: copies from before the program
// named its sessions.
int otherSessions(Database &db)
{
    return db
        .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                               "AND pid <> pg_backend_pid() "
                               "AND (application_name = ? OR (application_name = '' "
                               "AND coalesce(backend_type, 'client backend') = 'client backend'))"),
                {{QString(), Database::applicationName()}})
        .toInt();
}

QString busyText(const ConnectionSetting &s, int from, const QString &why)
{
    return QStringLiteral("数据库 %1 的结构版本是 %2，需要升级到本程序的版本 %3，但%4，现在不能升级。\n"
                          "请关闭所有使用这个数据库的 Velmora 程序（包括其他电脑上的）后再试。")
        .arg(nameOf(s))
        .arg(from)
        .arg(kSchemaVersion)
        .arg(why);
}

// A free name for the copy: two upgrades in one second are unlikely, but the
// backup never replaces a file.
QString freeBackupPath(const QString &database, int from)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString path = upgradeBackupPath(database, from, now);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = upgradeBackupPath(database, from, now).chopped(3) + QStringLiteral("-%1.db").arg(n);
    return path;
}

// Each of the named indexes that the database lacks (checked first: the
// server would tell "already exists" for every index it skipped). Whether
// any was missing.
bool addIndexes(Database &db, const QStringList &names)
{
    const QString there = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)")
        : QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = lower(?) AND schemaname = current_schema()");
    bool added = false;
    for (const QString &name : names) {
        if (db.scalar(there, {{QString(), name}}).isValid())
            continue;
        db.exec(schema::createIndexStatement(name));
        added = true;
    }
    return added;
}

// Guards added after the present version's own steps, brought to a
// database of this version made before them. Only what is missing is
// written, so an open of an up-to-date file only reads. One that cannot be
// written now (another copy busy, no right to change the schema) is left
// for the next open: it is no reason to refuse the database.
void keepGuards(Database &db)
{
    try {
        if (adjustmentGuardInstalled(db))
            return;
        Transaction tx(db);
        installAdjustmentGuard(db);
        tx.commit();
    } catch (const DataError &) {
    }
}

} // namespace

const std::vector<UpgradeStep> &upgradeSteps()
{
    static const std::vector<UpgradeStep> steps{
        {2, QStringLiteral("库存卡片和库存核对的索引"),
         [](Database &db) {
             return addIndexes(db, {QStringLiteral("Storage_DepotID"), QStringLiteral("Stock_Pair"), QStringLiteral("Sell_Pair")});
         }},
        {3, QStringLiteral("库存调拨"), addTransferTable},
        {3, QStringLiteral("库存盘点"), addStockCountTables},
        {3, QStringLiteral("操作日志"), [](Database &db) { return oplog::install(db); }},
        // The log's triggers in the form that costs a posting less.
        {4, QStringLiteral("操作日志的记录方式"), [](Database &db) { return oplog::install(db); }},
    };
    return steps;
}

QString newerSchemaText(const QString &database, int found)
{
    return QStringLiteral("数据库 %1 的结构版本是 %2，比本程序的结构版本 %3 新，本程序不能使用它。\n"
                          "请安装较新版本的 Velmora，再打开这个数据库。")
        .arg(database)
        .arg(found)
        .arg(kSchemaVersion);
}

QString upgradeNotice(const SchemaUpgrade &u)
{
    QString text = QStringLiteral("数据库已从结构版本 %1 升级到版本 %2。").arg(u.from).arg(u.to);
    if (!u.added.isEmpty())
        text += QStringLiteral("\n新增：%1。").arg(u.added.join(QStringLiteral("；")));
    if (!u.backup.isEmpty())
        text += QStringLiteral("\n\n升级前的数据库已备份到：\n%1\n（备份已通过完整性检查。）").arg(QDir::toNativeSeparators(u.backup));
    return text;
}

QString upgradeBackupPath(const QString &database, int from, const QDateTime &when)
{
    const QFileInfo info(database);
    return info.absoluteDir().filePath(QStringLiteral("%1.before-upgrade-v%2-%3.db")
                                           .arg(info.completeBaseName())
                                           .arg(from)
                                           .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

SchemaUpgrade upgradeDatabase(const ConnectionSetting &setting)
{
    Database db;
    db.open(setting);
    return upgradeDatabase(db);
}

SchemaUpgrade upgradeDatabase(Database &db)
{
    const ConnectionSetting &setting = db.setting();
    const bool sqlite = db.dialect() == Dialect::SQLite;
    SchemaUpgrade result;
    // Reads the version stored; false when there is nothing to do. Read again
    // under each lock: another copy may have upgraded it meanwhile.
    auto behind = [&] {
        result.from = result.to = schemaversion::read(db);
        if (result.from > kSchemaVersion)
            throw DataError(newerSchemaText(nameOf(setting), result.from));
        return result.from < kSchemaVersion;
    };
    if (!behind()) {
        keepGuards(db);
        return result;
    }

    if (const QStringList missing = missingTables(db); !missing.isEmpty())
        throw DataError(QStringLiteral("%1 不是 Velmora 数据库：缺少数据表 %2，无法升级。").arg(nameOf(setting), missing.join(QStringLiteral("、"))));

    if (!db.lockFileExclusively())
        throw DataError(busyText(setting, result.from, QStringLiteral("另一个程序（Velmora 的另一个副本或 velmora-admin）正在使用它")),
                        DataError::Reason::Busy);
    struct Share {
        Database &db;
        ~Share() { db.shareFile(); }
    } share{db};

    if (sqlite) {
        if (!behind())
            return result;
        // Before anything is changed; a failed backup upgrades nothing.
        const QString backup = freeBackupPath(setting.dataSource, result.from);
        backupDatabaseFile(setting.dataSource, backup, false);
        result.backup = backup;
    }

    Transaction tx(db);
    if (!sqlite) {
        if (!db.scalar(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(kUpgradeLockKey)).toBool())
            throw DataError(busyText(setting, result.from, QStringLiteral("另一个 Velmora 副本正在升级它")), DataError::Reason::Busy);
        if (const int others = otherSessions(db); others > 0)
            throw DataError(busyText(setting, result.from, QStringLiteral("还有 %1 个 Velmora 连接正在使用它").arg(others)),
                            DataError::Reason::Busy);
        if (!behind())
            return result;
    }
    for (const UpgradeStep &step : upgradeSteps()) {
        if (step.version <= result.from)
            continue;
        if (step.run(db))
            result.added << step.what;
    }
    // The change log watches the tables as this program has them, whichever
    // step made them: brought up to date (or made) once the steps are done.
    if (!changelog::installed(db)) {
        changelog::install(db);
        result.added << QStringLiteral("变更记录（实时列表）");
    }
    // Tables that other steps made after the log's own get their triggers
    // too, and adjustments their guard whichever version the file had; then
    // the upgrade itself is noted, in its transaction.
    oplog::install(db);
    installAdjustmentGuard(db);
    oplog::note(db, QString(), QString(), oplog::upgraded(), {{QStringLiteral("from"), result.from}, {QStringLiteral("to"), kSchemaVersion}});
    schemaversion::write(db, kSchemaVersion);
    tx.commit();
    result.to = kSchemaVersion;
    return result;
}

} // namespace vm
