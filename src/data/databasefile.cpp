#include "databasefile.h"

#include "database.h"
#include "dataerror.h"
#include "operationlog.h"
#include "schema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vm {
namespace {

const QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString native(const QString &path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// Runs one statement, collecting the first column of its rows; false on a
// failure (see sqlite3_errmsg()).
bool firstColumn(sqlite3 *db, const char *sql, QStringList *out = nullptr)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (out)
            *out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

// One SQLite connection of this file's own, closed on every path.
class Connection {
public:
    Connection(const QString &path, int flags)
    {
        const QByteArray p = QFile::encodeName(path);
        m_rc = sqlite3_open_v2(p.constData(), &m_db, flags, nullptr);
        if (m_rc == SQLITE_OK)
            sqlite3_busy_timeout(m_db, kWaitLimitMs);
        // A reader never copies the log into the file when it closes last:
        // the file may be the damaged one it was asked to check.
        if (m_rc == SQLITE_OK && (flags & SQLITE_OPEN_READONLY))
            sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3 *db() const { return m_db; }
    QString error() const { return QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(m_rc)); }
    int errcode() const { return m_db ? sqlite3_errcode(m_db) : m_rc; }

    bool rows(const char *sql, QStringList *out = nullptr) { return firstColumn(m_db, sql, out); }

private:
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_OK;
};

QStringList missingTablesOf(sqlite3 *db, bool *readable)
{
    QStringList names;
    *readable = db && firstColumn(db, "SELECT lower(name) FROM sqlite_master WHERE type = 'table'", &names);
    QStringList missing;
    for (const TableDef &t : schema::tables()) {
        if (t.since > 1)
            continue; // an older database lacks it until upgraded
        if (!*readable || !names.contains(t.name.toLower()))
            missing << t.name;
    }
    return missing;
}

QStringList checkOf(Connection &c, bool quick)
{
    if (!c.ok())
        return {c.error()};
    // The check visits each index entry's row and each row's index entries:
    // with SQLite's default cache of 2 MB nearly every visit is a read from
    // the file, which doubled its time on a file of 265 MB. Some 64 MB, taken
    // only as the check fills it, hold what it comes back to.
    c.rows("PRAGMA cache_size = -65536");
    QStringList lines;
    if (!c.rows(quick ? "PRAGMA quick_check(100)" : "PRAGMA integrity_check(100)", &lines))
        return {c.error()};
    lines.removeAll(QStringLiteral("ok"));
    return lines;
}

// The check reads the file in the order of its trees, page by page: on a file
// not in memory that is one small read from the disk at a time (17 s on a file
// of 265 MB against 4.5 s once it was read). Reading the whole file first, in
// long runs, takes half a second there. Not for a file that memory cannot
// hold beside the rest: it would push out what the check comes back to.
void readAheadWhole(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (::fstat(fd, &st) == 0 && pages > 0 && pageSize > 0 && st.st_size <= qint64(pages) * pageSize / 4) {
        // Read, not posix_fadvise(): the kernel takes that advice for a few
        // megabytes only.
        std::vector<char> buffer(1 << 20);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
    }
    ::close(fd);
}

QString damagedText(const QString &path, const QString &detail) { return Database::damageText(path, detail); }

// A new empty file of the user's alone, for SQLite to fill.
void createPrivateFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate))
        throw DataError(QStringLiteral("无法创建文件 %1：%2").arg(native(path), f.errorString()));
}

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeSqliteFile(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

// Copies one consistent snapshot of source into the new file target (which
// must not exist), page by page, as a rollback-journal database.
void copyDatabase(const QString &source, const QString &target, const FileProgress &progress)
{
    Connection src(source, SQLITE_OPEN_READONLY);
    if (!src.ok())
        throw DataError(QStringLiteral("无法读取数据库文件 %1：%2").arg(native(source), src.error()));
    // One read transaction for the whole copy: in WAL mode the other copies
    // keep writing, and the copy is the state at this moment, never restarted
    // or torn by their commits.
    if (!src.rows("BEGIN") || !src.rows("SELECT count(*) FROM sqlite_master")) {
        const QString why = src.error();
        if (Database::isDamageCode(src.errcode()))
            throw DataError(damagedText(source, why), DataError::Reason::Damaged);
        throw DataError(QStringLiteral("无法读取数据库文件 %1：%2").arg(native(source), why));
    }
    createPrivateFile(target);
    try {
        Connection dst(target, SQLITE_OPEN_READWRITE);
        if (!dst.ok())
            throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(native(target), dst.error()));
        // Finished on every way out: progress may throw to end the copy early.
        std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup *)> b(sqlite3_backup_init(dst.db(), "main", src.db(), "main"),
                                                                   sqlite3_backup_finish);
        if (!b)
            throw DataError(QStringLiteral("无法写入文件 %1：%2").arg(native(target), dst.error()));
        int rc;
        do {
            rc = sqlite3_backup_step(b.get(), 256);
            if (progress)
                progress(sqlite3_backup_pagecount(b.get()) - sqlite3_backup_remaining(b.get()), sqlite3_backup_pagecount(b.get()));
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                QThread::msleep(20);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        b.reset();
        if (rc != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errstr(rc));
            if (Database::isDamageCode(rc))
                throw DataError(damagedText(source, why), DataError::Reason::Damaged);
            throw DataError(QStringLiteral("复制数据库 %1 到 %2 失败：%3").arg(native(source), native(target), why));
        }
        // One self-contained file: no write-ahead log beside it.
        dst.rows("PRAGMA journal_mode=DELETE");
    } catch (...) {
        removeSqliteFile(target);
        throw;
    }
    src.rows("COMMIT");
    syncFile(target);
}

