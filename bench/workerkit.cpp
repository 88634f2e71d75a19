#include "workerkit.h"

#include "child.h"
#include "datam.h"
#include "startup.h"

#include <cstdio>

namespace bench {

void report(double ms, const QString &extra)
{
    std::printf("ms=%.3f peak_kb=%lld %s\n", ms, static_cast<long long>(ownPeakRssKb()), qPrintable(extra));
    std::fflush(stdout);
}

void quietSizeHintRemarks()
{
    static QtMessageHandler previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &c, const QString &m) {
        if (!m.contains(QLatin1String("propagateSizeHints")))
            previous(t, c, m);
    });
}

std::unique_ptr<vm::Tdm> openModule()
{
    // The heap as the program prepares it at its start: our workers measure
    // the program, with its malloc settings.
    PrepareHeap();
    auto m = std::make_unique<vm::Tdm>(vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath()));
    vm::dm = m.get();
    return m;
}

} // namespace bench
