// velmora-admin: creates a Velmora database (schema and first administrator),
// writes the connection setting, checks (file, tables, schema version,
// inventory), upgrades, backs up and restores the database. Never prints a
// password.
#include "check.h"
#include "connectionsetting.h"
#include "databasefile.h"
#include "dataerror.h"
#include "passwordhash.h"
#include "printable.h"
#include "provisioning.h"
#include "upgradecommand.h"
#include "logcommand.h"
#include "operationlog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Nothing the tool prints can drive the terminal (see printable.h).
admin::TerminalOutput outDevice(STDOUT_FILENO);
admin::TerminalOutput errDevice(STDERR_FILENO);
// Both streams are declared after their devices, so at exit they are destroyed first and can still
// flush into a living device. QTextStream buffers on its own, which is why prompts need an
// explicit flush().
QTextStream out(&outDevice);
QTextStream err(&errDevice);

// main() parses its options by hand and nothing ties that loop to this text, so an option added
// there has to be added here and in kHelpZh too. Printed with status 0 for --help and 2 when no
// argument is given.
const char *kHelp = R"(velmora-admin: set up a Velmora database

Usage:
  velmora-admin init [connection options] [--number NO] [--name NAME] [--sample]
      Creates a new database with every table and a first administrator.
      Refuses to touch a database that already exists (an SQLite file that
      exists, or a PostgreSQL catalog of that name).
      --number NO    the administrator's number (default "01"; at most 2 bytes)
      --name NAME    the administrator's name (asked when missing; at most 8 bytes,
                     no control characters)
      --sample       also add a few sample suppliers, customers, products and
                     warehouses
      The password (up to 64 characters) is typed twice at a prompt (not
      shown). When standard input is not a terminal, the first line of
      standard input is the password.

  velmora-admin write-config [connection options]
      Writes the connection setting file that the program reads (an INI file
      with a [Connection] section). A file that holds a password is written
      with mode 0600; prefer PGPASSWORD or ~/.pgpass for server passwords.

  velmora-admin check [--repair] [connection options]
      Checks the database: SQLite's integrity check of the file (on
      PostgreSQL, which checks its own pages, that the server answers), that
      every table is there, and every inventory row against the receipts
      minus the sales, plus transfers in and minus transfers out, plus the
      count adjustments of its product and warehouse (each differing row is
      listed with how many records of each kind are behind its figure, and
      each row whose product or warehouse no longer exists).
      With --repair the differing inventory rows are set to the expected
      figures in one transaction, each change printed; a file with faults is
      never repaired. Also prints the database's schema version and this
      program's (a database newer than the program counts as a fault).
      Prints each fault; exit status 1 while there is any.

  velmora-admin upgrade [connection options]
      Brings a database made by an older Velmora to this program's schema
      version, as the program does when it opens one: everything later
      versions added, in one transaction. SQLite: first a checked backup
      beside the file, <name>.before-upgrade-v<version>-<date>-<time>.db;
      when it fails, nothing is upgraded. Refuses while another copy of the
      program (or of this tool) works on the database, and refuses a
      database newer than this program. Prints what it did.

  velmora-admin backup FILE [connection options]
      Copies the database into FILE while copies of the program keep working.
      SQLite: a consistent copy through SQLite's online backup API, whose
      integrity check must pass before it takes the name FILE (mode 0600).
      PostgreSQL: pg_dump in its custom format (restore with pg_restore).
      Refuses a FILE that exists.

  velmora-admin restore FILE [connection options]
      Puts the SQLite backup FILE in place of the database after checking it
      (integrity check, tables). The database it replaces is first saved
      beside it as <database>.before-restore-<date>-<time>. Refuses while a
      copy of the program has the database open.

  velmora-admin log [connection options] [--since DATE] [--table T] [--key K]
      Prints the operation log, oldest first: who changed which record when,
      and what it held before and after; sign-ins, backups, restores,
      repairs and upgrades too. --since DATE (YYYY-MM-DD) from that day on,
      --table T one table, --key K one record. Backup, restore and
      check --repair are logged as done by velmora-admin.

  velmora-admin --help
      Shows this text.

  velmora-admin --version
      Shows the version.

