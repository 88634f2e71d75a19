// The pairing of our runs with a reference's, the printing of one line per
// goal, the copies that cases work on, and the order of the cases.
#include "bench.h"

#include "database.h"
#include "dataerror.h"
#include "provisioning.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace bench {

// Ends the whole benchmark with status 1, so a case that cannot be measured stops the run instead
// of printing a line with a figure missing. Because it does not return, callers use their results
// right after the check without another branch.
[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "velmora-bench: %s\n", qPrintable(text));
    std::exit(1);
}

// Quotes one value for a libpq connection string, so that spaces in it do not end it. Backslashes
// are doubled before quotes are escaped; the other way round, the backslash put before a quote
// would be doubled too and the quote would end the value. For example, it's becomes 'it\'s'.
static QString conninfoValue(const QString &v)
{
    QString s = v;
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Host, port and user are left out when unset, which leaves them to libpq's own defaults, while
// dbname is written in every case. The password is not part of the string: Target::passwordEnv
// hands it over in PGPASSWORD.
QString conninfo(const vm::ConnectionSetting &s)
{
    QStringList c;
    if (!s.dataSource.isEmpty())
        c << QStringLiteral("host=") + conninfoValue(s.dataSource);
    if (s.port)
        c << QStringLiteral("port=%1").arg(s.port);
    if (!s.userId.isEmpty())
        c << QStringLiteral("user=") + conninfoValue(s.userId);
    c << QStringLiteral("dbname=") + conninfoValue(s.initialCatalog);
    return c.join(QLatin1Char(' '));
}

// Starts one new process per run, so no run profits from what an earlier one cached in its memory,
// and reads the time from the "ms=" value the worker prints. Times are kept per run, the peak is
// the highest of the runs, and extra holds the last run's whole output.
Bench::Figures Bench::worker(const Target &t, const QString &name, int runs)
{
    Figures f;
    for (int i = 0; i < runs; ++i) {
        ChildSpec c;
        // The list windows run in a process linked as the program is.
        const bool window = name == QLatin1String("stock-window") || name == QLatin1String("log-window") || name == QLatin1String("live-burst");
        const QString program = window ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora-bench-window"))
                                       : QCoreApplication::applicationFilePath();
        c.argv = {program, QStringLiteral("--worker"), name, QStringLiteral("--posts"),
                  QString::number(m_o.posts), QStringLiteral("--product"), m_o.product, QStringLiteral("--depot"), m_o.depot};
        c.env = t.passwordEnv();
        // Points the worker at the .ini that Target's constructor saved, which is how it gets this
        // target's database rather than another.
        c.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
        // Qt's offscreen platform lets the window cases run on a machine without a display.
        c.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (m_noSync)
            c.env.insert(QStringLiteral("VELMORA_BENCH_NOSYNC"), QStringLiteral("1"));
        const ChildRun r = bench::runChild(c);
        if (!r.ok)
            die(QStringLiteral("worker %1 failed: %2").arg(name, r.error));
        const QString out = QString::fromUtf8(r.output).trimmed();
        // The first match anywhere in the output wins, so a worker has to print its own ms= before
        // a key that ends the same way, such as median_ms=.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("ms=([0-9.]+)")).match(out);
        if (!m.hasMatch())
            die(QStringLiteral("worker %1 printed no time: %2").arg(name, out));
        f.ms.push_back(m.captured(1).toDouble());
        f.peakKb = std::max(f.peakKb, r.peakRssKb);
        f.extra = out;
        f.extras << out;
    }
    return f;
}

// With firstLine set, the figure is the time until the first newline arrived. That needs a spec
// that keeps its output, because runChild sets firstLineMs only while it reads the pipe.
std::vector<double> Bench::timed(const ChildSpec &c, int runs, bool firstLine)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const ChildRun r = bench::runChild(c);
        if (!r.ok)
            die(r.error + QLatin1Char(' ') + QString::fromUtf8(r.output.left(400)));
        v.push_back(firstLine ? r.firstLineMs : r.wallMs);
    }
    return v;
}

// A client's runs from connected to done: whole runs less its start.
std::vector<double> Bench::span(const Target &t, const ChildSpec &c, int runs)
{
    // Target measures this start once and keeps it, so later cases on the same target subtract the
    // same number.
    const double start = t.startMs(m_o.repeat);
    std::vector<double> v = timed(c, runs);
    // A run can come out faster than the median start: 12 ms whole less a start of 15 ms counts as
    // 0, not as -3.
    for (double &x : v)
        x = std::max(0.0, x - start);
    return v;
}

