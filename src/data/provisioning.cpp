/*
 * Creates a new shop database on SQLite or PostgreSQL and answers what exists before or after
 * that. createDatabase refuses an existing target, makes the empty file or catalog, and then fills
 * it through one connection: the schema, the change log, the first administrator and, if asked,
 * the sample rows. The filling is one transaction, but the file or catalog itself lies outside it,
 * so a failure is undone by deleting that container. On PostgreSQL, questions and commands about
 * whole databases go through a second connection to the maintenance catalog.
 */
#include "provisioning.h"
#include "changelog.h"
#include "databasefile.h"
#include "dataerror.h"
#include "operationlog.h"
#include "schema.h"
#include "schemacount.h"
#include "schemaversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vm {
namespace {

// An identifier cannot be bound as a parameter, so the catalog name goes into CREATE and DROP
// DATABASE as quoted text. Inner quotes are doubled: a"b becomes "a""b". Quoting also keeps upper
// and lower case as given.
QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The same server and login, but the postgres catalog: one cannot connect to a database that does
// not exist yet, nor drop the one the session is connected to.
ConnectionSetting maintenance(const ConnectionSetting &setting)
{
    ConnectionSetting m = setting;
    m.initialCatalog = QStringLiteral("postgres");
    m.persistSecurityInfo = true;
    return m;
}

} // namespace

// For SQLite anything at the path counts, even a folder. For PostgreSQL datname is compared
// exactly, case included, which matches the quoted name that createDatabase uses.
bool databaseExists(const ConnectionSetting &setting)
{
    if (setting.provider == Dialect::SQLite)
        return QFileInfo::exists(setting.dataSource);
    Database db;
    db.open(maintenance(setting));
    return db.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {{QString(), setting.initialCatalog}}).isValid();
}

QStringList missingTables(const ConnectionSetting &setting)
{
    if (setting.provider == Dialect::SQLite)
        return missingTables(setting.dataSource);
    Database db;
    db.open(setting);
    return missingTables(db);
}

QStringList missingTables(Database &db)
{
    // Both sides are lowered because PostgreSQL stores unquoted names in lower case: OperationLog
    // is found as operationlog. current_schema() keeps a table of the same name in another schema
    // from counting.
    const QString sql = db.dialect() == Dialect::SQLite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)")
        : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE lower(table_name) = lower(?) AND table_schema = current_schema()");
    QStringList missing;
    for (const TableDef &t : schema::tables()) {
        if (t.since > 1)
            continue; // an older database lacks it until upgraded
        if (!db.scalar(sql, {{QString(), t.name}}).isValid())
            missing << t.name;
    }
    return missing;
}

// Runs on its own or inside createDatabase, which already holds a Transaction on the same
// connection, so Transaction has to bear nesting. The tables must come first, since triggers can
// only be attached to tables that exist.
void createSchema(Database &db)
{
    Transaction tx(db);
    for (const QString &stmt : schema::createStatements(db.dialect()))
        db.exec(stmt);
    oplog::install(db);
    installAdjustmentGuard(db);
    // A new database starts at the current version; without a record it would count as version 1.
    schemaversion::write(db, kSchemaVersion);
    tx.commit();
}

// Plain inserts with keys left to the database and no transaction here, so the caller's must cover
// them. Nothing makes these names unique: a second call adds the same rows again. Texts must fit
// the widths in schema.cpp, such as 10 characters for a unit, or the insert fails and
// createDatabase undoes everything.
void addSampleData(Database &db)
{
    const Params none;
    struct Party { const char *name, *city, *region, *man, *tel, *addr, *zip; };
    const Party providers[] = {
        {"华南电子器材有限公司", "广州", "华南", "陈志明", "020-83312456", "广州市天河区体育西路 88 号", "510620"},
        {"江浙文具批发中心", "杭州", "华东", "王丽", "0571-87061234", "杭州市拱墅区湖墅南路 16 号", "310005"},
        {"北方粮油贸易公司", "天津", "华北", "李建国", "022-23456789", "天津市河西区友谊路 21 号", "300201"},
    };
    const Party customers[] = {
        {"阳光便利店", "深圳", "华南", "赵敏", "0755-26543210", "深圳市南山区科技园南路 5 号", "518057"},
        {"新华书店城东店", "南京", "华东", "孙涛", "025-84561234", "南京市玄武区中山东路 300 号", "210002"},
        {"百家乐超市", "成都", "西南", "周红", "028-86123456", "成都市锦江区春熙路 12 号", "610016"},
    };
    for (const Party &p : providers)
        db.exec(QStringLiteral("INSERT INTO Provider (CompanyName, City, Region, LinkMan, Tel, Address, Zipcode) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {{QString(), QString::fromUtf8(p.name)}, {QString(), QString::fromUtf8(p.city)}, {QString(), QString::fromUtf8(p.region)},
                 {QString(), QString::fromUtf8(p.man)}, {QString(), QString::fromUtf8(p.tel)}, {QString(), QString::fromUtf8(p.addr)},
                 {QString(), QString::fromUtf8(p.zip)}});
    for (const Party &p : customers)
        db.exec(QStringLiteral("INSERT INTO Customer (CompanyName, City, Region, LinkMan, Tel, Address, Zipcode) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {{QString(), QString::fromUtf8(p.name)}, {QString(), QString::fromUtf8(p.city)}, {QString(), QString::fromUtf8(p.region)},
                 {QString(), QString::fromUtf8(p.man)}, {QString(), QString::fromUtf8(p.tel)}, {QString(), QString::fromUtf8(p.addr)},
                 {QString(), QString::fromUtf8(p.zip)}});
    struct Prod { const char *name, *spec, *unit; double min, max; };
    const Prod products[] = {
        {"圆珠笔", "0.5mm 蓝色", "支", 100, 2000},
        {"复印纸", "A4 70g", "包", 20, 500},
        {"大米", "东北珍珠米 5kg", "袋", 10, 200},
        {"花生油", "5L", "桶", 5, 100},
        {"USB 数据线", "1m Type-C", "根", 30, 600},
    };
    for (const Prod &p : products)
        db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit, Min_s, Max_s) VALUES (?, ?, ?, ?, ?)"),
                {{QString(), QString::fromUtf8(p.name)}, {QString(), QString::fromUtf8(p.spec)}, {QString(), QString::fromUtf8(p.unit)},
                 {QString(), p.min}, {QString(), p.max}});
    struct Dep { const char *name, *addr, *man; };
    const Dep depots[] = {
        {"一号仓库", "城东工业园 3 栋", "刘强"},
        {"二号仓库", "城西物流中心 B 区", "黄芳"},
    };
    for (const Dep &d : depots)
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName, Address, Manager) VALUES (?, ?, ?)"),
                {{QString(), QString::fromUtf8(d.name)}, {QString(), QString::fromUtf8(d.addr)}, {QString(), QString::fromUtf8(d.man)}});
    Q_UNUSED(none);
}

