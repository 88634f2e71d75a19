#pragma once
// What the workers share: the clock, the line each prints, the program's
// data module, and the cases they run (one process per measured run).
#include "workers.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <time.h>

namespace vm {
class Tdm;
}

namespace bench {

class Clock {
public:
    Clock() : m_cpu0(cpuNow()) { m_t.start(); }
    double ms() const { return double(m_t.nsecsElapsed()) / 1e6; }
    // The processor time this process used meanwhile: on a shared machine
    // the wall time also counts the waits for a free core.
    double cpuMs() const { return cpuNow() - m_cpu0; }

private:
    static double cpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    QElapsedTimer m_t;
    double m_cpu0;
};

// Prints ms= and this process's peak memory, then the case's own values.
void report(double ms, const QString &extra = QString());
// Drops the off-screen platform's remark about size hints, no news in a
// worker; before the application object.
void quietSizeHintRemarks();
// The program's data module on the connection setting of VELMORA_CONFIG.
std::unique_ptr<vm::Tdm> openModule();

// The cases (runWorker picks one by name).
int walk();
int qsqlWalk();
int capiWalk();
int pqCopyWalk();
int query(const WorkerOptions &o);
int stockReport(bool shortStock);
int post(const WorkerOptions &o, bool asStarted = false);
int stockWindow();
int logWindow();
int liveBurst();
int stockCards();
int inventoryCheck();
int exportList(bool xlsx, int rows);
int printList(int rows);

} // namespace bench