// The part file beside target that a copy is made in before it takes the name.
QString partFileFor(const QString &target)
{
    return target + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
}

// Removes what copies that were killed left behind in dir: part files
// "<target>.part-<pid>" of the targets that `ours` accepts, and their
// journals, logs and indexes, named after a process that no longer runs. A
// copy still running keeps its files.
void removeStalePartsWhere(const QDir &dir, const std::function<bool(const QString &target)> &ours)
{
    static const QString mark = QStringLiteral(".part-");
    for (const QString &name : dir.entryList({QLatin1Char('*') + mark + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        const qsizetype at = name.lastIndexOf(mark);
        if (at <= 0 || !ours(name.left(at)))
            continue;
        const QString rest = name.mid(at + mark.size());
        qsizetype digits = 0;
        while (digits < rest.size() && rest.at(digits).isDigit())
            ++digits;
        const QString tail = rest.mid(digits);
        bool ok = false;
        const qint64 pid = rest.left(digits).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()
            || !(tail.isEmpty() || tail == QLatin1String("-journal") || tail == QLatin1String("-wal") || tail == QLatin1String("-shm")))
            continue;
        if (pid == QCoreApplication::applicationPid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
            QFile::remove(dir.filePath(name));
    }
}

// The same for one target.
void removeStaleParts(const QString &target)
{
    const QFileInfo info(target);
    removeStalePartsWhere(info.absoluteDir(), [name = info.fileName()](const QString &t) { return t == name; });
}

void checkCopy(const QString &copy, const QString &what)
{
    const QStringList problems = integrityProblems(copy);
    if (!problems.isEmpty())
        throw DataError(QStringLiteral("%1 %2 未通过完整性检查：\n%3").arg(what, native(copy), problems.mid(0, 5).join(QLatin1Char('\n'))));
    const QStringList missing = missingTables(copy);
    if (!missing.isEmpty())
        throw DataError(QStringLiteral("%1 %2 不是 Velmora 数据库：缺少数据表 %3").arg(what, native(copy), missing.join(QStringLiteral("、"))));
}

void moveInto(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw DataError(QStringLiteral("无法把 %1 改名为 %2：%3").arg(native(from), native(to), QString::fromLocal8Bit(strerror(errno))));
}

void copyPlainFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("无法读取 %1：%2").arg(native(from), in.errorString()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate))
        throw DataError(QStringLiteral("无法创建 %1：%2").arg(native(to), out.errorString()));
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            throw DataError(QStringLiteral("无法写入 %1：%2").arg(native(to), out.errorString()));
    }
    out.close();
    syncFile(to);
}

} // namespace