// The checks come before anything is touched. The container is made outside the try block on
// purpose: if another program creates the same name after the existence check, making it fails
// here and the handler that deletes never runs on a database that is not ours.
void createDatabase(const ConnectionSetting &setting, const FirstAdministrator &admin, bool sampleData)
{
    // Only emptiness is checked here; lengths are left to the schema. The number "01" fits
    // userID's two characters, while "001" fails at the insert and the new database is removed
    // again.
    if (admin.number.isEmpty() || admin.name.isEmpty())
        throw DataError(QStringLiteral("管理员的编号和姓名不能为空"));
    if (admin.passwordHash.isEmpty())
        throw DataError(QStringLiteral("缺少管理员密码"));
    if (databaseExists(setting))
        throw DataError(setting.provider == Dialect::SQLite
                            ? QStringLiteral("数据库文件已存在，不会改动它：%1").arg(setting.dataSource)
                            : QStringLiteral("数据库 %1 已存在，不会改动它").arg(setting.initialCatalog));
    ConnectionSetting target = setting;
    target.persistSecurityInfo = true;
    if (setting.provider == Dialect::SQLite) {
        // The operators' password hashes and the shop's records are nobody
        // else's business: folder 0700, file 0600 (SQLite gives its log files
        // the database file's mode).
        makePrivateFolder(QFileInfo(setting.dataSource).absolutePath());
        // Create the file so that Database::open accepts it; removed again on failure.
        QFile f(setting.dataSource);
        // NewOnly fails when the file has appeared meanwhile, instead of opening it.
        if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw DataError(QStringLiteral("无法创建数据库文件 %1：%2").arg(setting.dataSource, f.errorString()));
        f.close();
    } else {
        Database m;
        m.open(maintenance(setting));
        // PostgreSQL does not allow CREATE DATABASE inside a transaction block, so no rollback can
        // undo it. template0 accepts an encoding that differs from the server's default.
        m.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(quoteIdent(setting.initialCatalog)));
    }
    try {
        // Declared inside the try block so that the transaction and then the connection are
        // destroyed before the handler runs; DROP DATABASE refuses a catalog that still has
        // sessions.
        Database db;
        db.open(target);
        Transaction tx(db);
        createSchema(db);
        // Other copies' changes reach open lists through it.
        changelog::install(db);
        // PostgreSQL's boolean column does not take an integer, and SQLite keeps the flag as
        // INTEGER, hence the two forms of true.
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES (?, ?, ?, ?)"),
                {{QString(), admin.number}, {QString(), admin.name}, {QString(), admin.passwordHash},
                 {QString(), db.dialect() == Dialect::PostgreSQL ? QVariant(true) : QVariant(1)}});
        if (sampleData)
            addSampleData(db);
        tx.commit();
    } catch (...) {
        if (setting.provider == Dialect::SQLite) {
            QFile::remove(setting.dataSource);
            // A leftover log must not lie beside a later database of the same name. Removing a
            // file that is not there merely returns false.
            QFile::remove(setting.dataSource + QStringLiteral("-wal"));
            QFile::remove(setting.dataSource + QStringLiteral("-shm"));
        } else {
            // An error while dropping is swallowed so that the caller receives the one that made
            // the creation fail.
            try {
                Database m;
                m.open(maintenance(setting));
                m.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoteIdent(setting.initialCatalog)));
            } catch (...) {
            }
        }
        throw;
    }
}

} // namespace vm
