#include "workerkit.h"

#include "c_stock.h"
#include "datam.h"
#include "dataerror.h"
#include "datasource.h"
#include "dbgrid.h"
#include "operationlogwindow.h"
#include "stock.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <thread>

namespace bench {

namespace {

// The longest the event loop waited, the interface's longest freeze: a timer
// that should fire every 5 ms, and how late it comes is how long the interface
// could not answer.
class FreezeWatch {
public:
    explicit FreezeWatch(const Clock &clock) : m_clock(clock), m_last(clock.ms())
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const double now = m_clock.ms();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    double longest() const { return m_longest; }
    // The longest so far, the wait still going on at `now` included.
    double longestUntil(double now) const { return std::max(m_longest, now - m_last); }

private:
    const Clock &m_clock;
    QTimer m_tick;
    double m_last;
    double m_longest = 0;
};

// A list window (its objectName; what makes it; the dataset of its rows)
// opened at full size: time until it is painted with its first rows, time until every row is held, the longest the event
// loop waited meanwhile (the interface's longest freeze), and the peak memory
// with every row held.
int listWindow(const QString &name, const std::function<QWidget *()> &make, const std::function<vm::Dataset *(QWidget *)> &rowsOf)
{
    struct PaintSeen : QObject {
        QString name;
        bool painted = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window()->objectName() == name)
                painted = true;
            return false;
        }
    } seen;
    seen.name = name;
    {
        // A list window is never the program's first: the login and main
        // windows have loaded the font database and the Chinese font by
        // then, which in a fresh process would count as the list's freeze.
        // Their glyphs are not the list's: those still count.
        QLabel before(QStringLiteral("库存管理系统"));
        before.show();
        before.repaint();
    }
    qApp->installEventFilter(&seen);
    Clock c;
    // Watched from before the window is created: its construction and first
    // paint count.
    FreezeWatch freeze(c);
    QWidget *w = make();
    vm::Dataset *ds = rowsOf(w);
    w->show();
    while (!seen.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double shown = c.ms();
    const double beforePaint = freeze.longestUntil(shown);
    const int firstRows = ds->RecordCount();
    while (ds->Fetching())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double loaded = c.ms();
    freeze.stop();
    QCoreApplication::processEvents();
    report(shown, QStringLiteral("loaded_ms=%1 longest_freeze_ms=%2 freeze_to_paint_ms=%3 first_rows=%4 rows=%5 store_kb=%6")
                      .arg(loaded, 0, 'f', 1)
                      .arg(freeze.longest(), 0, 'f', 1)
                      .arg(beforePaint, 0, 'f', 1)
                      .arg(firstRows)
                      .arg(ds->RecordCount())
                      .arg(ds->memoryBytes() / 1024));
    w->close();
    return 0;
}

} // namespace

int stockWindow()
{
    auto module = openModule();
    return listWindow(
        QStringLiteral("cfrm_stock"), [] { return new Tcfrm_stock(nullptr); }, [](QWidget *) { return vm::dm->ADO_stock; });
}

// The operation log's window, as an administrator opens it: every line.
int logWindow()
{
    auto module = openModule();
    return listWindow(
        QStringLiteral("OperationLogWindow"), [] { return new reports::OperationLogWindow(nullptr); },
        [](QWidget *w) { return w->findChild<vm::Dataset *>(); });
}

// Another copy posts a burst of 1,000 receipts while this one shows the
// stock-in list with every row held: the longest the event loop waited until
// the last receipt was shown, and how many refreshes brought them.
int liveBurst()
{
    auto module = openModule();
    if (!vm::dm->startLiveLists())
        throw vm::DataError(vm::dm->liveError());
    ui::DBGrid::setLiveLists(true);
    vm::Dataset *ds = vm::dm->ADO_stock;
    auto *w = new Tcfrm_stock(nullptr);
    w->show();
    while (ds->Fetching() || !w->isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int before = ds->RecordCount();
    int refreshes = 0;
    QObject::connect(ds, &vm::Dataset::refreshStarting, [&] { ++refreshes; });
    const vm::ConnectionSetting setting = vm::dm->ADOConnection1.setting();
    const int burst = 1000;
    QString failure;
    Clock c;
    double postedMs = 0;
    FreezeWatch freeze(c);
    std::thread other([&] {
        try {
            vm::Database db;
            db.open(setting);
            const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
            for (int i = 0; i < burst; ++i) {
                const stock::Outcome o = stock::post(db, {stock::Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 1, {}}, [&] {
                    QSqlQuery q = db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, "
                                                         "Quantity, UnitPrice, Payment, StockDate) VALUES (1, 'bench', 1, 'bench', 1, 'bench', 1, 2, 2, ?) "
                                                         "RETURNING StockID"),
                                          {{QString(), pg ? QVariant(QDate(2026, 1, 5)) : QVariant(QStringLiteral("2026-01-05"))}});
                    return q.next() ? q.value(0).toString() : QString();
                });
                if (!o.saved())
                    throw vm::DataError(QStringLiteral("receipt %1 not saved: %2").arg(i).arg(o.reason));
            }
        } catch (const vm::DataError &e) {
            failure = e.text();
        }
        postedMs = c.ms();
    });
    while (ds->RecordCount() < before + burst && c.ms() < 120000 && failure.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    other.join();
    freeze.stop();
    if (!failure.isEmpty())
        throw vm::DataError(failure);
    report(c.ms(), QStringLiteral("longest_freeze_ms=%1 refreshes=%2 arrived=%3 posted_ms=%4 rows=%5")
                       .arg(freeze.longest(), 0, 'f', 1)
                       .arg(refreshes)
                       .arg(ds->RecordCount() - before)
                       .arg(postedMs, 0, 'f', 0)
                       .arg(ds->RecordCount()));
    w->close();
    return 0;
}

} // namespace bench
