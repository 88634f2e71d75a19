// Start-up to the login window painted, against a minimal Qt window.
#include "bench.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace bench {

// Runs three programs: the start-up probe, the blank minimal window and the same window with
// --text. The time taken from each is that of its first output line. The goal is set against the
// text window.
void Bench::startup(const Target &t)
{
    const QString dir = QCoreApplication::applicationDirPath();
    ChildSpec ours, ref;
    ours.argv = {QDir(dir).filePath(QStringLiteral("velmora-startup-probe"))};
    ours.env.insert(QStringLiteral("VELMORA_CONFIG"), t.config());
    ref.argv = {QDir(dir).filePath(QStringLiteral("velmora-minimal-window"))};
    for (ChildSpec *c : {&ours, &ref}) {
        // With no display in the environment both sides draw offscreen, so they are still compared
        // on the same platform.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            c->env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Copied after the loop above, so that it carries the platform choice too.
    ChildSpec text = ref;
    text.argv << QStringLiteral("--text");
    std::vector<double> o, r, x;
    qint64 peak = 0;
    // One run of each ahead of the counted ones, its result dropped, so that the first round
    // doesn't pay alone for reading programs and libraries from disk.
    timed(ours, 1, true);
    timed(ref, 1, true);
    timed(text, 1, true);
    for (int i = 0; i < m_o.repeat; ++i) {
        const ChildRun a = bench::runChild(ours);
        const ChildRun b = bench::runChild(ref);
        const ChildRun c = bench::runChild(text);
        // A negative time means no first line came. One failure ends the case, so the three
        // vectors stay equally long, as the pairing below needs.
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
    // For a database shop.db the pattern is shop.daily-*.part-*, looked for only in the database's
    // own directory.
    for (const QString &part : db.dir().entryList({db.completeBaseName() + QStringLiteral(".daily-*.part-*")}, QDir::Files))
        QFile::remove(db.dir().filePath(part));
    const double mo = median(o), mr = median(r), mx = median(x);
    // Each start against the reference run next to it.
    std::vector<double> pairs;
    // With ours at 300, 600, 310 and the text window at 250, 500, 200 the ratios are 1.2, 1.2,
    // 1.55, median 1.2: the slow second round slowed both sides and cancels out.
    for (size_t i = 0; i < o.size(); ++i)
        pairs.push_back(o[i] / x[i]);
    const double ratio = median(pairs);
    // Reads "display" when the loop above set no platform.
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

} // namespace bench
