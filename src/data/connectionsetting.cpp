/*
 * Turns a small "key=value" text file into the settings for reaching a SQLite file or a PostgreSQL
 * server, and writes them back. Loading starts from the built-in defaults, lets each recognised
 * line override one field, and settles the data source only after the last line, since that
 * depends on the provider. Saving writes the same keys, so a key added on one side needs its match
 * on the other. A file that can't be read, understood or written ends in a DataError with a
 * message for the user, while a missing one just yields the defaults.
 */
#include "connectionsetting.h"
#include "databasefile.h"
#include "dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace vm {

namespace {
// 65,536 bytes; load() asks for one byte more, so a file of exactly this size passes and a larger
// one shows itself without being read whole.
constexpr qint64 kMaxSettingBytes = 64 * 1024;
}

QString ConnectionSetting::defaultPath()
{
    // An unset variable and an empty one both fall through to the standard location.
    const QString env = qEnvironmentVariable("VELMORA_CONFIG");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/velmora/velmora.ini");
}

QString ConnectionSetting::defaultDatabaseFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velmora/velmora.db");
}

ConnectionSetting ConnectionSetting::defaults()
{
    ConnectionSetting s;
    s.dataSource = defaultDatabaseFile();
    return s;
}

QString ConnectionSetting::providerName() const
{
    // save() writes this name and load() must recognise it, so a changed spelling has to be
    // accepted there too.
    return provider == Dialect::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

QString ConnectionSetting::describe() const
{
    if (provider == Dialect::SQLite)
        return QStringLiteral("SQLite: %1").arg(dataSource);
    // An empty data source means the local server. The password is left out of the text.
    return QStringLiteral("PostgreSQL: %1@%2/%3").arg(userId, dataSource.isEmpty() ? QStringLiteral("localhost") : dataSource, initialCatalog);
}

ConnectionSetting ConnectionSetting::load(const QString &path)
{
    ConnectionSetting s = defaults();
    QFile f(path);
    if (!f.exists())
        return s;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw DataError(QStringLiteral("无法读取连接设置文件 %1：%2").arg(path, f.errorString()));
    // A setting is a few short lines: anything far larger is not one, and is
    // refused before it is read (a device or a pipe included).
    const QByteArray bytes = f.read(kMaxSettingBytes + 1);
    if (bytes.size() > kMaxSettingBytes)
        throw DataError(QStringLiteral("连接设置文件 %1 太大（超过 %2 KB），不是连接设置。").arg(path).arg(kMaxSettingBytes / 1024));
    bool sawSource = false;
    QTextStream in(bytes);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        // Blank and comment lines count too, so the number in a message matches the line in the
        // file.
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // The header may be missing, as keys are accepted without one, but any other section is
        // refused.
        if (line.startsWith(QLatin1Char('['))) {
            if (line.compare(QStringLiteral("[Connection]"), Qt::CaseInsensitive) != 0)
                throw DataError(QStringLiteral("连接设置文件 %1 第 %2 行：未知的节 %3").arg(path).arg(lineNo).arg(line));
            continue;
        }
        // Only the first '=' splits the line: "Password=a=b" gives the value "a=b". The test below
        // refuses both a line without '=' (-1) and one with no key before it (0).
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            throw DataError(QStringLiteral("连接设置文件 %1 第 %2 行：应为“键=值”").arg(path).arg(lineNo));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        auto is = [&](const char *k) { return key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0; };
        if (is("Provider")) {
            const QString v = value.toLower();
            if (v == QLatin1String("sqlite") || v == QLatin1String("qsqlite"))
                s.provider = Dialect::SQLite;
            else if (v == QLatin1String("postgresql") || v == QLatin1String("qpsql") || v == QLatin1String("postgres"))
                s.provider = Dialect::PostgreSQL;
            else
                throw DataError(QStringLiteral("连接设置文件 %1：未知的数据库类型 Provider=%2（可用：SQLite、PostgreSQL）").arg(path, value));
        } else if (is("Data Source")) {
            s.dataSource = value;
            sawSource = true;
        } else if (is("Initial Catalog")) {
            s.initialCatalog = value;
        } else if (is("User ID")) {
            s.userId = value;
        } else if (is("Password")) {
            s.password = value;
        } else if (is("Port")) {
            bool ok = false;
            s.port = value.toInt(&ok);
            if (!ok || s.port <= 0 || s.port > 65535)
                throw DataError(QStringLiteral("连接设置文件 %1：端口 Port=%2 无效").arg(path, value));
        } else if (is("Persist Security Info")) {
            // Anything but "true" turns this off, whereas for Daily Backup below anything but
            // "false" leaves it on.
            s.persistSecurityInfo = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (is("Daily Backup")) {
            s.dailyBackup = value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        } else if (is("Live Lists")) {
            const QString v = value.toLower();
            if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1"))
                s.liveLists = true;
            else if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0"))
                s.liveLists = false;
            else
                throw DataError(QStringLiteral("连接设置文件 %1：Live Lists=%2 无效（可用：True、False）").arg(path, value));
        } else {
            throw DataError(QStringLiteral("连接设置文件 %1：未知的键 %2").arg(path, key));
        }
    }
    // The field still holds the default SQLite path here, which would otherwise be taken for a
    // host name. This waits for the end because Provider may follow Data Source.
    if (s.provider == Dialect::PostgreSQL && !sawSource)
        s.dataSource.clear(); // the local server
    // Reached when the file has "Data Source=" with nothing after it.
    if (s.provider == Dialect::SQLite && s.dataSource.isEmpty())
        s.dataSource = defaultDatabaseFile();
    return s;
}

void ConnectionSetting::save(const QString &path) const
{
    // Private whether or not it holds a password: it says where the shop's
    // data is and who signs in to the server.
    makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw DataError(QStringLiteral("无法写入连接设置文件 %1：%2").arg(path, f.errorString()));
    // Set before the first byte is written, so the password never sits in a file with wider
    // permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTextStream out(&f);
    out << "[Connection]\n";
    out << "Provider=" << providerName() << "\n";
    out << "Data Source=" << dataSource << "\n";
    // Saving a SQLite setting drops the server's keys.
    if (provider == Dialect::PostgreSQL) {
        out << "Initial Catalog=" << initialCatalog << "\n";
        if (!userId.isEmpty())
            out << "User ID=" << userId << "\n";
        // Zero stands for no port given; load() would refuse "Port=0".
        if (port)
            out << "Port=" << port << "\n";
        if (!password.isEmpty())
            out << "Password=" << password << "\n";
    }
    out << "Persist Security Info=" << (persistSecurityInfo ? "True" : "False") << "\n";
    if (!dailyBackup)
        out << "Daily Backup=False\n";
    if (!liveLists)
        out << "Live Lists=False\n";
    // The stream buffers its text, so it must reach the file before commit() puts that in place of
    // the old one. Until then the previous setting stays intact.
    out.flush();
    if (!f.commit())
        throw DataError(QStringLiteral("无法写入连接设置文件 %1：%2").arg(path, f.errorString()));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace vm
