// The stock cycle's own costs, through the stock rules, on SQLite (files in a
// temporary folder) and, when VELMORA_TEST_PG names a server, PostgreSQL:
// - log line: the same receipts and sales posted into a database with the
//   operation log's triggers and into one without;
// - transfer: transfers and sales posted into the same logged database;
// - count: a count sheet of every product of a warehouse opened (the sheet
//   made and read back, as the window shows it) and posted with every line
//   counted differently from the book.
// The two sides of a comparison run in alternating rounds; each round's
// figure is set against the other side's round next to it, and the median
// and the least of those ratios are printed, with the processor time per
// posting (this process, and on a server of this machine its backend too):
// on a shared machine the clock also counts the waits for a free core.
//   velmora-bench-cycle [--posts N] [--rounds N] [--products N] [--only logline,transfer,count]
#include "database.h"
#include "median.h"
#include "operationlog.h"
#include "pgserver.h"
#include "provisioning.h"
#include "stock.h"
#include "stockcount.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using bench::median;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("unknown");
}

// The server's setting with only the catalog exchanged, so that each case gets a database of its
// own on the same server.
vm::ConnectionSetting pgSetting(const QString &catalog)
{
    vm::ConnectionSetting s = fx::pgServer();
    s.initialCatalog = catalog;
    return s;
}

// Processor time in milliseconds: this process's, plus the server backend's
// of the connection when it runs on this machine (read from /proc).
class CpuClock {
public:
    // For PostgreSQL this runs a query on db, so build the clock before taking a first reading.
    // With SQLite m_stat stays empty and now() counts this process alone.
    explicit CpuClock(vm::Database &db)
    {
        if (db.dialect() == vm::Dialect::PostgreSQL) {
            const QString pid = db.scalar(QStringLiteral("SELECT pg_backend_pid()")).toString();
            m_stat = QStringLiteral("/proc/%1/stat").arg(pid);
            // The pid belongs to the server's machine. With no such process here, the path is
            // dropped and only this process is counted.
            if (!QFile::exists(m_stat))
                m_stat.clear();
        }
    }
    bool seesServer() const { return !m_stat.isEmpty(); }
    // A running total, of use only as the difference of two readings of the same clock.
    double now() const
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        double ms = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        if (!m_stat.isEmpty()) {
            QFile f(m_stat);
            if (f.open(QIODevice::ReadOnly)) {
                // Cut at ')' first, because the name in parentheses may hold spaces. The rest
                // begins with a space, so w[0] is empty, w[1] is field 3 and w[i] is field i + 2:
                // indexes 12 and 13 are utime and stime.
                const QList<QByteArray> w = f.readAll().split(')').value(1).split(' ');
                // After the name: state is field 3, utime 14 and stime 15.
                ms += double(w.value(12).toLongLong() + w.value(13).toLongLong()) * 1e3 / double(sysconf(_SC_CLK_TCK));
            }
        }
        return ms;
    }

private:
    QString m_stat;
};

struct Round {
    double wallMs = 0; // per operation
    double cpuMs = 0;  // per operation
};

// Runs body once; operations is only the divisor and must equal the number of postings body makes.
// The CpuClock comes first so that its pid query falls outside both measurements.
Round timed(vm::Database &db, int operations, const std::function<void()> &body)
{
    const CpuClock cpu(db);
    const double c0 = cpu.now();
    QElapsedTimer t;
    t.start();
    body();
    // A braced list is evaluated left to right, so the wall time is read before cpu.now() opens
    // its file. 500 ms over 200 operations give 2.5 ms each.
    return {double(t.nsecsElapsed()) / 1e6 / operations, (cpu.now() - c0) / operations};
}

// One constant day for every record: a real date for PostgreSQL, the text 2026-01-05 for SQLite.
QVariant day(vm::Database &db)
{
    const QDate d(2026, 1, 5);
    return db.dialect() == vm::Dialect::PostgreSQL ? QVariant(d) : QVariant(d.toString(Qt::ISODate));
}

