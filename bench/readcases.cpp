// Reading: the stock-in list's dataset walked, the stock-in query and the
// two stock reports, each against the client and the floors.
#include "bench.h"
#include "workers.h"

#include <cstdio>

namespace bench {

// Sets the walk worker beside one reference after another: the command-line client, a bare
// QSqlQuery loop, the C API and, on PostgreSQL only, COPY. Each reference gets its own runs of our
// side, so a line compares times taken for that pair, not one shared figure for ours.
void Bench::walk(const Target &t)
{
    // psql's reference sends the rows to /dev/null with \copy: a select that
    // psql lays out and prints would time its printing.
    const QString clientSql = t.sqlite() ? QStringLiteral("select * from Stock") : QStringLiteral("\\copy (%1) to /dev/null").arg(stockTableSql());
    const ChildSpec cli = t.client(clientSql);
    const Pair a = pair(t, QStringLiteral("walk"), [&](int n) { return span(t, cli, n); });
    const Pair b = pair(t, QStringLiteral("walk"), [&](int n) { return worker(t, QStringLiteral("qsql-walk"), n).ms; });
    const Pair c = pair(t, QStringLiteral("walk"), [&](int n) { return worker(t, QStringLiteral("capi-walk"), n).ms; });
    // PostgreSQL's COPY beside its floor: how fast the server can send the rows at all.
    const Pair d = t.sqlite() ? Pair() : pair(t, QStringLiteral("walk"), [&](int n) { return worker(t, QStringLiteral("pq-copy-walk"), n).ms; });
    // One peak for all the lines below: the largest our side reached in any of the pairs.
    const qint64 peak = std::max({a.ours.peakKb, b.ours.peakKb, c.ours.peakKb, d.ours.peakKb});
    // These medians are only printed. The goals are judged on the median of the ratios, so a
    // printed ratio need not equal the quotient of the two printed times.
    const double r1 = median(a.ref), r2 = median(b.ref), r3 = median(c.ref);
    const std::vector<double> q1 = ratios(a), q2 = ratios(b), q3 = ratios(c);
    const QString what = QStringLiteral("open+walk Stock [%1]").arg(t.tag());
    // The note keeps the worker's extra text from its third space-separated field on, so the order
    // of the fields the walk worker reports matters here.
    line(what, ms(median(a.ours.ms)),
         t.sqlite() ? QStringLiteral("sqlite3 \"select * from Stock\" %1").arg(ms(r1)) : QStringLiteral("psql \\copy to /dev/null %1").arg(ms(r1)),
         median(q1), QStringLiteral("<=1.5"), median(q1) <= 1.5, peak,
         spread(q1) + QStringLiteral("; ") + a.ours.extra.section(QLatin1Char(' '), 2) + QStringLiteral("; ") + startNote(t));
    line(what, ms(median(b.ours.ms)), QStringLiteral("bare QSqlQuery loop %1").arg(ms(r2)), median(q2), QStringLiteral("<=1.0"),
         median(q2) <= 1.0, peak, spread(q2));
    // One number serves both the printed goal and the test, so the two can't drift apart.
    const double floorGoal = t.sqlite() ? 2.0 : 1.5;
    line(what, ms(median(c.ours.ms)),
         t.sqlite() ? QStringLiteral("C API floor %1").arg(ms(r3)) : QStringLiteral("libpq single-row floor %1").arg(ms(r3)), median(q3),
         QStringLiteral("<=%1").arg(floorGoal, 0, 'f', 1), median(q3) <= floorGoal, peak,
         spread(q3) + (t.sqlite() ? QStringLiteral("; sqlite3_step, every column") : QStringLiteral("; PQsetSingleRowMode, every value")));
    // The COPY pair is filled only on PostgreSQL; on SQLite it is an empty Pair with nothing to
    // take ratios of. The line goes out through comparison, without a goal.
    if (!t.sqlite()) {
        const std::vector<double> q4 = ratios(d);
        comparison(what, ms(median(d.ours.ms)), QStringLiteral("libpq COPY TO STDOUT %1").arg(ms(median(d.ref))), median(q4),
                   spread(q4) + QStringLiteral("; every value found by its tabs"));
    }
}

// The reference's time as its client reports it.
static QString timerNote(const Target &t)
{
    // Of the figures sqlite3's .timer prints, real is the elapsed time, the one comparable with
    // the worker's clock.
    return t.sqlite() ? QStringLiteral("sqlite3's .timer (real)") : QStringLiteral("psql's \\timing");
}

// The reference's time is the one its client reports for the statement, so the client's own
// start-up stays out of it, as opening the module stays out of the worker's.
void Bench::query(const Target &t)
{
    const ChildSpec cli = t.client(bench::stockQueryLiteralSql(m_o.product, m_o.depot));
    // The same SQL in two forms: this one for the time, the plain one for counting rows, where a
    // timer's output would be counted too.
    const ChildSpec timed = t.timedClient(bench::stockQueryLiteralSql(m_o.product, m_o.depot));
    const Pair p = pair(t, QStringLiteral("query"), [&](int n) { return clientTimer(timed, n); });
    // The reference runs once more here just for its row count. A difference doesn't fail the
    // goal, it only shows in the note: 40 rows against 41 prints "40 rows (reference: 41!)".
    const int rows = extraValue(p.ours.extra, QStringLiteral("rows")), refRows = countLines(cli);
    const double o = median(p.ours.ms), r = median(p.ref);
    const double goal = t.sqlite() ? 1.2 : 1.0;
    const std::vector<double> q = ratios(p);
    line(QStringLiteral("stock-in query [%1]").arg(t.tag()), ms(o), QStringLiteral("%1 same SQL %2").arg(t.clientName(), ms(r)),
         median(q), QStringLiteral("<=%1").arg(goal, 0, 'f', 1), median(q) <= goal, p.ours.peakKb,
         QStringLiteral("%1; %2 rows%3; %4").arg(spread(q)).arg(rows).arg(rows == refRows ? QString() : QStringLiteral(" (reference: %1!)").arg(refRows), timerNote(t)));
}

// Works as query does, once for each report, the short one first, with the worker's count read
// under the name lines.
void Bench::reports(const Target &t)
{
    for (const bool shortStock : {true, false}) {
        const ChildSpec cli = t.client(bench::reportReferenceSql(shortStock));
        const ChildSpec timed = t.timedClient(bench::reportReferenceSql(shortStock));
        // The worker's name and the reference SQL must follow the same flag, or one report would
        // be timed and counted against the other.
        const Pair p = pair(t, shortStock ? QStringLiteral("report-short") : QStringLiteral("report-over"),
                            [&](int n) { return clientTimer(timed, n); });
        const int lines = extraValue(p.ours.extra, QStringLiteral("lines")), refLines = countLines(cli);
        const double o = median(p.ours.ms), r = median(p.ref);
        const double goal = t.sqlite() ? 1.2 : 1.0;
        const std::vector<double> q = ratios(p);
        line(QStringLiteral("%1 report [%2]").arg(shortStock ? QStringLiteral("short-stock") : QStringLiteral("over-stock"), t.tag()),
             ms(o), QStringLiteral("%1 same SQL %2").arg(t.clientName(), ms(r)), median(q), QStringLiteral("<=%1").arg(goal, 0, 'f', 1),
             median(q) <= goal, p.ours.peakKb,
             QStringLiteral("%1; %2 lines%3; %4").arg(spread(q)).arg(lines).arg(lines == refLines ? QString() : QStringLiteral(" (reference: %1!)").arg(refLines), timerNote(t)));
    }
}

} // namespace bench