// Reads the time the client itself reports. sqlite3 prints seconds, so "Run Time: real 0.012"
// becomes 12 ms, while psql's "Time: 12.3 ms" is taken as it stands. The multiline option lets the
// ^ match at each line and not just at the start of the output.
std::vector<double> Bench::clientTimer(const ChildSpec &c, int runs)
{
    static const QRegularExpression said(QStringLiteral("(?:Run Time: real ([0-9.]+))|(?:^Time: ([0-9.]+) ms)"),
                                         QRegularExpression::MultilineOption);
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const ChildRun r = bench::runChild(c);
        if (!r.ok)
            die(r.error + QLatin1Char(' ') + QString::fromUtf8(r.output.left(400)));
        // Stays negative when no timing line is found. With several timing lines the last one
        // counts, since each match overwrites the one before.
        double ms = -1;
        for (const QRegularExpressionMatch &m : said.globalMatch(QString::fromUtf8(r.output)))
            ms = m.captured(1).isEmpty() ? m.captured(2).toDouble() : m.captured(1).toDouble() * 1000;
        if (ms < 0)
            die(QStringLiteral("%1 printed no time").arg(c.argv.first()));
        v.push_back(ms);
    }
    return v;
}

// Asks for the start with the same repeat count as span() and gets the kept value, so the note
// names the very number that was subtracted.
QString Bench::startNote(const Target &t) const
{
    return QStringLiteral("%1's start+connect %2 taken off").arg(t.clientName(), ms(t.startMs(m_o.repeat)));
}

// Runs ours and the reference in turn rather than in two blocks, so that a slow change in the
// machine's load falls on both. ratios() matches the two lists by index, so the reference function
// has to return exactly one value for each call with 1.
Bench::Pair Bench::pair(const Target &t, const QString &worker, const std::function<std::vector<double>(int)> &reference)
{
    Pair p;
    // These two results are dropped: they only warm up the file and database caches for the
    // measured runs.
    this->worker(t, worker, 1);
    reference(1);
    for (int i = 0; i < m_o.repeat; ++i) {
        const Figures f = this->worker(t, worker, 1);
        p.ours.ms.push_back(f.ms.front());
        p.ours.peakKb = std::max(p.ours.peakKb, f.peakKb);
        p.ours.extra = f.extra;
        p.ours.extras << f.extra;
        const std::vector<double> r = reference(1);
        p.ref.insert(p.ref.end(), r.begin(), r.end());
    }
    return p;
}

// Each of our runs against the reference run next to it (inverse: the
// reference's over ours, for rates).
std::vector<double> Bench::ratios(const Pair &p, bool inverse)
{
    // Stops at the shorter list. Ours at 30 ms against 20 ms gives 1.5, and inverse gives 0.67.
    // The floor of 1e-6 is there because span() can bring a reference time down to 0.
    std::vector<double> r;
    for (size_t i = 0; i < p.ours.ms.size() && i < p.ref.size(); ++i)
        r.push_back(inverse ? p.ref[i] / p.ours.ms[i] : p.ours.ms[i] / std::max(p.ref[i], 1e-6));
    return r;
}

QString Bench::spread(const std::vector<double> &r)
{
    // min_element on an empty range would give an iterator that must not be dereferenced.
    if (r.empty())
        return QString();
    return QStringLiteral("pairwise min %1 median %2 of %3")
        .arg(*std::min_element(r.begin(), r.end()), 0, 'f', 2)
        .arg(median(r), 0, 'f', 2)
        .arg(r.size());
}

// ratio = ours / reference; the goal is met when ratio <= limit (or >= for rates).
void Bench::line(const QString &what, const QString &ours, const QString &ref, double ratio, const QString &goal, bool met,
                 qint64 peakKb, const QString &note)
{
    // The caller decides whether the goal is met, since for times a low ratio is good and for
    // rates a high one; here it only chooses the word and the count. The peak comes in KiB and is
    // shown in MB, so 51200 prints as 50.
    QString s = QStringLiteral("%1 | ours %2 | %3 | ratio %4 (goal %5) %6 | peak %7 MB")
                    .arg(what.leftJustified(30), ours.leftJustified(22), ref.leftJustified(36))
                    .arg(ratio, 5, 'f', 2)
                    .arg(goal, met ? QStringLiteral("met   ") : QStringLiteral("MISSED"))
                    .arg(double(peakKb) / 1024.0, 0, 'f', 0);
    if (!note.isEmpty())
        s += QStringLiteral(" | ") + note;
    std::printf("%s\n", qPrintable(s));
    // Flushed so that each finished goal shows at once even when the output goes to a file or a
    // pipe, where stdio would hold it back through a long run.
    std::fflush(stdout);
    // Summed over all targets and cases; run() prints the total at its end.
    if (!met)
        ++m_missed;
}

