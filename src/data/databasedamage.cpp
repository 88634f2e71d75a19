#include "database.h"
#include "dataerror.h"
#include "filecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSqlError>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Damage to an SQLite file: how it is found (the background check, SQLite's
// own errors, another copy's marker), told and kept from spreading.

namespace vm {

namespace {

// How long closing waits for the daily backup to end on its own.
constexpr qint64 kBackupGraceMs = 1000;

// Damaged files of this process (absolute path -> what SQLite said) and who
// hears of new damage. User-interface thread only.
QHash<QString, QString> &damagedFiles()
{
    static QHash<QString, QString> files;
    return files;
}

std::function<void(const QString &)> &damageHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

QString fileKey(const QString &file) { return file.isEmpty() ? file : QFileInfo(file).absoluteFilePath(); }

QString readMarker(const QString &marker)
{
    QFile f(marker);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// Leaves the marker beside the file, unless a copy has left one already (the
// first finding stands, so that every copy shows the same text); returns the
// finding the marker holds.
QString recordDamage(const QString &file, const QString &detail)
{
    const QString marker = Database::damageMarker(file);
    const QByteArray target = QFile::encodeName(marker);
    const QByteArray part = QFile::encodeName(marker + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid()));
    ::unlink(part.constData());
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray text = detail.toUtf8();
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
        ::close(fd);
        // link() never replaces: of two copies finding damage at once, one
        // marker. The loser's failure is fine: the marker is read back below.
        [[maybe_unused]] const int linked = written ? ::link(part.constData(), target.constData()) : -1;
        ::unlink(part.constData());
    }
    const QString recorded = readMarker(marker);
    return recorded.isEmpty() ? detail : recorded;
}

// The whole-file check's thread gets the least of the processor and of the
// disk (Linux: nice 19 and the idle I/O class, for this thread alone), so that
// the operator's work and the other programs on the machine go first.
void lowerThisThread()
{
    const auto tid = pid_t(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, id_t(tid), 19);
    constexpr int kWhoProcess = 1, kClassIdle = 3, kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
}

} // namespace

void Database::FileCheck::run()
{
    lowerThisThread();
    bool checked = false;
    if (first) {
        inFirst = true;
        try {
            checked = first(file, [this] {
                std::lock_guard lock(mutex);
                return stop;
            });
        } catch (const DataError &) {
            // The check below tells whether the file is to blame.
        }
        inFirst = false;
    }
    {
        std::lock_guard lock(mutex);
        if (checked || stop)
            return;
    }
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(file);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        {
            std::lock_guard lock(mutex);
            conn = stop ? nullptr : db;
        }
        sqlite3_stmt *st = nullptr;
        if (conn && sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &st, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                if (line != QLatin1String("ok") && damage.isEmpty())
                    damage = line;
            }
            if (isDamageCode(rc) && damage.isEmpty())
                damage = QString::fromUtf8(sqlite3_errmsg(db));
        } else if (isDamageCode(sqlite3_errcode(db))) {
            damage = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
        std::lock_guard lock(mutex);
        conn = nullptr;
    }
    // Nothing goes into a damaged file, not even from its log at close.
    if (!damage.isEmpty())
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

bool Database::FileCheck::deliver()
{
    if (!delivered) {
        delivered = true;
        if (thread.joinable())
            thread.join();
        if (!damage.isEmpty() && !stop)
            Database::reportDamage(file, damage);
    }
    return !stop;
}

void Database::FileCheck::halt()
{
    // A backup that is nearly done is let finish: stopped, the day's
    // backup waits for the next start.
    QElapsedTimer waited;
    waited.start();
    while (inFirst && waited.elapsed() < kBackupGraceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard lock(mutex);
        stop = true;
        if (conn)
            sqlite3_interrupt(conn);
    }
    if (thread.joinable())
        thread.join();
}

void Database::setDamageHandler(std::function<void(const QString &)> handler) { damageHandler() = std::move(handler); }

bool Database::damageTold() { return damageHandler() && !damagedFiles().isEmpty(); }

bool Database::isDamaged(const QString &file) { return !damagedFiles().isEmpty() && damagedFiles().contains(fileKey(file)); }