// Turns an outcome that was not saved into an exception, which main reports before ending with
// status 1. A refused posting therefore cannot pass for a quick one.
void check(const stock::Outcome &o)
{
    if (!o.saved())
        throw vm::DataError(stock::outcomeText(o));
}

// The same texts that makeDatabase gives product 1 and that the INSERTs below write into their
// records.
const stock::RowNames kNames{QStringLiteral("一号仓"), QStringLiteral("圆珠笔"), QStringLiteral("0.5mm"), QStringLiteral("支")};

// Posts one movement of product 1. The stock rules get the movement's data and a callback that
// inserts its record and returns the new key as text. A receipt names a provider, any other kind a
// customer.
void postMovement(vm::Database &db, stock::Kind kind, const QString &depot, double quantity)
{
    const bool receipt = kind == stock::Kind::Receipt;
    const QString table = stock::recordTable(kind);
    check(stock::post(db, {kind, QStringLiteral("1"), depot, quantity, kNames}, [&] {
        // %1 is the record table and %2 the party, both filled in one pass; the same %1 also forms
        // the date and key columns. The unit price is 1, so quantity is bound a second time as
        // Payment: a receipt of 2 has a payment of 2.
        return db
            .scalar(QStringLiteral("INSERT INTO %1 (%2ID, %2Name, DepotID, DepotName, ProductID, ProductName, Spec, unit, Quantity, UnitPrice, "
                                   "Payment, %1Date) VALUES (1, 'party', ?, '一号仓', 1, '圆珠笔', '0.5mm', '支', ?, 1, ?, ?) RETURNING %1ID")
                        .arg(table, receipt ? QStringLiteral("Provider") : QStringLiteral("Customer")),
                    {{QString(), depot.toLongLong()}, {QString(), quantity}, {QString(), quantity}, {QString(), day(db)}})
            .toString();
    }));
}

// Moves one piece of product 1, along the same path as postMovement: the rules call back for the
// insert, and RETURNING hands them the key without a second query.
void postTransfer(vm::Database &db, const QString &from, const QString &to)
{
    const stock::Transfer t{QStringLiteral("1"), from, to, 1, kNames};
    check(stock::postTransfer(db, t, [&] {
        return db
            .scalar(QStringLiteral("INSERT INTO Transfer (ProductID, ProductName, Spec, unit, FromDepotID, FromDepotName, ToDepotID, ToDepotName, "
                                   "Quantity, TransferDate, Operator) VALUES (1, '圆珠笔', '0.5mm', '支', ?, '一号仓', ?, '二号仓', 1, ?, 'bench') "
                                   "RETURNING TransferID"),
                    {{QString(), from.toLongLong()}, {QString(), to.toLongLong()}, {QString(), day(db)}})
            .toString();
    }));
}

// Receipts and sales of half as many: the postings of a working day.
void receiptsAndSales(vm::Database &db, int posts)
{
    // Each turn makes two postings, so callers divide by 2 * posts. The turns alternate between
    // depots 1 and 2.
    for (int i = 0; i < posts; ++i) {
        // The receipt of 2 has to come before the sale of 1 in the same depot: even an empty depot
        // then has enough, and each turn leaves it one piece fuller.
        postMovement(db, stock::Kind::Receipt, QString::number(1 + i % 2), 2);
        postMovement(db, stock::Kind::Sale, QString::number(1 + i % 2), 1);
    }
}

// Creates and fills a database over a connection of its own; the cases open theirs afterwards. The
// logged flag decides whether the log's triggers stay.
void makeDatabase(const vm::ConnectionSetting &s, bool logged, int products)
{
    vm::FirstAdministrator admin;
    admin.name = QStringLiteral("bench");
    admin.passwordHash = QStringLiteral("x");
    vm::createDatabase(s, admin, false);
    vm::Database db;
    db.open(s);
    // The reference rows are made before the log's triggers go, so that
    // both databases start alike.
    vm::Transaction tx(db);
    // The order matters: the cases address these two depots as IDs 1 and 2, and the product made
    // first as ID 1.
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓'), ('二号仓')"));
    // One transaction around all the inserts spares a commit for each of possibly thousands of
    // products.
    for (int p = 1; p <= products; ++p)
        db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES (?, '0.5mm', '支')"),
                {{QString(), p == 1 ? QStringLiteral("圆珠笔") : QStringLiteral("商品%1").arg(p)}});
    tx.commit();
    if (!logged)
        vm::oplog::removeTableTriggers(db);
}

