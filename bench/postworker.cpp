#include "workerkit.h"

#include "datam.h"
#include "databasefile.h"
#include "dataerror.h"
#include "datasource.h"
#include "stock.h"
#include "useraccess.h"

#include <QSqlQuery>
#include <algorithm>
#include <vector>

namespace bench {

// A sale as the sale editor confirms it: the stock check under the lock, the
// record written, the inventory changed, one transaction; the list's dataset
// takes the new row after the commit.
// asStarted: as right after the program's start with the settings as
// shipped (the whole-file check running, after the day's backup, and the live
// lists' feed), each sale timed on its own: the first against the later ones.
int post(const WorkerOptions &o, bool asStarted)
{
    auto module = openModule();
    vm::Database &db = vm::dm->ADOConnection1;
    if (asStarted) {
        // VELMORA_BENCH_FIRST_POST=no-check,no-live leaves out the whole-file
        // check (and the day's backup before it) or the live lists' feed, to
        // tell apart what the first sale waits for; no-prepare, the
        // statements prepared ahead (below).
        const QStringList without = qEnvironmentVariable("VELMORA_BENCH_FIRST_POST").split(QLatin1Char(','));
        const vm::ConnectionSetting &s = db.setting();
        if (!without.contains(QLatin1String("no-check")))
            db.startFileCheck(vm::dailyBackupStep(s));
        if (s.liveLists && !without.contains(QLatin1String("no-live")) && !vm::dm->startLiveLists())
            throw vm::DataError(vm::dm->liveError());
        // The operator signs in before any sale, and the login window notes
        // it in the operation log: the session's first write, as in the
        // program (no-sign-in leaves it out, making the first sale that).
        if (!without.contains(QLatin1String("no-sign-in")))
            accounts::noteSignIn(db, db.scalar(QStringLiteral("SELECT username FROM cuser ORDER BY userID LIMIT 1")).toString());
    }
    // The run that takes the disk out: the same setting on both sides.
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_NOSYNC"))
        db.exec(db.dialect() == vm::Dialect::SQLite ? QStringLiteral("PRAGMA synchronous=OFF") : QStringLiteral("SET synchronous_commit TO off"));
    struct Pair {
        QString product, depot, productName, spec, unit, depotName;
    };
    std::vector<Pair> pairs;
    {
        QSqlQuery q = db.exec(postPairsSql(), {{QStringLiteral(":n"), o.posts}});
        while (q.next())
            pairs.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString()});
    }
    const QString customerName = db.scalar(QStringLiteral("SELECT CompanyName FROM Customer WHERE CustomerID = 1")).toString();
    vm::Dataset *ds = vm::dm->ADO_sell;
    ds->Open();
    // The sale editor prepares the posting's statements as it opens, while
    // the operator types the sale: so here, before the clock, timed apart
    // (VELMORA_BENCH_FIRST_POST=no-prepare leaves it out).
    double prepareMs = 0;
    if (asStarted && !qEnvironmentVariable("VELMORA_BENCH_FIRST_POST").split(QLatin1Char(',')).contains(QLatin1String("no-prepare"))) {
        Clock p;
        stock::prepare(db, stock::Kind::Sale, ds->insertText());
        prepareMs = p.ms();
    }
    const double quantity = 1, price = 12.5;
    std::vector<double> each;
    Clock c;
    for (const Pair &p : pairs) {
        const double started = c.ms();
        ds->Append();
        ds->FieldByName(QStringLiteral("CustomerID")).SetAsString(QStringLiteral("1"));
        ds->FieldByName(QStringLiteral("CustomerName")).SetAsString(customerName);
        ds->FieldByName(QStringLiteral("DepotID")).SetAsString(p.depot);
        ds->FieldByName(QStringLiteral("DepotName")).SetAsString(p.depotName);
        ds->FieldByName(QStringLiteral("ProductID")).SetAsString(p.product);
        ds->FieldByName(QStringLiteral("ProductName")).SetAsString(p.productName);
        ds->FieldByName(QStringLiteral("Spec")).SetAsString(p.spec);
        ds->FieldByName(QStringLiteral("unit")).SetAsString(p.unit);
        ds->FieldByName(QStringLiteral("Quantity")).SetAsFloat(quantity);
        ds->FieldByName(QStringLiteral("UnitPrice")).SetAsFloat(price);
        ds->FieldByName(QStringLiteral("SellDate")).SetAsDateTime(QDateTime(QDate(2026, 1, 5), QTime(0, 0)));
        ds->FieldByName(QStringLiteral("Payment")).SetAsFloat(price * quantity);
        // The sale editor's own path: the stock rules write the record and
        // move the inventory in one transaction.
        vm::Dataset::PendingWrite written;
        const stock::Outcome o = stock::post(db, {stock::Kind::Sale, p.product, p.depot, quantity, {}}, [&] {
            written = ds->WritePost();
            return QString();
        });
        if (!o.saved())
            throw vm::DataError(QStringLiteral("bench: sale of pair %1/%2 not saved: %3").arg(p.product, p.depot, o.reason));
        ds->CommitPost(written);
        each.push_back(c.ms() - started);
    }
    const double ms = c.ms();
    if (asStarted && each.size() > 2) {
        const double first = each.front();
        std::vector<double> later(each.begin() + 1, each.end());
        std::sort(later.begin(), later.end());
        const double mid = later[later.size() / 2];
        report(first, QStringLiteral("later_ms=%1 ratio=%2 posts=%3 prepare_ms=%4")
                          .arg(mid, 0, 'f', 3)
                          .arg(first / mid, 0, 'f', 3)
                          .arg(pairs.size())
                          .arg(prepareMs, 0, 'f', 3));
        return 0;
    }
    report(ms, QStringLiteral("posts=%1").arg(pairs.size()));
    return 0;
}

} // namespace bench
