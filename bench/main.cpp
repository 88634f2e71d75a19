// velmora-bench: times Velmora's data paths on a large database against
// reference programs on the same data, in one run. See --help.
#include "changelog.h"
#include "child.h"
#include "connectionsetting.h"
#include "database.h"
#include "databasefile.h"
#include "dataerror.h"
#include "median.h"
#include "operationlog.h"
#include "provisioning.h"
#include "schema.h"
#include "schemaupgrade.h"
#include "schemaversion.h"
#include "workers.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace {

const char *kHelp = R"(velmora-bench: Velmora's figures against reference programs on the same data

Usage:
  velmora-bench [--sqlite FILE] [--postgresql --host H --port P --user U --catalog C]
                [--unique-sqlite FILE] [--unique-catalog C]
                [--repeat N] [--posts N] [--only CASE,...] [--product TEXT] [--depot TEXT]
                [--startup-file FILE]...

Runs every case on each database given (made by velmora-bench-data; the
--unique-* ones with --unique-texts) and prints one line per case: our figure
and the reference's, both medians of N runs (default 5) in this run, their
ratio against the goal, met or missed, and our peak memory. Each of our runs is
a fresh process. Both sides are timed from connected to done: ours inside the
process once the connection is open; the command-line clients as whole
processes less their own start and connect (the median of the same client
running "select 1"). Cases: walk, query, reports, post, live, card (the
slowest of 40 stock cards, limit 200 ms), check (the inventory check, limit
10 s), memory, startup (SQLite only), export (the stock-in list sorted by
amount to CSV and to XLSX: a million rows within 30 s, and the export's own
memory at a million rows no more than at 100,000 plus 32 MB), print (10,000
rows of it to a PDF within 10 s), first-post (SQLite: the first sale after
the start, settings as shipped, against the later ones; limit 1.2),
log-window (the operation log's window over a million lines against the
stock-in list, on a copy), upgrade (velmora-admin upgrade of a copy made
version 2 again, limit 30 s). The
start-up case also runs on each --startup-file (files of other sizes). The post case works on a copy of the database, on disk and
with the disk taken out (SQLite: a copy on tmpfs; PostgreSQL: commits not
waiting for the disk, on both sides). Needs sqlite3 (SQLite) or psql
(PostgreSQL) on the PATH.
)";

using bench::ChildRun;
using bench::ChildSpec;

struct Options {
    std::optional<vm::ConnectionSetting> sqlite, pg, uniqueSqlite, uniquePg;
    int repeat = 5;
    int posts = 200;
    QStringList only;
    QStringList startupFiles; // more files for the start-up case (its sizes)
    QString product = QStringLiteral("圆珠笔");
    QString depot = QStringLiteral("第07号仓库");
};

using bench::median;

[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "velmora-bench: %s\n", qPrintable(text));
    std::exit(1);
}

QString conninfoValue(const QString &v)
{
    QString s = v;
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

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

// One backend's database and the commands that reach it.
class Target {
public:
    Target(const vm::ConnectionSetting &s, const QString &dir, const QString &tag) : m_setting(s), m_tag(tag)
    {
        m_config = QDir(dir).filePath(tag + QStringLiteral(".ini"));
        s.save(m_config);
    }
    bool sqlite() const { return m_setting.provider == vm::Dialect::SQLite; }
    const vm::ConnectionSetting &setting() const { return m_setting; }
    QString tag() const { return m_tag; }
    QString config() const { return m_config; }
    QString clientName() const { return sqlite() ? QStringLiteral("sqlite3") : QStringLiteral("psql"); }

    // The client's own start and connect: whole runs of "select 1".
    double startMs(int runs) const
    {
        if (m_startMs < 0) {
            std::vector<double> v;
            const ChildSpec c = client(QStringLiteral("select 1"));
            for (int i = 0; i < runs + 1; ++i) {
                const ChildRun r = bench::runChild(c);
                if (r.ok && i > 0)
                    v.push_back(r.wallMs);
            }
            std::sort(v.begin(), v.end());
            m_startMs = v.empty() ? 0 : v[v.size() / 2];
        }
        return m_startMs;
    }

    // The command-line client running one statement, its output discarded.
    ChildSpec client(const QString &sql, bool keepOutput = false) const
    {
        ChildSpec c;
        if (sqlite())
            c.argv = {QStringLiteral("sqlite3"), m_setting.dataSource, sql};
        else
            c.argv = {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                      QStringLiteral("-d"), conninfo(m_setting), QStringLiteral("-c"), sql};
        c.discardOutput = !keepOutput;
        c.env = passwordEnv();
        return c;
    }
    // The client reading a script from a file.
    ChildSpec script(const QString &file) const
    {
        ChildSpec c;
        if (sqlite())
            c.argv = {QStringLiteral("sqlite3"), m_setting.dataSource};
        else
            c.argv = {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                      QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), conninfo(m_setting)};
        c.inputFile = file;
        c.discardOutput = true;
        c.env = passwordEnv();
        return c;
    }
    QMap<QString, QString> passwordEnv() const
    {
        QMap<QString, QString> e;
        if (!m_setting.password.isEmpty())
            e.insert(QStringLiteral("PGPASSWORD"), m_setting.password);
        return e;
    }

private:
    vm::ConnectionSetting m_setting;
    QString m_tag;
    QString m_config;
    mutable double m_startMs = -1;
};

class Bench {
public:
    explicit Bench(const Options &o) : m_o(o) {}

    // Our side of a case: the worker in a fresh process, N times.
    struct Figures {
        std::vector<double> ms;
        qint64 peakKb = 0;
        QString extra; // the last run's other values
        QStringList extras; // each run's
    };