// The four lists run in parallel: index i is round i in each, with side a's and side b's figures
// taken next to each other.
struct Pairwise {
    std::vector<double> a, b, aCpu, bCpu;
    std::vector<double> ratios() const
    {
        // Divides round by round, so a slow spell that hits both sides of a round largely cancels
        // out. The floor of 1e-9 keeps a zero time from dividing by zero.
        std::vector<double> r;
        for (size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / std::max(b[i], 1e-9));
        return r;
    }
    // Appends to all four lists together; ratios() indexes b by the length of a and needs them
    // equal.
    void add(const Round &x, const Round &y)
    {
        a.push_back(x.wallMs);
        b.push_back(y.wallMs);
        aCpu.push_back(x.cpuMs);
        bCpu.push_back(y.cpuMs);
    }
};

// The verdict rests on the median of the rounds' ratios, not on the ratio of the medians. With a =
// 2.0, 1.1, 3.0 and b = 1.0, 1.0, 3.0 the ratios are 2.0, 1.1 and 1.0, so the figure is 1.10,
// where the medians alone would give 2.0.
void print(const QString &what, const QString &aName, const QString &bName, const Pairwise &p, double goal, bool cpuOfServer)
{
    const std::vector<double> r = p.ratios();
    const double m = median(r);
    // Processor time is compared by its medians instead, so that a single round with a reading
    // near zero cannot distort it.
    const double cpuRatio = median(p.aCpu) / std::max(median(p.bCpu), 1e-9);
    // min_element is dereferenced, so at least one round is needed; main holds the number of
    // rounds to 1 or more.
    std::printf("%s | %s %.3f ms, %s %.3f ms | ratio %.2f (goal <= %.2f) %s | pairwise min %.2f median %.2f of %zu | processor %.3f vs %.3f "
                "ms, x%.2f%s\n",
                qPrintable(what), qPrintable(aName), median(p.a), qPrintable(bName), median(p.b), m, goal, m <= goal ? "met" : "MISSED",
                *std::min_element(r.begin(), r.end()), m, r.size(), median(p.aCpu), median(p.bCpu), cpuRatio,
                cpuOfServer ? " (this process and its server backend)" : " (this process)");
    // Shows a finished case at once, even through a pipe, before a later case runs or fails.
    std::fflush(stdout);
}

struct Options {
    int posts = 100;
    int rounds = 9;
    int products = 2000;
    QStringList only;
    // An empty list means that every case is wanted.
    bool wanted(const char *c) const { return only.isEmpty() || only.contains(QLatin1String(c)); }
};

