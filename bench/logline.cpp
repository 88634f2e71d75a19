// What the operation log's line adds to a posting: the same receipts and
// sales posted through the stock rules into one database with the log's
// triggers and into one without, in alternating rounds, on SQLite (a file in
// a temporary folder) and, when VELMORA_TEST_PG names a server, PostgreSQL.
// Prints the median time per posting of each and the ratio against the goal.
//   velmora-bench-logline [--posts N] [--rounds N]
#include "database.h"
#include "operationlog.h"
#include "provisioning.h"
#include "stock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The most that a posting with the log may cost, as a multiple of one without: 2.30 ms against
// 2.00 ms is exactly at the limit.
constexpr double kGoal = 1.15;

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values, {1, 2, 3, 4} giving 3, and an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Builds the connection from VELMORA_TEST_PG, read as words of the form key=value parted by
// spaces. Only host, port and user are taken; other keys are passed over, and the database name
// comes from the caller.
vm::ConnectionSetting pgSetting(const QString &catalog)
{
    vm::ConnectionSetting s;
    s.provider = vm::Dialect::PostgreSQL;
    s.persistSecurityInfo = true;
    for (const QString &p : qEnvironmentVariable("VELMORA_TEST_PG").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The value is everything after the first equals sign, so one that contains another stays
        // whole.
        const QString k = p.section(QLatin1Char('='), 0, 0), v = p.section(QLatin1Char('='), 1);
        if (k == QLatin1String("host"))
            s.dataSource = v;
        else if (k == QLatin1String("port"))
            s.port = v.toInt();
        else if (k == QLatin1String("user"))
            s.userId = v;
    }
    s.initialCatalog = catalog;
    return s;
}

// Posts `posts` receipts and as many sales of half; milliseconds per posting.
double postRound(vm::Database &db, int posts)
{
    const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
    QElapsedTimer t;
    t.start();
    // Each pass receives 2 and then sells 1 in the same depot, so the sale is covered by the
    // receipt before it even in an empty database. Depots 1 and 2 take turns by i % 2.
    for (int i = 0; i < posts; ++i) {
        for (stock::Kind kind : {stock::Kind::Receipt, stock::Kind::Sale}) {
            const bool receipt = kind == stock::Kind::Receipt;
            const stock::Movement m{kind, QStringLiteral("1"), QString::number(1 + i % 2), receipt ? 2.0 : 1.0,
                                    {QStringLiteral("一号仓"), QStringLiteral("圆珠笔"), QStringLiteral("0.5mm"), QStringLiteral("支")}};
            const QString table = stock::recordTable(kind);
            // The lambda writes the record and hands its new key back as text; stock::post is
            // given it to call as part of the posting. %1 serves as the table name and as the
            // prefix of its key and date columns.
            const stock::Outcome o = stock::post(db, m, [&] {
                return db
                    .scalar(QStringLiteral("INSERT INTO %1 (%2ID, %2Name, DepotID, DepotName, ProductID, ProductName, Quantity, UnitPrice, "
                                           "Payment, %1Date) VALUES (1, 'party', ?, '一号仓', 1, '圆珠笔', ?, 1, ?, ?) RETURNING %1ID")
                                .arg(table, receipt ? QStringLiteral("Provider") : QStringLiteral("Customer")),
                            {{QString(), m.depotId.toLongLong()},
                             {QString(), m.quantity},
                             {QString(), m.quantity},
                             {QString(), pg ? QVariant(QDate(2026, 1, 5)) : QVariant(QStringLiteral("2026-01-05"))}})
                    .toString();
            });
            // A refused posting ends the benchmark through the handler in main, since counting it
            // would distort the time per posting.
            if (!o.saved())
                throw vm::DataError(stock::outcomeText(o));
        }
    }
    // Nanoseconds to milliseconds, over two postings per pass: 200 passes in 800 ms make 2.0 ms
    // each.
    return double(t.nsecsElapsed()) / 1e6 / (2.0 * posts);
}

// Both databases are made by the same steps, and the triggers are taken out of one afterwards, so
// that they are the only difference being timed.
void makeDatabase(const vm::ConnectionSetting &s, bool logged)
{
    vm::FirstAdministrator admin;
    admin.name = QStringLiteral("bench");
    admin.passwordHash = QStringLiteral("x");
    vm::createDatabase(s, admin, false);
    vm::Database db;
    db.open(s);
    // postRound names product 1 and depots 1 and 2 outright, so it depends on these being the
    // first rows of their tables.
    db.exec(QStringLiteral("INSERT INTO Product (ProductName) VALUES ('圆珠笔')"));
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓'), ('二号仓')"));
    if (!logged)
        vm::oplog::removeTableTriggers(db);
}

void run(const QString &tag, const vm::ConnectionSetting &with, const vm::ConnectionSetting &without, int posts, int rounds)
{
    makeDatabase(with, true);
    makeDatabase(without, false);
    vm::Database a, b;
    a.open(with);
    // Set only on the connection whose database keeps its log triggers.
    a.setOperator(QStringLiteral("01"), QStringLiteral("bench"));
    b.open(without);
    // The results are dropped. The minimum of 4 posts set in main keeps this quarter at 1 or more.
    postRound(a, posts / 4); // warm both
    postRound(b, posts / 4);
    std::vector<double> on, off;
    // Taking turns spreads a slow spell of the machine over both sides instead of loading it onto
    // one.
    for (int r = 0; r < rounds; ++r) {
        on.push_back(postRound(a, posts));
        off.push_back(postRound(b, posts));
    }
    const double ratio = median(on) / median(off);
    std::printf("posting with its log line [%s]: %.3f ms vs %.3f ms without, x%.2f (goal <= x%.2f): %s\n", qPrintable(tag), median(on),
                median(off), ratio, kGoal, ratio <= kGoal ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int posts = 200, rounds = 7;
    const QStringList args = app.arguments();
    // The bound guarantees that args[i + 1] exists, so an option standing last without a value is
    // ignored. Text that is no number reads as 0 and is raised to the minimum, 4 posts or 1 round.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--posts"))
            posts = std::max(4, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    try {
        // Deletes the SQLite files when it goes out of scope, by which time run() has returned and
        // its connections are gone.
        QTemporaryDir dir;
        vm::ConnectionSetting with = vm::ConnectionSetting::defaults(), without = with;
        with.dataSource = dir.filePath(QStringLiteral("logged.db"));
        without.dataSource = dir.filePath(QStringLiteral("unlogged.db"));
        run(QStringLiteral("sqlite"), with, without, posts, rounds);
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_PG")) {
            // Twelve characters of a random id, shared by the pair of names, keep separate runs on
            // one server from asking for the same databases.
            const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
            run(QStringLiteral("postgresql"), pgSetting(QStringLiteral("bench_logged_") + id), pgSetting(QStringLiteral("bench_unlogged_") + id),
                posts, rounds);
        }
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "velmora-bench-logline: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
