#pragma once
// The parent side of velmora-bench: the databases it runs on, and the cases,
// each pairing our runs (workers, each a fresh process) with a reference's.
#include "child.h"
#include "connectionsetting.h"
#include "median.h"

#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

struct Options {
    std::optional<vm::ConnectionSetting> sqlite, pg, uniqueSqlite, uniquePg;
    int repeat = 5;
    int posts = 200;
    QStringList only;
    QStringList startupFiles; // more files for the start-up case (its sizes)
    QString product = QStringLiteral("圆珠笔");
    QString depot = QStringLiteral("第07号仓库");
};

[[noreturn]] void die(const QString &text);

// A libpq connection string for the setting (host, port, user, database).
QString conninfo(const vm::ConnectionSetting &s);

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
    // The same, with the client's own timer on (sqlite3's .timer, psql's
    // \timing) and its output kept: see Bench::clientTimer.
    ChildSpec timedClient(const QString &sql) const
    {
        ChildSpec c = client(sql, true);
        if (sqlite()) {
            // sqlite3 times only what it reads as input.
            c.argv = {QStringLiteral("sqlite3"), m_setting.dataSource};
            c.input = ".timer on\n" + sql.toUtf8() + ";\n";
        } else
            c.argv = c.argv.mid(0, c.argv.size() - 2) + QStringList{QStringLiteral("-c"), QStringLiteral("\\timing on")} + c.argv.mid(c.argv.size() - 2);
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
    int run();

    // Our side of a case: the worker in a fresh process, N times.
    struct Figures {
        std::vector<double> ms;
        qint64 peakKb = 0;
        QString extra; // the last run's other values
        QStringList extras; // each run's
    };
    // Runs ours and a reference alternately after one warm-up of each.
    struct Pair {
        Figures ours;
        std::vector<double> ref;
    };

private:
    // The pairing and printing (bench.cpp).
    Figures worker(const Target &t, const QString &name, int runs);
    static std::vector<double> timed(const ChildSpec &c, int runs, bool firstLine = false);
    // A client's runs from connected to done: whole runs less its start.
    std::vector<double> span(const Target &t, const ChildSpec &c, int runs);
    QString startNote(const Target &t) const;
    // A short statement's runs as the client times it from sent to its rows
    // read: less a start and connect that vary by more than the statement
    // takes, the whole run would say nothing.
    static std::vector<double> clientTimer(const ChildSpec &c, int runs);
    Pair pair(const Target &t, const QString &worker, const std::function<std::vector<double>(int)> &reference);
    // Each of our runs against the reference run next to it (inverse: the
    // reference's over ours, for rates).
    static std::vector<double> ratios(const Pair &p, bool inverse = false);
    static QString spread(const std::vector<double> &r);
    // ratio = ours / reference; the goal is met when ratio <= limit (or >= for rates).
    void line(const QString &what, const QString &ours, const QString &ref, double ratio, const QString &goal, bool met,
              qint64 peakKb, const QString &note = QString());
    // A reference shown beside a goal's, with no goal of its own.
    static void comparison(const QString &what, const QString &ours, const QString &ref, double ratio, const QString &note);
    static QString ms(double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 2 : 1); }
    bool wanted(const QString &c) const { return m_o.only.isEmpty() || m_o.only.contains(c); }
    int countLines(const ChildSpec &c);
    static double extraDouble(const QString &extra, const QString &key);
    static int extraValue(const QString &extra, const QString &key);
    vm::ConnectionSetting scratch(const Target &t, const QString &dir, const QString &name);
    static void dropScratch(const Target &t, const vm::ConnectionSetting &copy);
    static void pgAdmin(const vm::ConnectionSetting &s, const QString &sql);
    void header(const Target &t);
    static QString loadAverage();

    // Reading: walk, query, reports (readcases.cpp).
    void walk(const Target &t);
    void query(const Target &t);
    void reports(const Target &t);
    // Posting and the first sale after start (postcases.cpp).
    void post(const Target &t, const QString &dir);
    void postOn(const Target &t, const QString &dir, bool noDisk);
    void firstPost(const Target &t, const QString &dir);
    void writePostScript(const Target &t, const QString &file, bool noSync);
    // List windows: live burst, memory and freeze, the log window (listcases.cpp).
    void liveBurst(const Target &t, const QString &dir);
    void memory(const Target &t);
    void logWindow(const Target &t, const QString &dir);
    // Stock cards, the inventory check, velmora-admin (checkcases.cpp).
    void stockCards(const Target &t);
    void inventoryCheck(const Target &t);
    void upgrade(const Target &t, const QString &dir);
    // Export and printing (outputcases.cpp).
    static double exportMb(const Figures &f);
    void exports(const Target &t);
    void printing(const Target &t);
    // Start-up to the login window (startupcase.cpp).
    void startup(const Target &t);

    Options m_o;
    int m_missed = 0;
    QString m_dir;
    bool m_noSync = false;
};

} // namespace bench