QString Database::damageText(const QString &file, const QString &detail)
{
    QString text = QStringLiteral("数据库文件已损坏：%1\n").arg(QDir::toNativeSeparators(fileKey(file)));
    const QString said = detail.isEmpty() ? damagedFiles().value(fileKey(file)) : detail;
    if (!said.isEmpty())
        text += QStringLiteral("（SQLite：%1）\n").arg(said);
    text += QStringLiteral("\n为免损坏扩大，程序不再向它写入任何数据，将会退出。\n"
                           "请关闭所有使用这个数据库的程序，用“velmora-admin check”检查它，"
                           "再用“velmora-admin restore 备份文件”恢复最近的备份；没有备份时请找系统管理员。");
    return text;
}

QString Database::damageMarker(const QString &file) { return fileKey(file) + QStringLiteral("-damaged"); }

bool Database::damageMarked(const QString &file)
{
    if (file.isEmpty() || isDamaged(file))
        return isDamaged(file);
    const QString marker = damageMarker(file);
    if (!QFileInfo::exists(marker))
        return false;
    const QString said = readMarker(marker);
    reportDamage(file, said.isEmpty() ? QStringLiteral("另一个程序发现了损坏") : said);
    return true;
}

void Database::reportDamage(const QString &file, const QString &detail)
{
    const QString key = fileKey(file);
    if (damagedFiles().contains(key))
        return;
    damagedFiles().insert(key, recordDamage(key, detail));
    if (damageHandler())
        damageHandler()(damageText(key));
}

bool Database::isDamageCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Database::isDamageError(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && isDamageCode(code);
}

QString Database::sqliteErrorText(sqlite3 *db, const char *driverText)
{
    const QString text = errorText(QSqlError(QString::fromLatin1(driverText), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError));
    if (!db || !isDamageCode(sqlite3_errcode(db)))
        return text;
    const QString file = QString::fromUtf8(sqlite3_db_filename(db, "main"));
    reportDamage(file, QString::fromUtf8(sqlite3_errmsg(db)));
    return damageText(file);
}

void Database::startFileCheck(FileCheckStep first)
{
    if (m_dialect != Dialect::SQLite || !isOpen() || m_check)
        return;
    holdCheckpoints(true);
    auto check = std::make_shared<FileCheck>();
    check->owner = this;
    check->file = fileKey(m_setting.dataSource);
    check->first = std::move(first);
    std::weak_ptr<FileCheck> weak = check;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    check->thread = std::thread([raw = check.get(), weak, app] {
        raw->run();
        // The result is taken at once: damage is told while the operator
        // works, and a sound file takes its checkpoints again.
        if (app)
            QMetaObject::invokeMethod(
                app.data(),
                [weak] {
                    Database *db = nullptr;
                    if (auto c = weak.lock())
                        db = c->owner;
                    if (!db)
                        return;
                    try {
                        db->waitForFileCheck();
                    } catch (const DataError &) {
                        // Told through the damage handler.
                    }
                },
                Qt::QueuedConnection);
    });
    m_check = std::move(check);
}

void Database::waitForFileCheck()
{
    if (!m_check)
        return;
    auto check = std::move(m_check);
    const bool ended = check->deliver();
    if (isDamaged(check->file))
        throw DataError(damageText(check->file), DataError::Reason::Damaged);
    if (ended)
        holdCheckpoints(false);
}

void Database::holdCheckpoints(bool hold)
{
    if (!hold) {
        if (m_holdingCheckpoints && !isDamaged(m_setting.dataSource)) {
            if (sqlite3 *h = sqliteHandle()) {
                sqlite3_wal_autocheckpoint(h, 1000);
                sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            }
        }
        m_holdingCheckpoints = false;
        return;
    }
    // Without the library's handle (a Qt with SQLite of its own) the log
    // cannot be held: then writes wait for the check instead (see send()).
    sqlite3 *h = sqliteHandle();
    m_holdingCheckpoints = h && sqlite3_wal_autocheckpoint(h, 0) == SQLITE_OK
        && sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
}

} // namespace vm