void checkDatabaseFilePlace(const QString &path)
{
    const QFileInfo info(path);
    const QString name = native(path);
    if (!info.exists())
        throw DataError(QStringLiteral("数据库文件不存在：%1").arg(name));
    if (!info.isFile())
        throw DataError(QStringLiteral("%1 不是文件，不能作为数据库使用。").arg(name));
    if (info.size() == 0)
        throw DataError(QStringLiteral("数据库文件 %1 是空的（0 字节），不是 Velmora 数据库。\n"
                                       "请用“velmora-admin restore 备份文件”恢复备份，或删除它后重新启动以新建数据库。")
                            .arg(name));
    const QByteArray p = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    struct statvfs fs {};
    if (::statvfs(p.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        throw DataError(QStringLiteral("数据库文件 %1 所在的磁盘是只读挂载的，程序无法保存任何数据。\n"
                                       "请把它放到可写的位置，或以可写方式重新挂载，再启动程序。")
                            .arg(name));
    struct stat st {};
    // A file that nobody may write stays so even for root: someone made it so.
    if (::access(p.constData(), W_OK) != 0 || (::stat(p.constData(), &st) == 0 && (st.st_mode & 0222) == 0))
        throw DataError(QStringLiteral("数据库文件 %1 是只读的，程序无法保存任何数据。\n"
                                       "请让运行程序的用户可以写它（例如 chmod u+w），再启动程序。")
                            .arg(name));
    // The write-ahead log and its index are made beside the file.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        throw DataError(QStringLiteral("数据库文件 %1 所在的文件夹不可写，程序无法保存任何数据。\n"
                                       "请让运行程序的用户可以写这个文件夹，再启动程序。")
                            .arg(name));
    // Another copy found it damaged.
    if (Database::damageMarked(path))
        throw DataError(damagedText(path, QString()), DataError::Reason::Damaged);
}

namespace {

[[noreturn]] void refuseUnreadable(const QString &path, const QString &why, int code)
{
    if (Database::isDamageCode(code))
        throw DataError(QStringLiteral("%1\n\n这个文件不是数据库文件，或者已经损坏。").arg(damagedText(path, why)), DataError::Reason::Damaged);
    throw DataError(QStringLiteral("无法读取数据库文件 %1：%2").arg(native(path), why));
}

} // namespace

void refuseUnlessProgramFile(sqlite3 *db, const QString &path)
{
    const QString name = native(path);
    bool readable = false;
    const QStringList missing = missingTablesOf(db, &readable);
    if (!readable) {
        if (!db)
            refuseUnreadable(path, QString::fromUtf8(sqlite3_errstr(SQLITE_MISUSE)), SQLITE_MISUSE);
        refuseUnreadable(path, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db));
    }
    if (!missing.isEmpty())
        throw DataError(QStringLiteral("%1 不是 Velmora 数据库：缺少数据表 %2。\n"
                                       "请在连接设置中选择正确的数据库文件，或用“velmora-admin restore 备份文件”恢复备份。")
                            .arg(name, missing.join(QStringLiteral("、"))));
}

void checkDatabaseFile(const QString &path)
{
    checkDatabaseFilePlace(path);
    Connection c(path, SQLITE_OPEN_READONLY);
    if (!c.ok())
        refuseUnreadable(path, c.error(), c.errcode());
    refuseUnlessProgramFile(c.db(), path);
}

QStringList integrityProblems(const QString &path, bool quick)
{
    if (!QFileInfo(path).isFile())
        return {QStringLiteral("文件不存在：%1").arg(native(path))};
    readAheadWhole(path);
    Connection c(path, SQLITE_OPEN_READONLY);
    return checkOf(c, quick);
}

QStringList missingTables(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        QStringList all;
        for (const TableDef &t : schema::tables())
            if (t.since <= 1)
                all << t.name;
        return all;
    }
    Connection c(path, SQLITE_OPEN_READONLY);
    bool readable = false;
    return missingTablesOf(c.ok() ? c.db() : nullptr, &readable);
}

void backupDatabaseFile(const QString &database, const QString &target, bool replace, const FileProgress &progress)
{
    if (!QFileInfo(database).isFile())
        throw DataError(QStringLiteral("数据库文件不存在：%1").arg(native(database)));
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(database).absoluteFilePath())
        throw DataError(QStringLiteral("备份文件不能是数据库文件本身：%1").arg(native(target)));
    if (QFileInfo::exists(target) && !replace)
        throw DataError(QStringLiteral("文件 %1 已存在，不会覆盖它；请换一个文件名。").arg(native(target)));
    removeStaleParts(target);
    const QString part = partFileFor(target);
    copyDatabase(database, part, progress);
    try {
        checkCopy(part, QStringLiteral("备份"));
        moveInto(part, target);
    } catch (...) {
        removeSqliteFile(part);
        throw;
    }
}