    Figures worker(const Target &t, const QString &name, int runs)
    {
        Figures f;
        for (int i = 0; i < runs; ++i) {
            ChildSpec c;
            c.argv = {QCoreApplication::applicationFilePath(), QStringLiteral("--worker"), name, QStringLiteral("--posts"),
                      QString::number(m_o.posts), QStringLiteral("--product"), m_o.product, QStringLiteral("--depot"), m_o.depot};
            c.env = t.passwordEnv();
            c.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
            c.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            if (m_noSync)
                c.env.insert(QStringLiteral("VELMORA_BENCH_NOSYNC"), QStringLiteral("1"));
            const ChildRun r = bench::runChild(c);
            if (!r.ok)
                die(QStringLiteral("worker %1 failed: %2").arg(name, r.error));
            const QString out = QString::fromUtf8(r.output).trimmed();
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

    static std::vector<double> timed(const ChildSpec &c, int runs, bool firstLine = false)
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
    std::vector<double> span(const Target &t, const ChildSpec &c, int runs)
    {
        const double start = t.startMs(m_o.repeat);
        std::vector<double> v = timed(c, runs);
        for (double &x : v)
            x = std::max(0.0, x - start);
        return v;
    }
    QString startNote(const Target &t) const
    {
        return QStringLiteral("%1's start+connect %2 taken off").arg(t.clientName(), ms(t.startMs(m_o.repeat)));
    }

    // Runs ours and a reference alternately after one warm-up of each.
    struct Pair {
        Figures ours;
        std::vector<double> ref;
    };
    Pair pair(const Target &t, const QString &worker, const std::function<std::vector<double>(int)> &reference)
    {
        Pair p;
        this->worker(t, worker, 1);
        reference(1);
        for (int i = 0; i < m_o.repeat; ++i) {
            const Figures f = this->worker(t, worker, 1);
            p.ours.ms.push_back(f.ms.front());
            p.ours.peakKb = std::max(p.ours.peakKb, f.peakKb);
            p.ours.extra = f.extra;
            const std::vector<double> r = reference(1);
            p.ref.insert(p.ref.end(), r.begin(), r.end());
        }
        return p;
    }

    // Each of our runs against the reference run next to it (inverse: the
    // reference's over ours, for rates).
    static std::vector<double> ratios(const Pair &p, bool inverse = false)
    {
        std::vector<double> r;
        for (size_t i = 0; i < p.ours.ms.size() && i < p.ref.size(); ++i)
            r.push_back(inverse ? p.ref[i] / p.ours.ms[i] : p.ours.ms[i] / std::max(p.ref[i], 1e-6));
        return r;
    }
    static QString spread(const std::vector<double> &r)
    {
        if (r.empty())
            return QString();
        return QStringLiteral("pairwise min %1 median %2 of %3")
            .arg(*std::min_element(r.begin(), r.end()), 0, 'f', 2)
            .arg(median(r), 0, 'f', 2)
            .arg(r.size());
    }

    // ratio = ours / reference; the goal is met when ratio <= limit (or >= for rates).
    void line(const QString &what, const QString &ours, const QString &ref, double ratio, const QString &goal, bool met,
              qint64 peakKb, const QString &note = QString())
    {
        QString s = QStringLiteral("%1 | ours %2 | %3 | ratio %4 (goal %5) %6 | peak %7 MB")
                        .arg(what.leftJustified(30), ours.leftJustified(22), ref.leftJustified(36))
                        .arg(ratio, 5, 'f', 2)
                        .arg(goal, met ? QStringLiteral("met   ") : QStringLiteral("MISSED"))
                        .arg(double(peakKb) / 1024.0, 0, 'f', 0);
        if (!note.isEmpty())
            s += QStringLiteral(" | ") + note;
        std::printf("%s\n", qPrintable(s));
        std::fflush(stdout);
        if (!met)
            ++m_missed;
    }
    static QString ms(double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 2 : 1); }
    bool wanted(const QString &c) const { return m_o.only.isEmpty() || m_o.only.contains(c); }

    void walk(const Target &t)
    {
        const ChildSpec cli = t.client(QStringLiteral("select * from Stock"));
        const Pair a = pair(t, QStringLiteral("walk"), [&](int n) { return span(t, cli, n); });
        const Pair b = pair(t, QStringLiteral("walk"), [&](int n) { return worker(t, QStringLiteral("qsql-walk"), n).ms; });
        const Pair c = pair(t, QStringLiteral("walk"), [&](int n) { return worker(t, QStringLiteral("capi-walk"), n).ms; });
        const qint64 peak = std::max({a.ours.peakKb, b.ours.peakKb, c.ours.peakKb});
        const double r1 = median(a.ref), r2 = median(b.ref), r3 = median(c.ref);
        const std::vector<double> q1 = ratios(a), q2 = ratios(b), q3 = ratios(c);
        const QString what = QStringLiteral("open+walk Stock [%1]").arg(t.tag());
        line(what, ms(median(a.ours.ms)), QStringLiteral("%1 \"select * from Stock\" %2").arg(t.clientName(), ms(r1)), median(q1),
             QStringLiteral("<=1.5"), median(q1) <= 1.5, peak,
             spread(q1) + QStringLiteral("; ") + a.ours.extra.section(QLatin1Char(' '), 2) + QStringLiteral("; ") + startNote(t));
        line(what, ms(median(b.ours.ms)), QStringLiteral("bare QSqlQuery loop %1").arg(ms(r2)), median(q2), QStringLiteral("<=1.0"),
             median(q2) <= 1.0, peak, spread(q2));
        line(what, ms(median(c.ours.ms)), QStringLiteral("C API floor %1").arg(ms(r3)), median(q3), QStringLiteral("<=2.0"), median(q3) <= 2.0,
             peak, spread(q3) + (t.sqlite() ? QStringLiteral("; sqlite3_step, every column") : QStringLiteral("; PQexec, every value")));
    }

    int countLines(const ChildSpec &c)
    {
        ChildSpec k = c;
        k.discardOutput = false;
        const ChildRun r = bench::runChild(k);
        if (!r.ok)
            die(r.error);
        return int(r.output.count('\n'));
    }
    static double extraDouble(const QString &extra, const QString &key)
    {
        const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([0-9.]+)")).match(extra);
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }
    static int extraValue(const QString &extra, const QString &key)
    {
        const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([0-9]+)")).match(extra);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    void query(const Target &t)
    {
        const ChildSpec cli = t.client(bench::stockQueryLiteralSql(m_o.product, m_o.depot));
        const Pair p = pair(t, QStringLiteral("query"), [&](int n) { return span(t, cli, n); });
        const int rows = extraValue(p.ours.extra, QStringLiteral("rows")), refRows = countLines(cli);
        const double o = median(p.ours.ms), r = median(p.ref);
        const double goal = t.sqlite() ? 1.2 : 1.0;
        const std::vector<double> q = ratios(p);
        line(QStringLiteral("stock-in query [%1]").arg(t.tag()), ms(o), QStringLiteral("%1 same SQL %2").arg(t.clientName(), ms(r)),
             median(q), QStringLiteral("<=%1").arg(goal, 0, 'f', 1), median(q) <= goal, p.ours.peakKb,
             QStringLiteral("%1; %2 rows%3; %4").arg(spread(q)).arg(rows).arg(rows == refRows ? QString() : QStringLiteral(" (reference: %1!)").arg(refRows), startNote(t)));
    }

    void reports(const Target &t)
    {
        for (const bool shortStock : {true, false}) {
            const ChildSpec cli = t.client(bench::reportReferenceSql(shortStock));
            const Pair p = pair(t, shortStock ? QStringLiteral("report-short") : QStringLiteral("report-over"),
                                [&](int n) { return span(t, cli, n); });
            const int lines = extraValue(p.ours.extra, QStringLiteral("lines")), refLines = countLines(cli);
            const double o = median(p.ours.ms), r = median(p.ref);
            const double goal = t.sqlite() ? 1.2 : 1.0;
            const std::vector<double> q = ratios(p);
            line(QStringLiteral("%1 report [%2]").arg(shortStock ? QStringLiteral("short-stock") : QStringLiteral("over-stock"), t.tag()),
                 ms(o), QStringLiteral("%1 one join %2").arg(t.clientName(), ms(r)), median(q), QStringLiteral("<=%1").arg(goal, 0, 'f', 1),
                 median(q) <= goal, p.ours.peakKb,
                 QStringLiteral("%1; %2 lines%3; %4").arg(spread(q)).arg(lines).arg(lines == refLines ? QString() : QStringLiteral(" (reference: %1!)").arg(refLines), startNote(t)));
        }
    }

    void post(const Target &t, const QString &dir)
    {
        postOn(t, dir, false);
        // Without the disk the program's own cost shows: SQLite on a copy in
        // tmpfs, PostgreSQL with commits that do not wait for the disk.
        const QString shm = QStringLiteral("/dev/shm");
        if (!t.sqlite() || QFileInfo(shm).isWritable())
            postOn(t, t.sqlite() ? shm : dir, true);
        else
            std::printf("post a sale without the disk [%s]: no /dev/shm, not run\n", qPrintable(t.tag()));
    }

    void postOn(const Target &t, const QString &dir, bool noDisk)
    {
        // Both sides post into a copy, so that the benchmark data stays as made.
        vm::ConnectionSetting copy = t.setting();
        if (t.sqlite()) {
            copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-post-%1.db").arg(QCoreApplication::applicationPid()));
            QFile::remove(copy.dataSource);
            if (!QFile::copy(t.setting().dataSource, copy.dataSource))
                die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
        } else {
            copy.initialCatalog = t.setting().initialCatalog + QStringLiteral("_post");
            if (vm::databaseExists(copy))
                pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
            pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
        }
        {
            // Posting pays for the change log's triggers, as in use (both sides).
            vm::Database db;
            db.open(copy);
            vm::changelog::install(db);
        }
        // On SQLite the operation log's triggers call a function that the
        // program gives each of its connections and the sqlite3 shell lacks:
        // the reference posts into a copy of its own without those triggers
        // and writes the same line with one more statement of its script.
        vm::ConnectionSetting refCopy = copy;
        if (t.sqlite()) {
            refCopy.dataSource = copy.dataSource + QStringLiteral(".reference.db");
            QFile::remove(refCopy.dataSource);
            if (!QFile::copy(copy.dataSource, refCopy.dataSource))
                die(QStringLiteral("cannot copy %1").arg(copy.dataSource));
            vm::Database db;
            db.open(refCopy);
            vm::oplog::removeTableTriggers(db);
        }
        const Target c(copy, m_dir, t.tag() + QStringLiteral("-post"));
        const Target rc(refCopy, m_dir, t.tag() + QStringLiteral("-post-reference"));
        const QString script = QDir(m_dir).filePath(t.tag() + QStringLiteral("-post.sql"));
        writePostScript(c, script, noDisk && !t.sqlite());
        const bool noSync = noDisk && !t.sqlite();
        m_noSync = noSync;
        const Pair p = pair(c, QStringLiteral("post"), [&](int n) { return span(rc, rc.script(script), n); });
        m_noSync = false;
        const int posts = extraValue(p.ours.extra, QStringLiteral("posts"));
        const double o = median(p.ours.ms) / posts, r = median(p.ref) / posts;
        const std::vector<double> q = ratios(p, true);
        const double goal = noDisk || !t.sqlite() ? 1.0 : 0.8;
        line(QStringLiteral("post a sale%1 [%2]").arg(noDisk ? QStringLiteral(", no disk") : QString(), t.tag()),
             QStringLiteral("%1/sale").arg(ms(o)), QStringLiteral("%1 same statements %2/sale").arg(t.clientName(), ms(r)), median(q),
             QStringLiteral(">=%1 rate").arg(goal, 0, 'f', 1), median(q) >= goal, p.ours.peakKb,
             spread(q) + QStringLiteral("; %1 vs %2 sales/s, %3 transactions per run%4; %5")
                 .arg(1000 / o, 0, 'f', 0)
                 .arg(1000 / r, 0, 'f', 0)
                 .arg(posts)
                 .arg(!noDisk ? QStringLiteral(", durable") : t.sqlite() ? QStringLiteral(", database on tmpfs") : QStringLiteral(", synchronous_commit off"),
                      startNote(c)));
        if (t.sqlite()) {
            for (const QString &file : {copy.dataSource, refCopy.dataSource})
                for (const char *suffix : {"", "-wal", "-shm"})
                    QFile::remove(file + QLatin1String(suffix));
        } else {
            pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
        }
    }

    // The first sale posted right after the start, settings as shipped (the
    // whole-file check and the day's backup in the background, live lists
    // on), against the sales after it in the same process; on a copy of the
    // data, whose first run makes the day's backup.
    void firstPost(const Target &t, const QString &dir)
    {
        vm::ConnectionSetting copy = t.setting();
        if (!t.sqlite())
            return; // nothing runs in the background on PostgreSQL
        copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-first-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(copy.dataSource);
        if (!QFile::copy(t.setting().dataSource, copy.dataSource))
            die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
        copy.dailyBackup = true;
        copy.liveLists = true;
        const Target c(copy, m_dir, t.tag() + QStringLiteral("-first"));
        std::vector<double> ratios, firsts;
        qint64 peak = 0;
        const int keep = m_o.posts;
        m_o.posts = 20;
        for (int i = 0; i < m_o.repeat; ++i) {
            const Figures f = worker(c, QStringLiteral("first-post"), 1);
            ratios.push_back(extraDouble(f.extra, QStringLiteral("ratio")));
            firsts.push_back(f.ms.front());
            peak = std::max(peak, f.peakKb);
        }
        m_o.posts = keep;
        const double r = median(ratios);
        line(QStringLiteral("first sale after start [%1]").arg(t.tag()), QStringLiteral("%1 first sale").arg(ms(median(firsts))),
             QStringLiteral("the later sales of the same run"), r, QStringLiteral("<=1.2"), r <= 1.2, peak,
             QStringLiteral("ratio min %1 median %2 of %3 runs, each its own pair; the first run made the day's backup")
                 .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                 .arg(r, 0, 'f', 2)
                 .arg(ratios.size()));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(copy.dataSource + QLatin1String(suffix));
        QFile::remove(vm::dailyBackupPath(copy.dataSource, QDate::currentDate()));
    }

    // Live lists: a copy showing the stock-in list with every row while
    // another copy posts 1,000 receipts; on a copy of the data.
    void liveBurst(const Target &t, const QString &dir)
    {
        vm::ConnectionSetting copy = t.setting();
        if (t.sqlite()) {
            copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-live-%1.db").arg(QCoreApplication::applicationPid()));
            QFile::remove(copy.dataSource);
            if (!QFile::copy(t.setting().dataSource, copy.dataSource))
                die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
        } else {
            copy.initialCatalog = t.setting().initialCatalog + QStringLiteral("_live");
            if (vm::databaseExists(copy))
                pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
            pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
        }
        const Target c(copy, m_dir, t.tag() + QStringLiteral("-live"));
        const Figures f = worker(c, QStringLiteral("live-burst"), 1);
        const double freeze = extraDouble(f.extra, QStringLiteral("longest_freeze_ms"));
        line(QStringLiteral("live list, 1000 receipts from another copy [%1]").arg(t.tag()), QStringLiteral("%1 longest freeze").arg(ms(freeze)),
             QStringLiteral("the goal 100 ms"), freeze / 100, QStringLiteral("<=1.0"), freeze <= 100, f.peakKb,
             QStringLiteral("%1 refreshes; all in after %2 (posting took %3 ms)")
                 .arg(extraValue(f.extra, QStringLiteral("refreshes")))
                 .arg(ms(median(f.ms)))
                 .arg(extraValue(f.extra, QStringLiteral("posted_ms"))));
        // The last receipt shown within 2 s of its commit: the burst's own
        // posting is the other copy's time, not the list's.
        const double arrived = median(f.ms) - extraDouble(f.extra, QStringLiteral("posted_ms"));
        line(QStringLiteral("live list, last receipt arrives [%1]").arg(t.tag()), QStringLiteral("%1 after its commit").arg(ms(arrived)),
             QStringLiteral("the goal 2 s"), arrived / 2000, QStringLiteral("<=1.0"), arrived <= 2000, f.peakKb,
             QStringLiteral("%1 of 1000 arrived").arg(extraValue(f.extra, QStringLiteral("arrived"))));
        if (t.sqlite()) {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(copy.dataSource + QLatin1String(suffix));
        } else {
            pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
        }
    }

    // A copy of the data for a case that changes it: a file beside the
    // others, or a catalog made from the data's.
    vm::ConnectionSetting scratch(const Target &t, const QString &dir, const QString &name)
    {
        vm::ConnectionSetting copy = t.setting();
        if (t.sqlite()) {
            copy.dataSource = QDir(dir).filePath(QStringLiteral("velmora-bench-%1-%2.db").arg(name).arg(QCoreApplication::applicationPid()));
            dropScratch(t, copy);
            if (!QFile::copy(t.setting().dataSource, copy.dataSource))
                die(QStringLiteral("cannot copy %1").arg(t.setting().dataSource));
        } else {
            copy.initialCatalog = t.setting().initialCatalog + QLatin1Char('_') + name;
            dropScratch(t, copy);
            pgAdmin(t.setting(), QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy.initialCatalog, t.setting().initialCatalog));
        }
        return copy;
    }
    static void dropScratch(const Target &t, const vm::ConnectionSetting &copy)
    {
        if (t.sqlite()) {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(copy.dataSource + QLatin1String(suffix));
            const QFileInfo f(copy.dataSource);
            for (const QString &backup : f.dir().entryList({f.completeBaseName() + QStringLiteral(".before-upgrade-*")}, QDir::Files))
                QFile::remove(f.dir().filePath(backup));
        } else if (vm::databaseExists(copy)) {
            pgAdmin(t.setting(), QStringLiteral("DROP DATABASE %1").arg(copy.initialCatalog));
        }
    }

    // The operation log's window over a million lines against the stock-in
    // list over as many records, on a copy of the data whose log gets a line
    // for each of the first million receipts.
    void logWindow(const Target &t, const QString &dir)
    {
        const vm::ConnectionSetting copy = scratch(t, dir, QStringLiteral("log"));
        vm::upgradeDatabase(copy); // data made before the log had it
        {
            vm::Database db;
            db.open(copy);
            vm::Transaction tx(db);
            const QString text = t.sqlite() ? QStringLiteral("CAST(%1 AS TEXT)") : QStringLiteral("(%1)::text");
            db.exec(QStringLiteral("INSERT INTO OperationLog (LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, NewValues) "
                                   "SELECT %1 || ' 09:00:00', '01', '管理员', 'bench', 'Stock', %2, '%3', "
                                   "'{\"StockID\":' || %2 || ',\"ProductName\":\"' || ProductName || '\",\"Quantity\":' || %4 || '}' "
                                   "FROM Stock ORDER BY StockID LIMIT 1000000")
                        .arg(text.arg(QStringLiteral("StockDate")), text.arg(QStringLiteral("StockID")), vm::oplog::inserted(),
                             text.arg(QStringLiteral("Quantity"))));
            tx.commit();
            if (!t.sqlite())
                db.exec(QStringLiteral("VACUUM ANALYZE OperationLog"));
        }
        const qint64 lines = [&] {
            vm::Database db;
            db.open(copy);
            return db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog")).toLongLong();
        }();
        const Target c(copy, m_dir, t.tag() + QStringLiteral("-log"));
        std::vector<double> freezeLog, freezeList;
        Figures lastList;
        const Pair p = pair(c, QStringLiteral("log-window"), [&](int n) {
            lastList = worker(c, QStringLiteral("stock-window"), n);
            freezeList.push_back(extraDouble(lastList.extra, QStringLiteral("longest_freeze_ms")));
            return lastList.ms;
        });
        // pair() ran each side once more to warm up: those runs are not counted.
        freezeList.erase(freezeList.begin());
        const std::vector<double> q = ratios(p);
        line(QStringLiteral("log window, %1 lines [%2]").arg(lines).arg(t.tag()), QStringLiteral("%1 to rows shown").arg(ms(median(p.ours.ms))),
             QStringLiteral("stock-in list, 1M records %1").arg(ms(median(p.ref))), median(q), QStringLiteral("<=1.2"), median(q) <= 1.2,
             p.ours.peakKb,
             spread(q) + QStringLiteral("; every line held after %1 (last run)").arg(ms(extraDouble(p.ours.extra, QStringLiteral("loaded_ms")))));
        const double fLog = extraDouble(p.ours.extra, QStringLiteral("longest_freeze_ms")), fList = median(freezeList);
        line(QStringLiteral("log window freeze [%1]").arg(t.tag()), QStringLiteral("%1 longest").arg(ms(fLog)),
             QStringLiteral("stock-in list's %1 (median)").arg(ms(fList)), fLog / std::max(fList, 1.0), QStringLiteral("<=1.2"),
             fLog <= 1.2 * fList, p.ours.peakKb,
             QStringLiteral("last run of each; the event loop's longest wait from the window's creation to every row held"));
        dropScratch(t, copy);
    }

    // velmora-admin upgrade of the data made as a version-2 program made it
    // (without what version 3 added), whole process, each run on a fresh copy.
    void upgrade(const Target &t, const QString &dir)
    {
        const QString admin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/velmora-admin/velmora-admin"));
        if (!QFileInfo(admin).isExecutable()) {
            std::printf("velmora-admin upgrade [%s]: %s not built, not run\n", qPrintable(t.tag()), qPrintable(admin));
            return;
        }
        std::vector<double> v;
        qint64 peak = 0;
        QString said;
        for (int i = 0; i < std::min(m_o.repeat, 3); ++i) {
            const vm::ConnectionSetting copy = scratch(t, dir, QStringLiteral("upgrade"));
            {
                vm::Database db;
                db.open(copy);
                vm::oplog::removeTableTriggers(db);
                vm::Transaction tx(db);
                for (const char *table : {"OperationLog", "Adjustment", "CountLine", "StockCount", "Transfer"})
                    db.exec(QStringLiteral("DROP TABLE IF EXISTS %1%2").arg(QLatin1String(table), t.sqlite() ? QString() : QStringLiteral(" CASCADE")));
                if (!t.sqlite())
                    db.exec(QStringLiteral("DROP FUNCTION IF EXISTS velmora_log_keep() CASCADE"));
                // The indexes that version 2 brought.
                for (const char *index : {"Storage_DepotID", "Stock_Pair", "Sell_Pair"})
                    db.exec(vm::schema::createIndexStatement(QLatin1String(index)).replace(QStringLiteral("CREATE INDEX"), QStringLiteral("CREATE INDEX IF NOT EXISTS")));
                vm::schemaversion::write(db, 2);
                tx.commit();
            }
            const Target c(copy, m_dir, t.tag() + QStringLiteral("-upgrade"));
            ChildSpec run;
            run.argv = {admin, QStringLiteral("upgrade")};
            run.env = c.passwordEnv();
            run.env.insert(QStringLiteral("VELMORA_CONFIG"), c.config());
            const ChildRun r = bench::runChild(run);
            if (!r.ok)
                die(QStringLiteral("velmora-admin upgrade failed: %1 %2").arg(r.error, QString::fromUtf8(r.output.left(400))));
            v.push_back(r.wallMs);
            peak = std::max(peak, r.peakRssKb);
            {
                vm::Database db;
                db.open(copy);
                said = QStringLiteral("%1 receipts and %2 sales kept; now version %3")
                           .arg(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toLongLong())
                           .arg(db.scalar(QStringLiteral("SELECT count(*) FROM Sell")).toLongLong())
                           .arg(vm::schemaversion::read(db));
            }
            dropScratch(t, copy);
        }
        const double whole = median(v);
        line(QStringLiteral("velmora-admin upgrade 2 to %1 [%2]").arg(vm::kSchemaVersion).arg(t.tag()), ms(whole), QStringLiteral("limit 30 s"),
             whole / 30000.0, QStringLiteral("<=1.0"), whole <= 30000.0, peak,
             QStringLiteral("whole process, min %1 of %2 runs, each on a fresh copy%3; %4")
                 .arg(ms(*std::min_element(v.begin(), v.end())))
                 .arg(v.size())
                 .arg(t.sqlite() ? QStringLiteral(" (the checked backup beside the file included)") : QString(), said));
    }

    // Goals without a reference program: a time limit of our own.
    void stockCards(const Target &t)
    {
        const Figures f = worker(t, QStringLiteral("stock-card"), m_o.repeat);
        const double o = median(f.ms);
        line(QStringLiteral("stock card, slowest [%1]").arg(t.tag()), ms(o), QStringLiteral("limit 200 ms"), o / 200.0,
             QStringLiteral("<=1.0"), o <= 200.0, f.peakKb, f.extra.section(QLatin1Char(' '), 2));
    }

    void inventoryCheck(const Target &t)
    {
        const Figures f = worker(t, QStringLiteral("inventory-check"), m_o.repeat);
        const double o = median(f.ms);
        line(QStringLiteral("inventory check [%1]").arg(t.tag()), ms(o), QStringLiteral("limit 10 s"), o / 10000.0,
             QStringLiteral("<=1.0"), o <= 10000.0, f.peakKb, f.extra.section(QLatin1Char(' '), 2));
        // The command as the operator runs it, whole: the file's integrity,
        // the tables and the inventory.
        const QString admin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/velmora-admin/velmora-admin"));
        if (!QFileInfo(admin).isExecutable()) {
            std::printf("velmora-admin check [%s]: %s not built, not run\n", qPrintable(t.tag()), qPrintable(admin));
            return;
        }
        ChildSpec c;
        c.argv = {admin, QStringLiteral("check")};
        c.env = t.passwordEnv();
        c.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
        c.discardOutput = true;
        std::vector<double> v;
        qint64 peak = 0;
        for (int i = 0; i < std::min(m_o.repeat, 3); ++i) {
            const ChildRun r = bench::runChild(c);
            if (!r.ok)
                die(QStringLiteral("velmora-admin check failed: %1").arg(r.error));
            v.push_back(r.wallMs);
            peak = std::max(peak, r.peakRssKb);
        }
        const double whole = median(v);
        const double mb = t.sqlite() ? double(QFileInfo(t.setting().dataSource).size()) / 1048576.0 : 0;
        line(QStringLiteral("velmora-admin check [%1]").arg(t.tag()), ms(whole), QStringLiteral("limit 10 s at the median"), whole / 10000.0,
             QStringLiteral("<=1.0"), whole <= 10000.0, peak,
             t.sqlite() ? QStringLiteral("whole process, min %1 of %2 runs; file %3 MB: %4 s per GB (the integrity check reads every page)")
                              .arg(ms(*std::min_element(v.begin(), v.end())))
                              .arg(v.size())
                              .arg(mb, 0, 'f', 0)
                              .arg(whole / 1000.0 / (mb / 1024.0), 0, 'f', 1)
                        : QStringLiteral("whole process, min %1 of %2 runs").arg(ms(*std::min_element(v.begin(), v.end()))).arg(v.size()));
    }

    // The export's own memory: its peak over the resident memory with the list held.
    static double exportMb(const Figures &f)
    {
        return double(extraValue(f.extra, QStringLiteral("export_peak_kb")) - extraValue(f.extra, QStringLiteral("list_kb"))) / 1024.0;
    }

    void exports(const Target &t)
    {
        const int runs = std::min(m_o.repeat, 3); // a million rows take a while
        for (const char *suffix : {"csv", "xlsx"}) {
            const QString kind = QLatin1String(suffix);
            const Figures small = worker(t, QStringLiteral("export-%1:100000").arg(kind), runs);
            const Figures large = worker(t, QStringLiteral("export-%1:1000000").arg(kind), runs);
            const double o = median(large.ms);
            const int rows = extraValue(large.extra, QStringLiteral("rows"));
            const QString upper = kind.toUpper();
            line(QStringLiteral("export %1 rows to %2 [%3]").arg(rows).arg(upper, t.tag()), ms(o), QStringLiteral("limit 30 s"),
                 o / 30000.0, QStringLiteral("<=1.0"), o <= 30000.0, large.peakKb,
                 QStringLiteral("processor time %1 (last run); 100,000 rows %2; file %3 MB")
                     .arg(ms(extraDouble(large.extra, QStringLiteral("cpu_ms"))), ms(median(small.ms)))
                     .arg(extraDouble(large.extra, QStringLiteral("bytes")) / 1048576.0, 0, 'f', 1));
            const double grown = exportMb(large), base = exportMb(small);
            line(QStringLiteral("export memory, %1 [%2]").arg(upper, t.tag()), QStringLiteral("+%1 MB at %2 rows").arg(grown, 0, 'f', 1).arg(rows),
                 QStringLiteral("+%1 MB at 100,000 rows").arg(base, 0, 'f', 1), base > 0 ? grown / base : 0, QStringLiteral("<=+32 MB"),
                 grown <= base + 32, large.peakKb,
                 QStringLiteral("peak RSS %1 MB at 100,000 rows, %2 MB at %3 (the list held included)")
                     .arg(double(extraValue(small.extra, QStringLiteral("export_peak_kb"))) / 1024.0, 0, 'f', 0)
                     .arg(double(extraValue(large.extra, QStringLiteral("export_peak_kb"))) / 1024.0, 0, 'f', 0)
                     .arg(rows));
        }
    }

    void printing(const Target &t)
    {
        const Figures f = worker(t, QStringLiteral("print-pdf:10000"), m_o.repeat);
        const double o = median(f.ms);
        line(QStringLiteral("print %1 rows to PDF [%2]").arg(extraValue(f.extra, QStringLiteral("rows"))).arg(t.tag()), ms(o),
             QStringLiteral("limit 10 s"), o / 10000.0, QStringLiteral("<=1.0"), o <= 10000.0, f.peakKb,
             QStringLiteral("processor time %1 (last run); %2 pages, %3 MB")
                 .arg(ms(extraDouble(f.extra, QStringLiteral("cpu_ms"))))
                 .arg(extraValue(f.extra, QStringLiteral("pages")))
                 .arg(extraDouble(f.extra, QStringLiteral("bytes")) / 1048576.0, 0, 'f', 1));
    }

    static void pgAdmin(const vm::ConnectionSetting &s, const QString &sql)
    {
        vm::ConnectionSetting m = s;
        m.initialCatalog = QStringLiteral("postgres");
        vm::Database db;
        db.open(m);
        db.exec(sql);
    }

    // The statements that the sale editor's confirmation sends, with the
    // values written in, each sale in its own transaction.
    void writePostScript(const Target &t, const QString &file, bool noSync)
    {
        vm::Database db;
        db.open(t.setting());
        const bool pg = !t.sqlite();
        QString s;
        if (!pg)
            s += QStringLiteral("PRAGMA synchronous=FULL;\nPRAGMA busy_timeout=10000;\n");
        else if (noSync)
            s += QStringLiteral("SET synchronous_commit TO off;\n");
        const QString customer = db.scalar(QStringLiteral("SELECT CompanyName FROM Customer WHERE CustomerID = 1")).toString();
        auto lit = [](const QString &v) { QString x = v; x.replace(QLatin1Char('\''), QStringLiteral("''")); return QLatin1Char('\'') + x + QLatin1Char('\''); };
        QSqlQuery q = db.exec(bench::postPairsSql(), {{QStringLiteral(":n"), m_o.posts}});
        while (q.next()) {
            const QString product = q.value(0).toString(), depot = q.value(1).toString();
            s += pg ? QStringLiteral("BEGIN;\nSET LOCAL lock_timeout = '5s';\n") : QStringLiteral("BEGIN IMMEDIATE;\n");
            s += QStringLiteral("SELECT ProductID FROM Product WHERE ProductID = %1%2;\n").arg(product, pg ? QStringLiteral(" FOR KEY SHARE") : QString());
            s += QStringLiteral("SELECT DepotID FROM Depot WHERE DepotID = %1%2;\n").arg(depot, pg ? QStringLiteral(" FOR KEY SHARE") : QString());
            s += QStringLiteral("SELECT Quantity FROM Storage WHERE ProductID = %1 AND DepotID = %2%3;\n")
                     .arg(product, depot, pg ? QStringLiteral(" FOR UPDATE") : QString());
            s += QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                                "Quantity, UnitPrice, Payment, SellDate) VALUES (1, %1, %2, %3, %4, %5, %6, %7, 1, 12.5, 12.5, '2026-01-05') "
                                "RETURNING SellID, CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                                "Quantity, UnitPrice, Payment, SellDate;\n")
                     .arg(lit(customer), depot, lit(q.value(5).toString()), product, lit(q.value(2).toString()),
                          lit(q.value(3).toString()), lit(q.value(4).toString()));
            // The operation log's line, as the trigger writes it on our side
            // (PostgreSQL's trigger writes it for psql too).
            if (!pg)
                s += QStringLiteral("INSERT INTO OperationLog (LogTime, OperatorID, OperatorName, Host, TableName, RecordKey, Action, OldValues, "
                                    "NewValues) VALUES (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), NULL, NULL, %1, 'Sell', "
                                    "CAST(last_insert_rowid() AS TEXT), '%2', NULL, json_object('SellID', last_insert_rowid(), 'CustomerID', 1, "
                                    "'CustomerName', %3, 'DepotID', %4, 'DepotName', %5, 'ProductID', %6, 'ProductName', %7, 'Spec', %8, "
                                    "'unit', %9, 'Quantity', 1.0, 'UnitPrice', 12.5, 'Payment', 12.5, 'SellDate', '2026-01-05'));\n")
                         .arg(lit(QSysInfo::machineHostName()), vm::oplog::inserted(), lit(customer), depot, lit(q.value(5).toString()), product,
                              lit(q.value(2).toString()), lit(q.value(3).toString()), lit(q.value(4).toString()));
            s += QStringLiteral("UPDATE Storage SET Quantity = COALESCE(Quantity, 0) + -1 WHERE ProductID = %1 AND DepotID = %2;\n").arg(product, depot);
            s += QStringLiteral("COMMIT;\n");
        }
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            die(f.errorString());
        f.write(s.toUtf8());
    }

    void memory(const Target &t)
    {
        Figures f = worker(t, QStringLiteral("stock-window"), 1);
        f = worker(t, QStringLiteral("stock-window"), m_o.repeat);
        vm::Database db;
        db.open(t.setting());
        const double tableBytes = t.sqlite()
            ? db.scalar(QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name = 'Stock'")).toDouble()
            : db.scalar(QStringLiteral("SELECT pg_table_size('stock')")).toDouble();
        const double peak = double(f.peakKb) * 1024.0;
        const QString note = f.extra.section(QLatin1Char(' '), 2);
        line(QStringLiteral("memory, stock-in list [%1]").arg(t.tag()), QStringLiteral("%1 MB peak RSS").arg(peak / 1048576, 0, 'f', 1),
             QStringLiteral("Stock table on disk %1 MB").arg(tableBytes / 1048576, 0, 'f', 1), peak / tableBytes,
             QStringLiteral("<=2.0"), peak <= 2 * tableBytes, f.peakKb, note);
        const double shown = median(f.ms);
        const double loaded = extraDouble(f.extra, QStringLiteral("loaded_ms"));
        // The freeze of every run, not the last one's alone.
        std::vector<double> freezes;
        for (const QString &e : f.extras)
            freezes.push_back(extraDouble(e, QStringLiteral("longest_freeze_ms")));
        const double freeze = median(freezes);
        line(QStringLiteral("stock-in list window [%1]").arg(t.tag()), QStringLiteral("%1 to rows shown").arg(ms(shown)),
             QStringLiteral("the interface's limit 1000 ms"), shown / 1000, QStringLiteral("<=1.0"), shown <= 1000, f.peakKb,
             QStringLiteral("every row held after %1 (last run)").arg(ms(loaded)));
        line(QStringLiteral("list window freeze [%1]").arg(t.tag()), QStringLiteral("%1 longest").arg(ms(freeze)),
             QStringLiteral("the goal 50 ms at any size"), freeze / 50, QStringLiteral("<=1.0"), freeze <= 50, f.peakKb,
             QStringLiteral("median of %1 runs, min %2, max %3: the event loop's longest wait from the window's creation to every row held; "
                            "%4 of it before the first paint (last run)")
                 .arg(freezes.size())
                 .arg(ms(*std::min_element(freezes.begin(), freezes.end())))
                 .arg(ms(*std::max_element(freezes.begin(), freezes.end())))
                 .arg(ms(extraDouble(f.extra, QStringLiteral("freeze_to_paint_ms")))));
    }

    void startup(const Target &t)
    {
        const QString dir = QCoreApplication::applicationDirPath();
        ChildSpec ours, ref;
        ours.argv = {QDir(dir).filePath(QStringLiteral("velmora-startup-probe"))};
        ours.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
        ref.argv = {QDir(dir).filePath(QStringLiteral("velmora-minimal-window"))};
        for (ChildSpec *c : {&ours, &ref}) {
            if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                c->env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        ChildSpec text = ref;
        text.argv << QStringLiteral("--text");
        std::vector<double> o, r, x;
        qint64 peak = 0;
        timed(ours, 1, true);
        timed(ref, 1, true);
        timed(text, 1, true);
        for (int i = 0; i < m_o.repeat; ++i) {
            const ChildRun a = bench::runChild(ours);
            const ChildRun b = bench::runChild(ref);
            const ChildRun c = bench::runChild(text);
            if (!a.ok || !b.ok || !c.ok || a.firstLineMs < 0 || b.firstLineMs < 0 || c.firstLineMs < 0)
                die(QStringLiteral("start-up probe failed: %1 %2 %3").arg(a.error, b.error, c.error));
            o.push_back(a.firstLineMs);
            r.push_back(b.firstLineMs);
            x.push_back(c.firstLineMs);
            peak = std::max(peak, a.peakRssKb);
        }
        // The probe ends the program at its first paint, before the day's
        // backup that each start began has finished: its part files go.
        const QFileInfo db(t.setting().dataSource);
        for (const QString &part : db.dir().entryList({db.completeBaseName() + QStringLiteral(".daily-*.part-*")}, QDir::Files))
            QFile::remove(db.dir().filePath(part));
        const double mo = median(o), mr = median(r), mx = median(x);
        // Each start against the reference run next to it.
        std::vector<double> pairs;
        for (size_t i = 0; i < o.size(); ++i)
            pairs.push_back(o[i] / x[i]);
        const double ratio = median(pairs);
        const QString platform = QStringLiteral("platform %1").arg(ours.env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("display")));
        line(QStringLiteral("start-up to login window [%1]").arg(t.tag()), ms(mo),
             QStringLiteral("minimal window, one Chinese line %1").arg(ms(mx)), ratio, QStringLiteral("<=1.3"), ratio <= 1.3, peak,
             QStringLiteral("%1; file %2 MB; pairwise ratio min %3 median %4")
                 .arg(platform)
                 .arg(double(QFileInfo(t.setting().dataSource).size()) / 1048576.0, 0, 'f', 0)
                 .arg(*std::min_element(pairs.begin(), pairs.end()), 0, 'f', 2)
                 .arg(ratio, 0, 'f', 2));
        // Context, not a goal: the blank window, which loads no fonts.
        std::printf("%s\n", qPrintable(QStringLiteral("%1 | ours %2 | %3 | ratio %4 (for comparison)")
                                            .arg(QStringLiteral("start-up to login window [%1]").arg(t.tag()).leftJustified(30),
                                                 ms(mo).leftJustified(22), QStringLiteral("blank minimal Qt window %1").arg(ms(mr)).leftJustified(36))
                                            .arg(mo / mr, 5, 'f', 2)));
    }

    void header(const Target &t)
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

    int run()
    {
        QTemporaryDir dir;
        if (!dir.isValid())
            die(QStringLiteral("no temporary folder"));
        std::printf("velmora-bench %s, %s, %d cores; medians of %d runs after a warm-up; ratio = ours / reference\n",
                    qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(QSysInfo::prettyProductName()),
                    QThread_idealThreadCount(), m_o.repeat);
        m_dir = dir.path();
        std::printf("load average at start: %s\n", qPrintable(loadAverage()));
        std::vector<Target> targets;
        if (m_o.sqlite)
            targets.emplace_back(*m_o.sqlite, dir.path(), QStringLiteral("sqlite"));
        if (m_o.uniqueSqlite)
            targets.emplace_back(*m_o.uniqueSqlite, dir.path(), QStringLiteral("sqlite-unique"));
        if (m_o.pg)
            targets.emplace_back(*m_o.pg, dir.path(), QStringLiteral("postgresql"));
        if (m_o.uniquePg)
            targets.emplace_back(*m_o.uniquePg, dir.path(), QStringLiteral("postgresql-unique"));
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
                for (const QString &file : m_o.startupFiles) {
                    vm::ConnectionSetting s = t.setting();
                    s.dataSource = QFileInfo(file).absoluteFilePath();
                    startup(Target(s, dir.path(), QStringLiteral("sqlite-%1MB").arg(QFileInfo(file).size() >> 20)));
                }
            }
        }
        std::printf("load average at end: %s\n", qPrintable(loadAverage()));
        std::printf("%d goal(s) missed\n", m_missed);
        return 0;
    }