Connection options (default: the setting file, else the embedded SQLite file):
  --config FILE       the setting file to read or write
                      (default: $VELMORA_CONFIG, else ~/.config/velmora/velmora.ini)
  --sqlite FILE       an SQLite database file
  --postgresql        a PostgreSQL server; with:
    --host HOST       the server (default: local)
    --port PORT       its port
    --catalog NAME    the database (default "korvane")
    --user USER       the server login
  A server password comes from PGPASSWORD or libpq's password file (~/.pgpass).

Exit status: 0 on success, 1 on a failure (the message says why), 2 on a usage
error.
)";

// The same text as kHelp for a Chinese locale, with the commands in the same order. main() decodes
// both as UTF-8, so the literals have to be held in that encoding.
const char *kHelpZh = R"(velmora-admin：建立 Velmora 数据库

用法：
  velmora-admin init [连接选项] [--number 编号] [--name 姓名] [--sample]
      建立新数据库，含全部数据表和第一位管理员。
      数据库已存在时（SQLite 文件已存在，或 PostgreSQL 上已有同名数据库）
      不作任何改动。
      --number 编号  管理员编号（默认“01”；最多 2 个字节）
      --name 姓名    管理员姓名（未给出时询问；最多 8 个字节，
                     不含控制字符）
      --sample       另加几个示例供货商、客户、商品和仓库
      密码（最多 64 个字符）在提示下输入两次（不显示）。标准输入不是终端时，标准输入的
      第一行即为密码。

  velmora-admin write-config [连接选项]
      写出程序读取的连接设置文件（INI 文件，含 [Connection] 节）。
      含密码的文件以 0600 权限写出；服务器密码宜放在 PGPASSWORD 或
      ~/.pgpass 中。

  velmora-admin check [--repair] [连接选项]
      检查数据库：SQLite 文件的完整性检查（PostgreSQL 自行检查数据页，
      此处只看服务器是否应答）、每个数据表是否都在，以及每条库存是否
      等于其商品和仓库的入库减销售、加调入减调出、加盘点调整（列出每条
      不符的库存及其各类记录的笔数，以及商品或仓库已不存在的库存）。加 --repair 时在一个事务中把不符的库存改为应有
      数量，并逐条列出；文件有损坏时从不修复。另外列出数据库的结构版本
      和本程序的结构版本（数据库比本程序新时算作问题）。列出每个问题；
      只要还有问题，退出状态为 1。

  velmora-admin upgrade [连接选项]
      把较旧的 Velmora 建立的数据库升级到本程序的结构版本，与程序打开它
      时所做的相同：在一个事务中加上以后各版本新增的内容。SQLite：先在
      文件旁边做一个经过检查的备份，名为
      <名称>.before-upgrade-v<版本>-<日期>-<时间>.db；备份失败时不作任何
      升级。有其他程序副本（或本工具）正在使用该数据库时拒绝，数据库比
      本程序新时也拒绝。列出所做的事。

  velmora-admin backup 文件 [连接选项]
      在程序的各个副本继续工作时把数据库复制到“文件”。
      SQLite：通过 SQLite 的在线备份接口得到一致的副本，完整性检查通过
      后才以“文件”为名（权限 0600）。
      PostgreSQL：pg_dump 的自定义格式（用 pg_restore 恢复）。
      “文件”已存在时拒绝。

  velmora-admin restore 文件 [连接选项]
      检查 SQLite 备份“文件”（完整性检查、数据表）后用它替换数据库。
      被替换的数据库先另存在旁边，名为
      <数据库>.before-restore-<日期>-<时间>。有程序副本打开该数据库时
      拒绝。

  velmora-admin log [连接选项] [--since 日期] [--table 表] [--key 编号]
      按时间先后列出操作日志：谁在何时改了哪条记录，改前改后的内容；
      登录、备份、恢复、修复和升级也在其中。--since 日期（YYYY-MM-DD）
      从该日起，--table 只列一个数据表，--key 只列一条记录。本工具的
      备份、恢复和 check --repair 记为 velmora-admin 所做。

  velmora-admin --help
      显示本帮助。

  velmora-admin --version
      显示版本号。