void logLine(const QString &tag, const vm::ConnectionSetting &with, const vm::ConnectionSetting &without, const Options &o)
{
    // One product is enough, as the postings touch product 1 alone.
    makeDatabase(with, true, 1);
    makeDatabase(without, false, 1);
    vm::Database a, b;
    a.open(with);
    b.open(without);
    a.setOperator(QStringLiteral("01"), QStringLiteral("bench"));
    b.setOperator(QStringLiteral("01"), QStringLiteral("bench"));
    // Untimed, with a quarter of a round's turns. Since main keeps posts at 4 or more, this is at
    // least one turn.
    receiptsAndSales(a, o.posts / 4); // warm both
    receiptsAndSales(b, o.posts / 4);
    Pairwise p;
    for (int r = 0; r < o.rounds; ++r) {
        // Which side goes first alternates too.
        Round x, y;
        // Whichever side runs first, x stays the logged side and y the unlogged one, so the ratio
        // keeps its direction.
        if (r % 2 == 0) {
            x = timed(a, 2 * o.posts, [&] { receiptsAndSales(a, o.posts); });
            y = timed(b, 2 * o.posts, [&] { receiptsAndSales(b, o.posts); });
        } else {
            y = timed(b, 2 * o.posts, [&] { receiptsAndSales(b, o.posts); });
            x = timed(a, 2 * o.posts, [&] { receiptsAndSales(a, o.posts); });
        }
        p.add(x, y);
    }
    // Proves that the sides differed as intended: one log line per record in a, none in b. The
    // warm-up counts too: by default 25 + 9 * 100 = 925 turns, hence 1850 records and 1850 lines.
    const qint64 lines = a.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE TableName IN ('Stock', 'Sell')")).toLongLong();
    const qint64 records = a.scalar(QStringLiteral("SELECT (SELECT count(*) FROM Stock) + (SELECT count(*) FROM Sell)")).toLongLong();
    if (lines != records || b.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE TableName IN ('Stock', 'Sell')")).toLongLong() != 0)
        throw vm::DataError(QStringLiteral("log lines %1 for %2 records: the two databases are not what this case compares").arg(lines).arg(records));
    print(QStringLiteral("posting with its log line [%1]").arg(tag), QStringLiteral("logged"), QStringLiteral("without the log"), p, 1.15,
          CpuClock(a).seesServer());
}

void transferVsSale(const QString &tag, const vm::ConnectionSetting &s, const Options &o)
{
    makeDatabase(s, true, 1);
    vm::Database db;
    db.open(s);
    db.setOperator(QStringLiteral("01"), QStringLiteral("bench"));
    // Stock enough that no later sale or transfer runs short: by default the sales take 500 pieces
    // from each depot over the whole case.
    postMovement(db, stock::Kind::Receipt, QStringLiteral("1"), 1e9);
    postMovement(db, stock::Kind::Receipt, QStringLiteral("2"), 1e9);
    // Even turns go from 1 to 2 and odd ones back, so an even number of posts leaves both depots
    // as they were.
    auto transfers = [&] {
        for (int i = 0; i < o.posts; ++i)
            i % 2 ? postTransfer(db, QStringLiteral("2"), QStringLiteral("1")) : postTransfer(db, QStringLiteral("1"), QStringLiteral("2"));
    };
    auto sales = [&] {
        for (int i = 0; i < o.posts; ++i)
            postMovement(db, stock::Kind::Sale, QString::number(1 + i % 2), 1);
    };
    // One untimed round of each as warm-up. Both sides share this database, so there is no second
    // one to prepare.
    transfers();
    sales();
    Pairwise p;
    for (int r = 0; r < o.rounds; ++r) {
        Round x, y;
        if (r % 2 == 0) {
            x = timed(db, o.posts, transfers);
            y = timed(db, o.posts, sales);
        } else {
            y = timed(db, o.posts, sales);
            x = timed(db, o.posts, transfers);
        }
        p.add(x, y);
    }
    print(QStringLiteral("a transfer against a sale [%1]").arg(tag), QStringLiteral("transfer"), QStringLiteral("sale"), p, 1.2,
          CpuClock(db).seesServer());
}

void countSheet(const QString &tag, const vm::ConnectionSetting &s, const Options &o)
{
    makeDatabase(s, true, o.products);
    vm::Database db;
    db.open(s);
    db.setOperator(QStringLiteral("01"), QStringLiteral("bench"));
    // Every product on hand in the warehouse, so that each line has a row.
    {
        // Written straight into Storage in one statement, without the stock rules, giving each
        // product a book quantity of 100.
        vm::Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                               "SELECT 1, '一号仓', ProductID, ProductName, Spec, Unit, 100 FROM Product"));
        tx.commit();
    }
    std::vector<double> opened, posted;
    // Half the usual rounds but no fewer than three, so the median has something to choose from: 9
    // rounds give 4 runs, 1 gives 3.
    const int runs = std::max(3, o.rounds / 2);
    size_t lines = 0;
    int written = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // The first measurement spans both the making of the sheet and its reading back; it ends
        // before the entries are built.
        const stock::Outcome open = stock::openCount(db, QStringLiteral("1"), QStringLiteral("bench"));
        check(open);
        const std::optional<stock::CountSheet> sheet = stock::readCount(db, open.key);
        opened.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!sheet)
            throw vm::DataError(QStringLiteral("the sheet just opened is gone"));
        lines = sheet->lines.size();
        // Every line counted one more or one less than the book (not timed:
        // the operator's typing, saved as it goes).
        std::vector<stock::CountEntry> entries;
        for (const stock::CountLine &l : sheet->lines)
            entries.push_back({l.productId, l.book + ((r + entries.size()) % 2 ? 1 : -1)});
        check(stock::saveCounted(db, open.key, entries));
        // Starts the second measurement only after the counts are saved.
        t.restart();
        check(stock::postCount(db, open.key, QStringLiteral("bench"), nullptr, &written));
        posted.push_back(double(t.nsecsElapsed()) / 1e6);
        // Every line differs, so each must yield one adjustment; fewer would mean the time covers
        // less work than the printed line claims.
        if (size_t(written) != lines)
            throw vm::DataError(QStringLiteral("posting wrote %1 adjustments for %2 differing lines").arg(written).arg(lines));
    }
    // Only the medians are held against the limits: 250 ms for opening gives ratio 0.25 and "met".
    // The slowest run is printed for information.
    const double mo = median(opened), mp = median(posted);
    const double worstOpen = *std::max_element(opened.begin(), opened.end()), worstPost = *std::max_element(posted.begin(), posted.end());
    std::printf("count sheet of %zu products opened [%s] | %.1f ms median, slowest %.1f ms of %d | limit 1000 ms | ratio %.2f %s\n", lines,
                qPrintable(tag), mo, worstOpen, runs, mo / 1000, mo <= 1000 ? "met" : "MISSED");
    std::printf("count sheet of %zu differing lines posted [%s] | %.1f ms median, slowest %.1f ms of %d | limit 2000 ms | ratio %.2f %s | "
                "%d adjustments and their log lines each time\n",
                lines, qPrintable(tag), mp, worstPost, runs, mp / 2000, mp <= 2000 ? "met" : "MISSED", written);
    std::fflush(stdout);
}