    static int QThread_idealThreadCount();

    static QString loadAverage()
    {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("unknown");
    }

private:
    Options m_o;
    int m_missed = 0;
    QString m_dir;
    bool m_noSync = false;
};

} // namespace

#include <QThread>
int Bench::QThread_idealThreadCount() { return QThread::idealThreadCount(); }

int main(int argc, char **argv)
{
    // Workers are this program again, one process per measured run.
    if (argc > 2 && std::strcmp(argv[1], "--worker") == 0) {
        bench::WorkerOptions o;
        for (int i = 3; i + 1 < argc; i += 2) {
            const QByteArray k = argv[i];
            const QString v = QString::fromLocal8Bit(argv[i + 1]);
            if (k == "--posts")
                o.posts = v.toInt();
            else if (k == "--product")
                o.productFilter = v;
            else if (k == "--depot")
                o.depotFilter = v;
        }
        return bench::runWorker(argc, argv, QString::fromLocal8Bit(argv[2]), o);
    }

    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    vm::ConnectionSetting pg;
    pg.provider = vm::Dialect::PostgreSQL;
    bool wantPg = false;
    QString uniqueCatalog;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                die(a + QStringLiteral(" needs a value"));
            return args[++i];
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::printf("%s", kHelp);
            return 0;
        } else if (a == QLatin1String("--sqlite")) {
            vm::ConnectionSetting s;
            s.provider = vm::Dialect::SQLite;
            s.dataSource = QFileInfo(value()).absoluteFilePath();
            o.sqlite = s;
        } else if (a == QLatin1String("--unique-sqlite")) {
            vm::ConnectionSetting s;
            s.provider = vm::Dialect::SQLite;
            s.dataSource = QFileInfo(value()).absoluteFilePath();
            o.uniqueSqlite = s;
        } else if (a == QLatin1String("--unique-catalog")) {
            uniqueCatalog = value();
        } else if (a == QLatin1String("--postgresql")) {
            wantPg = true;
        } else if (a == QLatin1String("--host")) {
            pg.dataSource = value();
        } else if (a == QLatin1String("--port")) {
            pg.port = value().toInt();
        } else if (a == QLatin1String("--user")) {
            pg.userId = value();
        } else if (a == QLatin1String("--catalog")) {
            pg.initialCatalog = value();
        } else if (a == QLatin1String("--repeat")) {
            o.repeat = std::max(1, value().toInt());
        } else if (a == QLatin1String("--posts")) {
            o.posts = std::max(1, value().toInt());
        } else if (a == QLatin1String("--startup-file")) {
            o.startupFiles << value();
        } else if (a == QLatin1String("--only")) {
            o.only = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--product")) {
            o.product = value();
        } else if (a == QLatin1String("--depot")) {
            o.depot = value();
        } else {
            std::fprintf(stderr, "velmora-bench: unknown option %s\n%s", qPrintable(a), kHelp);
            return 2;
        }
    }
    if (wantPg)
        o.pg = pg;
    if (wantPg && !uniqueCatalog.isEmpty()) {
        o.uniquePg = pg;
        o.uniquePg->initialCatalog = uniqueCatalog;
    }
    if (!o.sqlite && !o.pg) {
        std::fprintf(stderr, "%s", kHelp);
        return 2;
    }
    try {
        return Bench(o).run();
    } catch (const vm::DataError &e) {
        die(e.text());
    }
}