连接选项（默认：设置文件，否则内嵌的 SQLite 文件）：
  --config 文件       要读或写的设置文件
                      （默认：$VELMORA_CONFIG，否则 ~/.config/velmora/velmora.ini）
  --sqlite 文件       SQLite 数据库文件
  --postgresql        PostgreSQL 服务器；另可给出：
    --host 主机       服务器（默认：本机）
    --port 端口       端口
    --catalog 名称    数据库（默认“korvane”）
    --user 用户       服务器登录名
  服务器密码取自 PGPASSWORD 或 libpq 的密码文件（~/.pgpass）。

退出状态：成功为 0，失败为 1（消息说明原因），用法错误为 2。
)";

// A backup or restore in the database's operation log, as the tool. A
// restored database older than the log gets its lines once upgraded.
void noteInLog(const vm::ConnectionSetting &setting, const QString &action, const QString &file)
{
    // Opens a connection of its own for this one line. After a restore it therefore reaches the
    // file that was just put in place.
    vm::Database db;
    db.open(setting);
    // A database that has no operation log gets no line, and the command still succeeds.
    if (vm::oplog::installed(db))
        vm::oplog::note(db, QString(), QString(), action, {{QStringLiteral("file"), file}});
}

// The help and the usage errors speak the user's language, as velmora's do:
// Chinese when the locale asks for it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
bool speaksChinese()
{
    // Only the first, most preferred language counts: zh-Hans-CN followed by en gives Chinese, en
    // followed by zh gives English, and an empty list gives English.
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("zh"));
}

// A line of standard input without its line end; false when it is longer
// than any answer the tool takes (it is never cut).
bool readInputLine(QString *line)
{
    QByteArray bytes;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        // Returns before *line is assigned, so the caller's string stays as it was, which is empty
        // for the callers here. Only the result tells an over-long line from an empty one.
        if (bytes.size() >= 4096)
            return false;
        bytes.append(char(c));
    }
    // Input with CRLF line ends leaves a carriage return here, which would otherwise become part
    // of a password.
    while (bytes.endsWith('\r'))
        bytes.chop(1);
    *line = QString::fromLocal8Bit(bytes);
    // End of input also ends a line: closed input with nothing read counts as an empty answer and
    // returns true.
    return true;
}

// Whether a text holds a control character (escape, newline, tab, ...).
bool hasControl(const QString &s)
{
    // The category covers the C0 and C1 ranges and DEL. All of these are single UTF-16 units, so
    // checking unit by unit misses none.
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Reads one line, with the echo off when standard input is a terminal; otherwise there is no
// prompt and the line is taken as it comes. *fits is false for a line that readInputLine()
// refused, and the returned text is then empty.
QString readSecret(const QString &prompt, bool *fits)
{
    const bool tty = isatty(STDIN_FILENO);
    if (tty) {
        err << prompt;
        err.flush();
    }
    termios old{};
    if (tty) {
        tcgetattr(STDIN_FILENO, &old);
        termios noecho = old;
        // Only ECHO is cleared, so the terminal still collects a whole line and backspace keeps
        // working. old holds the complete earlier mode for putting it back below.
        noecho.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &noecho);
    }
    QString line;
    *fits = readInputLine(&line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The Enter that ended the entry was not echoed, so the cursor is still on the prompt's
        // line.
        err << "\n";
        err.flush();
    }
    return line;
}

