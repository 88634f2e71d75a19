// The stock-in list exported to CSV and XLSX, and printed to PDF.
#include "bench.h"

#include <cstdio>

namespace bench {

// The export's own memory: its peak over the resident memory with the list held.
double Bench::exportMb(const Figures &f)
{
    // Both figures are in kilobytes: a peak of 300,000 with 260,000 held by the list gives 40,000,
    // or 39.1 MB.
    return double(extraValue(f.extra, QStringLiteral("export_peak_kb")) - extraValue(f.extra, QStringLiteral("list_kb"))) / 1024.0;
}

// Exports each format at two sizes and prints two lines for it: the time of the large export
// against 30 s, and how much more memory it takes than the small one.
void Bench::exports(const Target &t)
{
    const int runs = std::min(m_o.repeat, 3); // a million rows take a while
    for (const char *suffix : {"csv", "xlsx"}) {
        const QString kind = QLatin1String(suffix);
        // The number after the colon is how many rows are asked for; this smaller export is the
        // base that the memory goal is measured from.
        const Figures small = worker(t, QStringLiteral("export-%1:100000").arg(kind), runs);
        const Figures large = worker(t, QStringLiteral("export-%1:1000000").arg(kind), runs);
        const double o = median(large.ms);
        // The count the worker reports, so the printed lines show what was exported and not merely
        // what was asked for.
        const int rows = extraValue(large.extra, QStringLiteral("rows"));
        const QString upper = kind.toUpper();
        line(QStringLiteral("export %1 rows to %2 [%3]").arg(rows).arg(upper, t.tag()), ms(o), QStringLiteral("limit 30 s"),
             o / 30000.0, QStringLiteral("<=1.0"), o <= 30000.0, large.peakKb,
             QStringLiteral("processor time %1 (last run); 100,000 rows %2; file %3 MB")
                 .arg(ms(extraDouble(large.extra, QStringLiteral("cpu_ms"))), ms(median(small.ms)))
                 .arg(extraDouble(large.extra, QStringLiteral("bytes")) / 1048576.0, 0, 'f', 1));
        const double grown = exportMb(large), base = exportMb(small);
        // The verdict rests on the difference, not on the ratio shown: 45 MB against 20 MB is a
        // ratio of 2.25 but is met, as the limit is 20 + 32 = 52 MB. A base of zero or less prints
        // 0 instead of being divided by.
        line(QStringLiteral("export memory, %1 [%2]").arg(upper, t.tag()), QStringLiteral("+%1 MB at %2 rows").arg(grown, 0, 'f', 1).arg(rows),
             QStringLiteral("+%1 MB at 100,000 rows").arg(base, 0, 'f', 1), base > 0 ? grown / base : 0, QStringLiteral("<=+32 MB"),
             grown <= base + 32, large.peakKb,
             QStringLiteral("peak RSS %1 MB at 100,000 rows, %2 MB at %3 (the list held included)")
                 .arg(double(extraValue(small.extra, QStringLiteral("export_peak_kb"))) / 1024.0, 0, 'f', 0)
                 .arg(double(extraValue(large.extra, QStringLiteral("export_peak_kb"))) / 1024.0, 0, 'f', 0)
                 .arg(rows));
    }
}

void Bench::printing(const Target &t)
{
    // Uses the full repeat count, without the cap of 3 that the exports have, as 10,000 rows are
    // far fewer.
    const Figures f = worker(t, QStringLiteral("print-pdf:10000"), m_o.repeat);
    const double o = median(f.ms);
    // The verdict uses the median of the runs, while processor time, pages and size come from the
    // single run kept in f.extra.
    line(QStringLiteral("print %1 rows to PDF [%2]").arg(extraValue(f.extra, QStringLiteral("rows"))).arg(t.tag()), ms(o),
         QStringLiteral("limit 10 s"), o / 10000.0, QStringLiteral("<=1.0"), o <= 10000.0, f.peakKb,
         QStringLiteral("processor time %1 (last run); %2 pages, %3 MB")
             .arg(ms(extraDouble(f.extra, QStringLiteral("cpu_ms"))))
             .arg(extraValue(f.extra, QStringLiteral("pages")))
             .arg(extraDouble(f.extra, QStringLiteral("bytes")) / 1048576.0, 0, 'f', 1));
}

} // namespace bench