// Asks setting for a connection by name, and only for the wanted cases. The names differ, so no
// case finds another's rows.
void run(const QString &tag, const std::function<vm::ConnectionSetting(const QString &)> &setting, const Options &o)
{
    if (o.wanted("logline"))
        logLine(tag, setting(QStringLiteral("logged")), setting(QStringLiteral("unlogged")), o);
    if (o.wanted("transfer"))
        transferVsSale(tag, setting(QStringLiteral("transfers")), o);
    if (o.wanted("count"))
        countSheet(tag, setting(QStringLiteral("count")), o);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Stops one short of the end, so a last option without its value is ignored. Text that is no
    // number reads as 0 and is raised to the minimum: "--posts abc" gives 4.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--posts"))
            o.posts = std::max(4, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--rounds"))
            o.rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--products"))
            o.products = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--only"))
            o.only = args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    std::printf("velmora-bench-cycle: %d postings a round, %d rounds; load average at start %s\n", o.posts, o.rounds, qPrintable(loadAverage()));
    try {
        // Declared inside the try block, so the folder and its SQLite files are removed when the
        // block is left, by an exception too.
        QTemporaryDir dir;
        run(QStringLiteral("sqlite"),
            [&](const QString &name) {
                vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
                s.dataSource = dir.filePath(name + QStringLiteral(".db"));
                return s;
            },
            o);
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_PG")) {
            // Twelve hex digits of a fresh UUID keep the database names of separate runs on one
            // server apart.
            const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
            run(QStringLiteral("postgresql"), [&](const QString &name) { return pgSetting(QStringLiteral("bench_%1_%2").arg(name, id)); }, o);
        }
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "velmora-bench-cycle: %s\n", qPrintable(e.text()));
        return 1;
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