// Prompts on standard error, which leaves standard output to the results. An over-long line comes
// back empty, and main() then refuses it as a missing name.
QString readLine(const QString &prompt)
{
    err << prompt;
    err.flush();
    QString line;
    readInputLine(&line);
    return line.trimmed();
}

// Prints the text in the user's language and returns the status for usage errors, so that main()
// can write return usage(...). Callers build both texts before the language is chosen.
int usage(const QString &english, const QString &chinese)
{
    err << "velmora-admin: " << (speaksChinese() ? chinese : english) << "\n"
        << (speaksChinese() ? QStringLiteral("请用“velmora-admin --help”查看用法。\n") : QStringLiteral("Try 'velmora-admin --help'.\n"));
    return 2;
}

// Counts ASCII as one byte and every other UTF-16 unit as two: "李a" gives 3, and four Chinese
// characters give 8, the most an administrator's name may have. A character outside the basic
// plane is two units and counts 4.
int gbLength(const QString &s)
{
    int n = 0;
    for (QChar c : s)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

} // namespace

// Works in three stages: the arguments are parsed without touching the database, the connection
// setting is built from them or loaded, then the command's branch runs and returns. init has no
// branch by name; it is what remains once the other commands have returned.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // What this tool changes is logged as its doing.
    vm::Database::setProgramOperator(QString(), QStringLiteral("velmora-admin"));
    QStringList args = app.arguments().mid(1);
    // Looked for anywhere among the arguments and before the command, so even a --help standing
    // where an option's value belongs shows this text. No arguments at all is a usage error and
    // returns 2.
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << QString::fromUtf8(speaksChinese() ? kHelpZh : kHelp);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << "velmora-admin " << VELMORA_VERSION << "\n";
        return 0;
    }
    // The command has to come first: velmora-admin --sqlite x.db check fails with the unknown
    // command '--sqlite'.
    const QString command = args.takeFirst();
    const QStringList commands{QStringLiteral("init"), QStringLiteral("write-config"), QStringLiteral("check"), QStringLiteral("backup"),
                               QStringLiteral("restore"), QStringLiteral("upgrade"), QStringLiteral("log")};
    // Past this check the command is one of the seven listed, which lets the code after the last
    // named branch assume init.
    if (!commands.contains(command))
        return usage(QStringLiteral("unknown command '%1'").arg(command), QStringLiteral("未知命令“%1”").arg(command));
    const bool takesFile = command == QLatin1String("backup") || command == QLatin1String("restore");
    QString file;

    QString configPath = vm::ConnectionSetting::defaultPath();
    QString sqliteFile, host, catalog, user, number = QStringLiteral("01"), name;
    int port = 0;
    // explicitConnection is set by --sqlite and --postgresql alone. Without either of them the
    // setting file decides, and --host, --port, --catalog and --user have no effect.
    bool postgres = false, sample = false, explicitConnection = false, repair = false;
    LogFilter logFilter;
    const bool isLog = command == QLatin1String("log");
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Takes the next argument as the option's value and steps i past it. With none left it
        // returns false, the option's own branch fails, and the option falls through to the final
        // else, where it is reported as incomplete.
        auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args.at(++i);
            return true;
        };
        QString v;
        if (a == QLatin1String("--config") && value(v)) {
            configPath = v;
        } else if (a == QLatin1String("--sqlite") && value(v)) {
            // Made absolute because write-config stores the path, and a relative one would change
            // its meaning with the working directory of whoever reads the file.
            sqliteFile = QFileInfo(v).absoluteFilePath();
            explicitConnection = true;
        } else if (a == QLatin1String("--postgresql")) {
            postgres = true;
            explicitConnection = true;
        } else if (a == QLatin1String("--host") && value(v)) {
            host = v;
        } else if (a == QLatin1String("--port") && value(v)) {
            // toInt() gives 0 for text that is not a number, so the range check below rejects abc
            // as well as 0 and 70000.
            port = v.toInt();
            if (port <= 0 || port > 65535)
                return usage(QStringLiteral("bad port '%1'").arg(v), QStringLiteral("端口“%1”不对").arg(v));
        } else if (a == QLatin1String("--catalog") && value(v)) {
            catalog = v;
        } else if (a == QLatin1String("--user") && value(v)) {
            user = v;
        } else if (a == QLatin1String("--number") && value(v)) {
            number = v;
        } else if (a == QLatin1String("--name") && value(v)) {
            name = v;
        } else if (a == QLatin1String("--repair") && command == QLatin1String("check")) {
            // Under any other command the condition fails and --repair ends in the usage error
            // below. The log filters are tied to their command in the same way.
            repair = true;
        } else if (isLog && a == QLatin1String("--since") && value(v)) {
            logFilter.since = QDate::fromString(v, Qt::ISODate);
            // An invalid date in the filter means all days, so a mistyped one has to stop here;
            // otherwise 2024-02-30 would list the whole log.
            if (!logFilter.since.isValid())
                return usage(QStringLiteral("bad date '%1' (YYYY-MM-DD)").arg(v), QStringLiteral("日期“%1”不对（YYYY-MM-DD）").arg(v));
        } else if (isLog && a == QLatin1String("--table") && value(v)) {
            logFilter.table = v;
        } else if (isLog && a == QLatin1String("--key") && value(v)) {
            logFilter.key = v;
        } else if (a == QLatin1String("--sample")) {
            sample = true;
        } else if (takesFile && file.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
            // Only the first argument without a leading dash becomes the file; a second finds file
            // already set and is a usage error. A file whose name begins with a dash can be given
            // as ./-name.
            file = QFileInfo(a).absoluteFilePath();
        } else {
            return usage(QStringLiteral("unknown or incomplete option '%1'").arg(a), QStringLiteral("未知或不完整的选项“%1”").arg(a));
        }
    }

    try {
        vm::ConnectionSetting setting;
        if (explicitConnection) {
            // Starts from defaults() and not from the file at configPath. When both --sqlite and
            // --postgresql are given, PostgreSQL is used. An omitted --catalog leaves the default
            // name in place.
            setting = vm::ConnectionSetting::defaults();
            if (postgres) {
                setting.provider = vm::Dialect::PostgreSQL;
                // dataSource holds the server's host here but the file's path under SQLite, so
                // code that reads it has to look at provider first.
                setting.dataSource = host;
                setting.port = port;
                setting.userId = user;
                if (!catalog.isEmpty())
                    setting.initialCatalog = catalog;
            } else {
                setting.dataSource = sqliteFile;
            }
        } else {
            setting = vm::ConnectionSetting::load(configPath);
        }

        if (command == QLatin1String("write-config")) {
            // This branch opens no connection, so a setting can be written before the database it
            // names exists.
            setting.save(configPath);
            out << "wrote " << admin::printable(configPath) << " (" << admin::printable(setting.describe()) << ")\n";
            return 0;
        }
        if (command == QLatin1String("check")) {
            admin::CheckContext context{setting, out, repair};
            return admin::runCheck(context);
        }
        if (command == QLatin1String("upgrade"))
            return upgradeCommand(setting, out);
        if (isLog)
            return logCommand(setting, logFilter, out);
        if (takesFile && file.isEmpty())
            return usage(QStringLiteral("%1 needs the backup FILE").arg(command), QStringLiteral("%1 需要备份文件").arg(command));
        if (command == QLatin1String("backup")) {
            vm::backupDatabase(setting, file, false);
            // Logged once the copy is made, so the line goes into the live database and the backup
            // itself does not contain it.
            noteInLog(setting, vm::oplog::backedUp(), file);
            out << "backed up " << admin::printable(setting.describe()) << " to " << admin::printable(file)
                << (setting.provider == vm::Dialect::SQLite ? " (integrity check passed)\n" : " (pg_dump custom format)\n");
            return 0;
        }
        if (command == QLatin1String("restore")) {
            // Restoring replaces the file at dataSource, and on PostgreSQL that field is a host
            // name.
            if (setting.provider != vm::Dialect::SQLite) {
                err << "velmora-admin: restore works on an SQLite database; on PostgreSQL use pg_restore with the backup\n";
                return 1;
            }
            const QString saved = vm::restoreDatabaseFile(file, setting.dataSource);
            // The path now leads to the restored database, so the line lands there and not in the
            // saved copy of the one it replaced.
            noteInLog(setting, vm::oplog::restored(), file);
            out << "restored " << admin::printable(setting.dataSource) << " from " << admin::printable(file) << " (integrity check passed)\n";
            if (!saved.isEmpty())
                out << "the database it replaced is saved as " << admin::printable(saved) << "\n";
            return 0;
        }

        // Everything from here on is init. The existence check comes before any question, so
        // nobody types a name and a password only to be refused.
        if (vm::databaseExists(setting)) {
            err << "velmora-admin: the database exists already, nothing was changed: " << admin::printable(setting.describe()) << "\n";
            return 1;
        }
        if (number.isEmpty() || gbLength(number) > 2 || hasControl(number))
            return usage(QStringLiteral("the number must be 1 to 2 bytes long, without control characters"),
                         QStringLiteral("编号须为 1 到 2 个字节，不含控制字符"));
        // Only a missing or empty --name leads to the prompt; the checks below apply to both
        // sources alike.
        if (name.isEmpty())
            name = readLine(QStringLiteral("Administrator name: "));
        if (name.isEmpty() || gbLength(name) > 8)
            return usage(QStringLiteral("the name must be 1 to 8 bytes long (a Chinese character takes 2)"),
                         QStringLiteral("姓名须为 1 到 8 个字节（一个汉字占 2 个）"));
        if (hasControl(name))
            return usage(QStringLiteral("the name may not hold control characters (escape, newline, tab)"),
                         QStringLiteral("姓名不能含控制字符（Esc、换行、Tab）"));
        QString password;
        // An over-long entry comes back from readSecret() as an empty text, which would pass the
        // length check below. These flags keep it from being accepted as an empty password.
        bool fits = true, again = true;
        // Typing at a terminal shows nothing, so a second entry has to confirm the first; piped
        // input is read once.
        if (isatty(STDIN_FILENO)) {
            password = readSecret(QStringLiteral("Password for %1: ").arg(name), &fits);
            if (readSecret(QStringLiteral("Password again: "), &again) != password) {
                err << "velmora-admin: the two passwords differ, nothing was changed\n";
                return 1;
            }
        } else {
            password = readSecret(QString(), &fits);
        }
        // Counted as the windows count it: characters, not bytes.
        if (!fits || !again || password.toUcs4().size() > vm::MaxPasswordLength)
            return usage(QStringLiteral("the password may have at most %1 characters, as in the windows").arg(vm::MaxPasswordLength),
                         QStringLiteral("密码最多 %1 个字符，与窗口相同").arg(vm::MaxPasswordLength));
        vm::FirstAdministrator admin;
        admin.number = number;
        admin.name = name;
        // Apart from hashPassword(), nothing is handed the password itself; createDatabase() gets
        // the hash.
        admin.passwordHash = vm::hashPassword(password);
        // Comes after every check, so each refusal above returns before anything has been created.
        vm::createDatabase(setting, admin, sample);
        // number and name need no printable() here, because hasControl() has already turned away
        // control characters, the newline included.
        out << "created " << admin::printable(setting.describe()) << " with administrator " << number << " " << name << "\n";
        return 0;
    } catch (const vm::DataError &e) {
        err << "velmora-admin: " << admin::printableLines(e.text(), QStringLiteral("  ")) << "\n";
        return 1;
    }
}
