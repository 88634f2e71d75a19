// velmora-bench-data: creates a database for the benchmarks (the schema and
// first administrator as `velmora-admin init` makes them, then a million
// stock-in and a million sale records by default).
#include "benchdata.h"
#include "dataerror.h"
#include "passwordhash.h"
#include "changelog.h"
#include "provisioning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>

namespace {

// Turns the command line into a connection setting and a benchdata::Scale, creates the database
// with its first administrator, fills it and prints a summary. The same setting goes through
// creation, removal of the change log, filling and installation of the change log, in that order:
// the fill needs the schema in place and its tables empty. Wrong usage ends with status 2, a
// vm::DataError with 1, success and --help with 0.
const char *kHelp = R"(velmora-bench-data: create a large database for the benchmarks

Usage:
  velmora-bench-data (--sqlite FILE | --postgresql [--host H] [--port P] [--user U] [--catalog C])
                     [--seed N] [--products N] [--depots N] [--providers N] [--customers N]
                     [--stock N] [--sell N] [--unique-texts] [--password-stdin]

Creates a new database (refuses one that exists) with every table and a first
administrator "01" 管理员, then fills it in one transaction. Defaults: seed 1,
2000 products, 50 warehouses, 1000 suppliers, 5000 customers, 1000000 stock-in
and 1000000 sale records, and the inventory rows they imply. The same seed
gives the same rows. --unique-texts makes every text of every stock-in and sale
record different (supplier or customer, warehouse, product, spec (规格),
unit), as free-text notes or many one-off customers do. The administrator's password is random (nobody needs to
sign in to run the benchmarks) unless --password-stdin reads it from the first
line of standard input. PostgreSQL rows go through psql's COPY; a server
password comes from PGPASSWORD or ~/.pgpass.
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QStringList args = app.arguments().mid(1);
    vm::ConnectionSetting setting;
    // Only --sqlite and --host fill this field, so --postgresql without --host goes on with it
    // empty.
    setting.dataSource.clear();
    benchdata::Scale scale;
    quint64 seed = 1;
    bool passwordStdin = false;
    bool haveTarget = false;
    // Accepts whole decimal numbers from 0 up: "0" and "250" pass, while "-5", "12x" and an empty
    // text end the program with status 2.
    auto number = [&](const QString &opt, const QString &v) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < 0) {
            err << "velmora-bench-data: " << opt << " needs a number\n";
            std::exit(2);
        }
        return n;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A copy, so it still names the option after value() has moved i on to the option's
        // argument.
        const QString a = args[i];
        // Takes the argument after the option and advances the loop's own i, captured by
        // reference, so the loop does not read that argument as an option. For `--seed 7` with i =
        // 0 it returns "7" and leaves i at 1; ++i then goes on to 2.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                err << "velmora-bench-data: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kHelp;
            return 0;
        } else if (a == QLatin1String("--sqlite")) {
            setting.provider = vm::Dialect::SQLite;
            setting.dataSource = value();
            haveTarget = true;
        } else if (a == QLatin1String("--postgresql")) {
            setting.provider = vm::Dialect::PostgreSQL;
            haveTarget = true;
        } else if (a == QLatin1String("--host")) {
            // Shares the field with --sqlite: it holds the host for PostgreSQL and the file for
            // SQLite, and the last option given wins.
            setting.dataSource = value();
        } else if (a == QLatin1String("--port")) {
            setting.port = int(number(a, value()));
        } else if (a == QLatin1String("--user")) {
            setting.userId = value();
        } else if (a == QLatin1String("--catalog")) {
            setting.initialCatalog = value();
        } else if (a == QLatin1String("--seed")) {
            seed = quint64(number(a, value()));
        } else if (a == QLatin1String("--products")) {
            scale.products = int(number(a, value()));
        } else if (a == QLatin1String("--depots")) {
            scale.depots = int(number(a, value()));
        } else if (a == QLatin1String("--providers")) {
            scale.providers = int(number(a, value()));
        } else if (a == QLatin1String("--customers")) {
            scale.customers = int(number(a, value()));
        } else if (a == QLatin1String("--stock")) {
            scale.stockRecords = int(number(a, value()));
        } else if (a == QLatin1String("--sell")) {
            scale.sellRecords = int(number(a, value()));
        } else if (a == QLatin1String("--unique-texts")) {
            scale.uniqueTexts = true;
        } else if (a == QLatin1String("--password-stdin")) {
            passwordStdin = true;
        } else {
            err << "velmora-bench-data: unknown option " << a << "\n" << kHelp;
            return 2;
        }
    }
    // Sizes and a seed do not say where to write, so one of the two target options is required
    // before anything is created.
    if (!haveTarget) {
        err << kHelp;
        return 2;
    }
    try {
        QString password;
        if (passwordStdin) {
            // Reads at most 511 bytes, up to the first line end; trimmed() drops the line end and
            // blanks at both ends. With no input at all the password stays empty.
            char buf[512];
            if (std::fgets(buf, sizeof buf, stdin))
                password = QString::fromLocal8Bit(buf).trimmed();
        } else {
            // Eight 32-bit words make 256 random bits. Each becomes at most 7 digits and letters
            // in base 36, so the password has at most 56 characters; it is not printed.
            quint32 words[8];
            QRandomGenerator::system()->fillRange(words);
            for (quint32 w : words)
                password += QString::number(w, 36);
        }
        vm::FirstAdministrator admin;
        admin.name = QStringLiteral("管理员");
        admin.passwordHash = vm::hashPassword(password);
        QElapsedTimer t;
        t.start();
        // Stands outside the inner try: if creation throws, say because the file already exists,
        // the cleanup below must not delete a file that this run did not make.
        vm::createDatabase(setting, admin, false);
        // Each call has a connection of its own, which goes out of scope at the return, before the
        // fill starts or files are removed.
        auto changeLog = [&setting](bool on) {
            vm::Database db;
            db.open(setting);
            on ? vm::changelog::install(db) : vm::changelog::remove(db);
        };
        benchdata::Report r;
        // A failure in any of the three steps, the last changeLog(true) included, removes the
        // SQLite file with its -wal and -shm companions and is thrown on. A PostgreSQL database is
        // left as it stands.
        try {
            // Loaded without the change log's triggers, which would only log
            // every row; the database then gets them like any other.
            changeLog(false);
            r = benchdata::fill(setting, scale, seed);
            changeLog(true);
        } catch (...) {
            // A half-filled SQLite file would only mislead a later run.
            if (setting.provider == vm::Dialect::SQLite)
                for (const char *suffix : {"", "-wal", "-shm"})
                    QFile::remove(setting.dataSource + QLatin1String(suffix));
            throw;
        }
        // The record counts are the ones asked for; only the inventory rows come from the report,
        // as they depend on which goods were sold out. The two times differ because r.seconds
        // covers the writing and t also the creation and the change log steps.
        out << "velmora-bench-data: " << setting.describe() << ": " << scale.products << " products, " << scale.depots
            << " warehouses, " << scale.providers << " suppliers, " << scale.customers << " customers, " << scale.stockRecords
            << " stock-in and " << scale.sellRecords << " sale records" << (scale.uniqueTexts ? " (unique texts)" : "") << ", " << r.storageRows << " inventory rows; written in "
            << QString::number(r.seconds, 'f', 1) << " s (" << QString::number(double(t.elapsed()) / 1000.0, 'f', 1) << " s in all)\n";
    } catch (const vm::DataError &e) {
        err << "velmora-bench-data: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