// Has the columns of line() but takes no goal and leaves m_missed alone, so a slow reference shown
// here cannot count as a miss.
void Bench::comparison(const QString &what, const QString &ours, const QString &ref, double ratio, const QString &note)
{
    std::printf("%s\n", qPrintable(QStringLiteral("%1 | ours %2 | %3 | ratio %4 (for comparison) | %5")
                                        .arg(what.leftJustified(30), ours.leftJustified(22), ref.leftJustified(36))
                                        .arg(ratio, 5, 'f', 2)
                                        .arg(note)));
    std::fflush(stdout);
}

int Bench::countLines(const ChildSpec &c)
{
    // The caller's spec may discard its output, which would leave nothing to count, so a copy with
    // the output kept is run. Newlines are counted: a last line without one is not included.
    ChildSpec k = c;
    k.discardOutput = false;
    const ChildRun r = bench::runChild(k);
    if (!r.ok)
        die(r.error);
    return int(r.output.count('\n'));
}

// The key is put into a regular expression and matched anywhere, so it should be the full name:
// from "cards=40 median_ms=3.20", median_ms gives 3.2. A missing key gives -1, which no match can
// give because the pattern takes no sign.
double Bench::extraDouble(const QString &extra, const QString &key)
{
    const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([0-9.]+)")).match(extra);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Takes digits only, so a value with a fraction is cut at the point: 3.20 gives 3. Use extraDouble
// for those. A missing key gives -1 here too.
int Bench::extraValue(const QString &extra, const QString &key)
{
    const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([0-9]+)")).match(extra);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// A copy of the data for a case that changes it: a file beside the
// others, or a catalog made from the data's.
vm::ConnectionSetting Bench::scratch(const Target &t, const QString &dir, const QString &name)
{
    // Starts from the data's own setting, so the copy differs only in the file or the catalog it
    // names.
    vm::ConnectionSetting copy = t.setting();
    if (t.sqlite()) {
        copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-%1-%2.db").arg(name).arg(QCoreApplication::applicationPid()));
        // QFile::copy does not overwrite, so a file of the same name has to go first.
        dropScratch(t, copy);
        if (!QFile::copy(t.setting().dataSource, copy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
    } else {
        copy.initialCatalog = t.setting().initialCatalog + QLatin1Char('_') + name;
        // The name is the same in each run, so a catalog left by a run that broke off is found and
        // dropped here; otherwise CREATE DATABASE would fail.
        dropScratch(t, copy);
        // PostgreSQL refuses to copy a template that has other sessions, so nothing may be
        // connected to the data's catalog at this point.
        pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
    }
    return copy;
}

// Works whether or not the copy exists, so scratch() can call it beforehand and a case afterwards.
// Connections to the copy must be closed first, because PostgreSQL does not drop a database in
// use.
void Bench::dropScratch(const Target &t, const vm::ConnectionSetting &copy)
{
    if (t.sqlite()) {
        // The empty suffix is the database file itself. A -wal or -shm file left beside it would
        // be taken by SQLite as belonging to the next copy of that name.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy.dataSource + QLatin1String(suffix));
        // Backups made by an upgrade sit beside the copy under its name without .db, followed by
        // .before-upgrade- and more, so they are found by pattern.
        const QFileInfo f(copy.dataSource);
        for (const QString &backup : f.dir().entryList({f.completeBaseName() + QStringLiteral(".before-upgrade-*")}, QDir::Files))
            QFile::remove(f.dir().filePath(backup));
    } else if (vm::databaseExists(copy)) {
        pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
    }
}

// Connects to the postgres catalog, since a session can neither drop the database it is in nor
// leave it free to serve as a template. The statement runs without a transaction because
// PostgreSQL allows CREATE and DROP DATABASE in none.
void Bench::pgAdmin(const vm::ConnectionSetting &s, const QString &sql)
{
    vm::ConnectionSetting m = s;
    m.initialCatalog = QStringLiteral("postgres");
    vm::Database db;
    db.open(m);
    db.exec(sql);
}

// Prints the row counts and the database's version ahead of the cases, as the times below mean
// little without the size of the data.
void Bench::header(const Target &t)
{
    vm::Database db;
    db.open(t.setting());
    QStringList counts;
    for (const char *table : {"Product", "Depot", "Provider", "Customer", "Stock", "Sell", "Storage"})
        counts << QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toLongLong());
    const QString version = t.sqlite() ? db.scalar(QStringLiteral("SELECT sqlite_version()")).toString()
                                       : db.scalar(QStringLiteral("SHOW server_version")).toString();
    std::printf("[%s] %s (%s %s): %s\n", qPrintable(t.tag()), qPrintable(t.setting().describe()), qPrintable(t.clientName()),
                qPrintable(version), qPrintable(counts.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

int Bench::run()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        die(QStringLiteral("no temporary folder"));
    std::printf("velmora-bench %s, %s, %d cores; medians of %d runs after a warm-up; ratio = ours / reference\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(QSysInfo::prettyProductName()),
                QThread::idealThreadCount(), m_o.repeat);
    // Kept for cases such as upgrade that save further .ini files there. The folder is removed
    // when run() returns, so nothing may use it after that.
    m_dir = dir.path();
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    // Each Target saves its setting as <tag>.ini in the shared folder, so the tags must differ or
    // one target's workers would open another's database.
    std::vector<Target> targets;
    if (m_o.sqlite)
        targets.emplace_back(*m_o.sqlite, dir.path(), QStringLiteral("sqlite"));
    if (m_o.uniqueSqlite)
        targets.emplace_back(*m_o.uniqueSqlite, dir.path(), QStringLiteral("sqlite-unique"));
    if (m_o.pg)
        targets.emplace_back(*m_o.pg, dir.path(), QStringLiteral("postgresql"));
    if (m_o.uniquePg)
        targets.emplace_back(*m_o.uniquePg, dir.path(), QStringLiteral("postgresql-unique"));
    // Two SQLite targets may be given; the start-up case runs for the first of them only.
    bool startupDone = false;
    for (const Target &t : targets) {
        header(t);
        if (wanted(QStringLiteral("walk")))
            walk(t);
        if (wanted(QStringLiteral("query")))
            query(t);
        if (wanted(QStringLiteral("reports")))
            reports(t);
        if (wanted(QStringLiteral("post")))
            post(t, dir.path());
        if (wanted(QStringLiteral("first-post")))
            firstPost(t, dir.path());
        if (wanted(QStringLiteral("card")))
            stockCards(t);
        if (wanted(QStringLiteral("check")))
            inventoryCheck(t);
        if (wanted(QStringLiteral("live")))
            liveBurst(t, dir.path());
        if (wanted(QStringLiteral("memory")))
            memory(t);
        if (wanted(QStringLiteral("log-window")))
            logWindow(t, dir.path());
        if (wanted(QStringLiteral("upgrade")))
            upgrade(t, dir.path());
        if (wanted(QStringLiteral("export")))
            exports(t);
        if (wanted(QStringLiteral("print")))
            printing(t);
        if (t.sqlite() && !startupDone && wanted(QStringLiteral("startup"))) {
            startup(t);
            startupDone = true;
            // The same file with the live lists turned off: their feed must
            // cost the start nothing either way.
            vm::ConnectionSetting quiet = t.setting();
            quiet.liveLists = false;
            // A tag of its own gives this setting its own .ini, so the one with live lists on is
            // not overwritten.
            startup(Target(quiet, dir.path(), QStringLiteral("sqlite-live-off")));
            for (const QString &file : m_o.startupFiles) {
                vm::ConnectionSetting s = t.setting();
                s.dataSource = QFileInfo(file).absoluteFilePath();
                // Shifting by 20 turns bytes into whole MB for the tag: 52428800 gives 50.
                startup(Target(s, dir.path(), QStringLiteral("sqlite-%1MB").arg(QFileInfo(file).size() >> 20)));
            }
        }
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    std::printf("%d goal(s) missed\n", m_missed);
    // Missed goals are printed but do not change the exit status; a case that cannot be run ends
    // with status 1 through die().
    return 0;
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes: "0.12 0.30 0.25 1/234 5678"
// gives "0.12 0.30 0.25". Where there is no /proc, it says unknown.
QString Bench::loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("unknown");
}

} // namespace bench