void backupDatabase(const ConnectionSetting &setting, const QString &target, bool replace, const FileProgress &progress)
{
    if (setting.provider == Dialect::SQLite) {
        backupDatabaseFile(setting.dataSource, target, replace, progress);
        return;
    }
    const QString dump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    const QString restore = QStandardPaths::findExecutable(QStringLiteral("pg_restore"));
    if (dump.isEmpty() || restore.isEmpty())
        throw DataError(QStringLiteral("没有找到 PostgreSQL 的备份程序 pg_dump（Debian 软件包 postgresql-client），"
                                       "无法备份 PostgreSQL 数据库。请先安装它。"));
    if (QFileInfo::exists(target) && !replace)
        throw DataError(QStringLiteral("文件 %1 已存在，不会覆盖它；请换一个文件名。").arg(native(target)));
    removeStaleParts(target);
    const QString part = partFileFor(target);
    createPrivateFile(part);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!setting.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), setting.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    // pg_dump reads a --dbname holding "=" as a whole connection string: the
    // catalog goes in quoted, as a database name and nothing else.
    QString quoted = setting.initialCatalog;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--file=") + part,
                     QStringLiteral("--dbname=dbname='%1'").arg(quoted)};
    if (!setting.dataSource.isEmpty())
        args << QStringLiteral("--host=") + setting.dataSource;
    if (setting.port)
        args << QStringLiteral("--port=") + QString::number(setting.port);
    if (!setting.userId.isEmpty())
        args << QStringLiteral("--username=") + setting.userId;
    auto run = [&](const QString &program, const QStringList &arguments, QString *why) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, arguments);
        if (!p.waitForStarted(30000)) {
            *why = p.errorString();
            return false;
        }
        p.closeWriteChannel();
        p.waitForFinished(-1);
        *why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    if (progress)
        progress(0, 0);
    QString why;
    if (!run(dump, args, &why)) {
        QFile::remove(part);
        throw DataError(QStringLiteral("pg_dump 备份数据库 %1 失败：\n%2").arg(setting.describe(), why));
    }
    if (!run(restore, {QStringLiteral("--list"), part}, &why)) {
        QFile::remove(part);
        throw DataError(QStringLiteral("备份 %1 无法读回（pg_restore --list）：\n%2").arg(native(target), why));
    }
    moveInto(part, target);
    if (progress)
        progress(1, 1);
}

QString restoreDatabaseFile(const QString &backup, const QString &database, const FileProgress &progress)
{
    if (!QFileInfo(backup).isFile())
        throw DataError(QStringLiteral("备份文件不存在：%1").arg(native(backup)));
    // Opening a pipe or a device would wait or read for ever.
    if (QFileInfo::exists(database) && !QFileInfo(database).isFile())
        throw DataError(QStringLiteral("%1 不是文件，不能作为数据库使用。").arg(native(database)));
    if (QFileInfo(backup).absoluteFilePath() == QFileInfo(database).absoluteFilePath())
        throw DataError(QStringLiteral("备份文件就是数据库文件本身：%1").arg(native(backup)));
    checkCopy(backup, QStringLiteral("备份文件"));

    // Every copy of the program holds a shared lock on the database file
    // while it is open; the exclusive lock is held until the new file is in
    // place, so that none opens the old one meanwhile.
    int lockFd = -1;
    if (QFileInfo::exists(database)) {
        lockFd = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_CLOEXEC);
        if (lockFd < 0)
            throw DataError(QStringLiteral("无法打开数据库文件 %1：%2").arg(native(database), QString::fromLocal8Bit(strerror(errno))));
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            throw DataError(QStringLiteral("数据库 %1 正在被使用：请先关闭所有使用它的程序，再恢复备份。").arg(native(database)));
        }
    }
    struct Unlock {
        int fd;
        ~Unlock()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } unlock{lockFd};

    removeStaleParts(database);
    const QString part = partFileFor(database);
    copyDatabase(backup, part, progress);
    QString saved;
    try {
        checkCopy(part, QStringLiteral("恢复的副本"));
        if (lockFd >= 0) {
            // The file as it is, log included, even when it is damaged past
            // reading: that is often why a backup is being restored.
            saved = database + QStringLiteral(".before-restore-%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
            copyPlainFile(database, saved);
            // An empty log holds nothing to recover.
            if (QFileInfo(database + QStringLiteral("-wal")).size() > 0)
                copyPlainFile(database + QStringLiteral("-wal"), saved + QStringLiteral("-wal"));
        }
        // An old log beside the new file would be replayed into it.
        QFile::remove(database + QStringLiteral("-wal"));
        QFile::remove(database + QStringLiteral("-shm"));
        QFile::remove(database + QStringLiteral("-journal"));
        moveInto(part, database);
        // The damage the copies found was the replaced file's.
        QFile::remove(Database::damageMarker(database));
    } catch (...) {
        removeSqliteFile(part);
        throw;
    }
    syncFile(QFileInfo(database).absolutePath());
    return saved;
}

