// velmora-bench: times Velmora's data paths on a large database against
// reference programs on the same data, in one run. See --help.
#include "bench.h"
#include "dataerror.h"
#include "workers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace {

// Printed to standard output when asked for, and to standard error when the command line cannot be
// used.
const char *kHelp = R"(velmora-bench: Velmora's figures against reference programs on the same data

Usage:
  velmora-bench [--sqlite FILE] [--postgresql --host H --port P --user U --catalog C]
                [--unique-sqlite FILE] [--unique-catalog C]
                [--repeat N] [--posts N] [--only CASE,...] [--product TEXT] [--depot TEXT]
                [--startup-file FILE]...

Runs every case on each database given (made by velmora-bench-data; the
--unique-* ones with --unique-texts) and prints one line per case: our figure
and the reference's, N runs of each (default 5) taken in turn, each of ours set
against the reference's run next to it; the ratio printed is the median of
those pairs, with the least, against the goal, met or missed, and our peak
memory. Each of our runs is a fresh process, timed inside the process once the
connection is open. The command-line clients are timed by their own timer
(sqlite3's .timer, psql's \timing) for the query and the reports, and as whole
processes less their own start and connect for the walk. Cases: walk (against
the client, a bare QSqlQuery loop and the C floor: SQLite's own loop over every
value; on PostgreSQL libpq in single-row mode touching every value, and libpq's
COPY beside it; psql's reference is \copy to /dev/null), query, reports, post,
live, card (the slowest of 40 stock cards, limit 200 ms), check (the inventory
check, limit 10 s), memory, startup (SQLite only; also with the live lists off), export (the stock-in list
sorted by amount to CSV and to XLSX: a million rows within 30 s, and the
export's own memory at a million rows no more than at 100,000 plus 32 MB),
print (10,000 rows of it to a PDF within 10 s), first-post (the first sale
after the start, settings as shipped, against the later ones; limit 1.2; the
posting's statements prepared before the clock, as the sale editor prepares
them when it opens, and timed apart),
log-window (the operation log's window over a million lines against the
stock-in list, on a copy: first rows and the longest freeze, each run against
the list's run next to it), upgrade (velmora-admin upgrade of a copy made
version 2 again, limit 30 s). The start-up case also runs on each
--startup-file (files of other sizes). The post case works on a copy of the
database, on disk and with the disk taken out (SQLite: a copy on tmpfs;
PostgreSQL: commits not waiting for the disk, on both sides). Needs sqlite3
(SQLite) or psql (PostgreSQL) on the PATH.
)";

} // namespace

using bench::die;

// Plays two parts. With --worker first it does one measured job and exits; otherwise it reads the
// options, checks that there is a database to run on and hands over to Bench. The worker test
// comes first so that none of the parent's setup happens in a measured process.
int main(int argc, char **argv)
{
    // Workers are this program again, one process per measured run.
    if (argc > 2 && std::strcmp(argv[1], "--worker") == 0) {
        // A worker's command line is --worker, the job's name and then pairs of option and value,
        // hence the start at 3 and the step of 2. Unknown options and a last one without its value
        // are skipped silently.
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
        // No QCoreApplication exists yet in this process, so argc and argv are passed on as they
        // came.
        return bench::runWorker(argc, argv, QString::fromLocal8Bit(argv[2]), o);
    }

    QCoreApplication app(argc, argv);
    bench::Options o;
    const QStringList args = app.arguments().mid(1);
    // Filled in by --host, --port, --user and --catalog in whatever order they come, and used only
    // if --postgresql is given as well.
    vm::ConnectionSetting pg;
    pg.provider = vm::Dialect::PostgreSQL;
    bool wantPg = false;
    QString uniqueCatalog;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read a value as an
        // option. It relies on die() not returning: going on from there would read beyond the end
        // of args.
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
            // Made absolute here, so the path no longer depends on the current directory of
            // whoever opens it later.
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
            // toInt() gives 0 for text that is no number, so "--repeat abc" means one run and not
            // none; the medians need at least one.
            o.repeat = std::max(1, value().toInt());
        } else if (a == QLatin1String("--posts")) {
            o.posts = std::max(1, value().toInt());
        } else if (a == QLatin1String("--startup-file")) {
            // Adds to the list, so the option can be given several times, whereas a repeated
            // --sqlite replaces the earlier file.
            o.startupFiles << value();
        } else if (a == QLatin1String("--only")) {
            // Empty parts are dropped: "walk,,post" names two cases.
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
    // Waits until the loop is over, because --host or --catalog may come after --postgresql.
    if (wantPg)
        o.pg = pg;
    // The second catalog is on the same server with the same user: everything but its name is
    // copied from pg. Without --postgresql, --unique-catalog has no effect.
    if (wantPg && !uniqueCatalog.isEmpty()) {
        o.uniquePg = pg;
        o.uniquePg->initialCatalog = uniqueCatalog;
    }
    // The --unique-* databases do not count here: one of them alone still ends with the usage text
    // and status 2.
    if (!o.sqlite && !o.pg) {
        std::fprintf(stderr, "%s", kHelp);
        return 2;
    }
    try {
        // What run() returns becomes the exit status of the program.
        return bench::Bench(o).run();
    } catch (const vm::DataError &e) {
        die(e.text());
    }
}