QString dailyBackupPath(const QString &database, const QDate &day)
{
    const QFileInfo info(database);
    return info.dir().filePath(QStringLiteral("%1.daily-%2.db").arg(info.completeBaseName(), day.toString(QStringLiteral("yyyy-MM-dd"))));
}

namespace {

// The day's backup in the operation log, through a connection of its own
// (the backup runs on a worker thread, before anyone has signed in: no
// operator). One short INSERT that waits a moment at most for another copy's
// write and never copies the log into the file; a line that cannot be
// written (the file busy or read-only, a database older than the log) costs
// that line, never the backup.
bool noteDailyBackup(const QString &database, const QString &backup)
{
    Connection c(database, SQLITE_OPEN_READWRITE);
    if (!c.ok())
        return false;
    sqlite3_busy_timeout(c.db(), 500);
    sqlite3_db_config(c.db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    c.rows("PRAGMA wal_autocheckpoint = 0");
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c.db(),
                           "INSERT INTO OperationLog (LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, OldValues, NewValues) "
                           "VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), NULL, NULL, ?1, ?2, NULL, ?3, NULL, ?4)",
                           -1, &st, nullptr)
        != SQLITE_OK)
        return false;
    const QByteArray values[] = {QSysInfo::machineHostName().toUtf8(), QStringLiteral("数据库").toUtf8(), oplog::backedUp().toUtf8(),
                                 QJsonDocument(QJsonObject{{QStringLiteral("file"), backup}}).toJson(QJsonDocument::Compact)};
    for (int i = 0; i < 4; ++i)
        sqlite3_bind_text(st, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
    const bool written = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return written;
}

} // namespace

QString makeDailyBackup(const QString &database, const QDate &day, int keep, const std::function<bool()> &stopped)
{
    const QFileInfo info(database);
    const QString pattern = QStringLiteral("%1.daily-\?\?\?\?-\?\?-\?\?.db").arg(info.completeBaseName());
    // A start killed during its backup left that day's part file; the day's
    // own copy would only clear it on the same day.
    const QRegularExpression daily(QRegularExpression::anchoredPattern(QRegularExpression::escape(info.completeBaseName())
                                                                       + QStringLiteral("\\.daily-\\d{4}-\\d{2}-\\d{2}\\.db")));
    removeStalePartsWhere(info.absoluteDir(), [&](const QString &t) { return daily.match(t).hasMatch(); });
    const QString target = dailyBackupPath(database, day);
    QString made;
    if (!QFileInfo::exists(target)) {
        FileProgress progress;
        if (stopped)
            progress = [&](qint64, qint64) {
                if (stopped())
                    throw DataError(QStringLiteral("每日备份 %1 已中止：程序正在退出。").arg(native(target)));
            };
        backupDatabaseFile(database, target, false, progress);
        made = target;
        // After the copy: the backup holds the database as it was.
        noteDailyBackup(database, target);
    }
    QStringList files = info.dir().entryList({pattern}, QDir::Files, QDir::Name);
    std::sort(files.begin(), files.end()); // the date in the name sorts them
    while (files.size() > keep)
        QFile::remove(info.dir().filePath(files.takeFirst()));
    return made;
}

Database::FileCheckStep dailyBackupStep(const ConnectionSetting &setting)
{
    if (setting.provider != Dialect::SQLite || !setting.dailyBackup)
        return {};
    return [](const QString &file, const std::function<bool()> &stopped) {
        return !makeDailyBackup(file, QDate::currentDate(), 7, stopped).isEmpty();
    };
}

void makePrivateFolder(const QString &folder)
{
    const QString path = QFileInfo(folder).absoluteFilePath();
    if (QFileInfo(path).isDir())
        return;
    makePrivateFolder(QFileInfo(path).absolutePath());
    if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) && !QFileInfo(path).isDir())
        throw DataError(QStringLiteral("无法创建文件夹 %1").arg(native(path)));
}

} // namespace vm
