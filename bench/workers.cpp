#include "workers.h"

#include "datasource.h"
#include "recordcolumns.h"
#include "c_stock.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "gridprint.h"
#include "movementlist.h"
#include "operationlogwindow.h"
#include "tablesource.h"
#include "child.h"
#include "dataerror.h"
#include "inventorycheck.h"
#include "stock.h"
#include "stockcard.h"
#include "datam.h"
#include "databasefile.h"
#include "dbgrid.h"
#include "recordquery.h"
#include "recordqueries.h"
#include "stockreport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include <time.h>

namespace bench {

QString stockTableSql()
{
    QStringList cols;
    for (const vm::ColumnDef &c : vm::schema::table(QStringLiteral("Stock"))->columns)
        cols << c.name;
    return QStringLiteral("SELECT %1 FROM Stock ORDER BY StockID").arg(cols.join(QStringLiteral(", ")));
}

QString reportReferenceSql(bool shortStock)
{
    // The lines the report lists, in its order: the report's own query, only
    // the products whose total over all warehouses lies beyond the mark (a
    // missing mark counts as 0).
    const stock::StockMark which = shortStock ? stock::StockMark::Low : stock::StockMark::High;
    const QString mark = QStringLiteral("coalesce(r.%1, 0)").arg(stock::markColumn(which));
    return QStringLiteral("select * from (%1) r where %2 order by r.ProductID")
        .arg(stock::productTotalsSql(which),
             shortStock ? mark + QStringLiteral(" > r.SumQuantity") : QStringLiteral("r.SumQuantity > ") + mark);
}

// The stock-in query window's product and warehouse boxes.
static QList<stock::RecordCondition> stockQueryConditions(const QString &product, const QString &depot)
{
    return {stock::containsText(QStringLiteral("ProductName"), QStringLiteral("NO"), product),
            stock::containsText(QStringLiteral("DepotName"), QStringLiteral("LNAME"), depot)};
}

static QString literal(const QString &s)
{
    QString t = s;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString stockQueryLiteralSql(const QString &product, const QString &depot)
{
    // The lines the query window sends (see Tcfrm_stockquery), patterns as literals.
    const QList<stock::RecordCondition> conditions = stockQueryConditions(product, depot);
    QStringList lines = stock::recordsSql(QStringLiteral("Stock"), conditions);
    for (const stock::RecordCondition &c : conditions)
        for (QString &l : lines)
            l.replace(QLatin1Char(':') + c.param + QLatin1Char(')'), literal(c.value.toString()) + QLatin1Char(')'));
    return lines.join(QLatin1Char('\n'));
}

QString postPairsSql()
{
    return QStringLiteral("SELECT ProductID, DepotID, ProductName, Spec, Unit, DepotName FROM Storage "
                          "WHERE Quantity >= 100 ORDER BY StorageID LIMIT :n");
}

namespace {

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

void report(double ms, const QString &extra = QString())
{
    std::printf("ms=%.3f peak_kb=%lld %s\n", ms, static_cast<long long>(ownPeakRssKb()), qPrintable(extra));
    std::fflush(stdout);
}

std::unique_ptr<vm::Tdm> openModule()
{
    auto m = std::make_unique<vm::Tdm>(vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath()));
    vm::dm = m.get();
    return m;
}

int walk()
{
    auto module = openModule();
    vm::Dataset *ds = vm::dm->ADO_stock;
    Clock c;
    ds->Open();
    const double opened = c.ms();
    qint64 values = 0;
    const int n = ds->FieldCount();
    for (ds->First(); !ds->Eof(); ds->Next())
        for (int i = 0; i < n; ++i)
            values += ds->FieldByIndex(i).Value().isNull() ? 0 : 1;
    const double ms = c.ms();
    report(ms, QStringLiteral("open_ms=%1 rows=%2 values=%3 store_kb=%4").arg(opened, 0, 'f', 1).arg(ds->RecordCount()).arg(values).arg(ds->memoryBytes() / 1024));
    return 0;
}

int qsqlWalk()
{
    vm::Database db;
    db.open(vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath()));
    Clock c;
    QSqlQuery q(db.handle());
    q.setForwardOnly(true);
    if (!q.exec(stockTableSql()))
        throw vm::DataError(vm::Database::errorText(q.lastError()));
    const int n = q.record().count();
    qint64 rows = 0, values = 0;
    while (q.next()) {
        ++rows;
        for (int i = 0; i < n; ++i)
            values += q.value(i).isNull() ? 0 : 1;
    }
    const double ms = c.ms();
    report(ms, QStringLiteral("rows=%1 values=%2").arg(rows).arg(values));
    return 0;
}

// The floor of the walk: the database's own C library stepping through the
// same rows and touching every value, from connected to done.
int capiWalk()
{
    const vm::ConnectionSetting s = vm::ConnectionSetting::load(vm::ConnectionSetting::defaultPath());
    const QByteArray sql = stockTableSql().toUtf8();
    qint64 rows = 0, values = 0, sink = 0;
    if (s.provider == vm::Dialect::SQLite) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(s.dataSource.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw vm::DataError(QString::fromUtf8(sqlite3_errmsg(db)));
        Clock c;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw vm::DataError(QString::fromUtf8(sqlite3_errmsg(db)));
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(st, i);
                    break;
                case SQLITE_FLOAT:
                    sink += qint64(sqlite3_column_double(st, i));
                    break;
                case SQLITE_NULL:
                    continue;
                default:
                    sink += *sqlite3_column_text(st, i) + sqlite3_column_bytes(st, i);
                    break;
                }
                ++values;
            }
        }
        sqlite3_finalize(st);
        const double ms = c.ms();
        sqlite3_close(db);
        report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
        return 0;
    }
    QStringList info;
    if (!s.dataSource.isEmpty())
        info << QStringLiteral("host=") + s.dataSource;
    if (s.port)
        info << QStringLiteral("port=%1").arg(s.port);
    if (!s.userId.isEmpty())
        info << QStringLiteral("user=") + s.userId;
    info << QStringLiteral("dbname=") + s.initialCatalog;
    PGconn *conn = PQconnectdb(info.join(QLatin1Char(' ')).toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw vm::DataError(QString::fromUtf8(PQerrorMessage(conn)));
    Clock c;
    PGresult *res = PQexec(conn, sql.constData());
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        throw vm::DataError(QString::fromUtf8(PQresultErrorMessage(res)));
    const int n = PQnfields(res);
    rows = PQntuples(res);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(res, r, i))
                continue;
            sink += *PQgetvalue(res, r, i) + PQgetlength(res, r, i);
            ++values;
        }
    PQclear(res);
    const double ms = c.ms();
    PQfinish(conn);
    report(ms, QStringLiteral("rows=%1 values=%2 sink=%3").arg(rows).arg(values).arg(sink));
    return 0;
}

int query(const WorkerOptions &o)
{
    auto module = openModule();
    QComboBox product, depot;
    product.setEditable(true);
    depot.setEditable(true);
    product.setEditText(o.productFilter);
    depot.setEditText(o.depotFilter);
    Clock c;
    stock::openRecords(vm::dm->ADOQ_cx, QStringLiteral("Stock"),
                       reports::boxConditions({{&product, QStringLiteral("ProductName"), QStringLiteral("NO")},
                                               {&depot, QStringLiteral("DepotName"), QStringLiteral("LNAME")}}));
    const double ms = c.ms();
    report(ms, QStringLiteral("rows=%1").arg(vm::dm->ADOQ_cx->RecordCount()));
    return 0;
}

int stockReport(bool shortStock)
{
    auto module = openModule();
    QListWidget key, name, spec, unit, mark, total;
    Clock c;
    reports::buildStockReport(shortStock ? reports::StockMark::Low : reports::StockMark::High,
                              {&key, &name, &spec, &unit, &mark, &total});
    const double ms = c.ms();
    report(ms, QStringLiteral("lines=%1").arg(key.count()));
    return 0;
}

// A sale as the sale editor confirms it: the stock check under the lock, the
// record written, the inventory changed, one transaction; the list's dataset
// takes the new row after the commit.
// asStarted: as right after the program's start with the settings as
// shipped (the whole-file check running, after the day's backup, and the live
// lists' feed), each sale timed on its own: the first against the later ones.
int post(const WorkerOptions &o, bool asStarted = false)
{
    auto module = openModule();
    vm::Database &db = vm::dm->ADOConnection1;
    if (asStarted) {
        // VELMORA_BENCH_FIRST_POST=no-check,no-live leaves out the whole-file
        // check (and the day's backup before it) or the live lists' feed, to
        // tell apart what the first sale waits for.
        const QStringList without = qEnvironmentVariable("VELMORA_BENCH_FIRST_POST").split(QLatin1Char(','));
        const vm::ConnectionSetting &s = db.setting();
        if (!without.contains(QLatin1String("no-check")))
            db.startFileCheck(vm::dailyBackupStep(s));
        if (s.liveLists && !without.contains(QLatin1String("no-live")) && !vm::dm->startLiveLists())
            throw vm::DataError(vm::dm->liveError());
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
        report(first, QStringLiteral("later_ms=%1 ratio=%2 posts=%3").arg(mid, 0, 'f', 3).arg(first / mid, 0, 'f', 3).arg(pairs.size()));
        return 0;
    }
    report(ms, QStringLiteral("posts=%1").arg(pairs.size()));
    return 0;
}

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
    // A timer that should fire every 5 ms, from before the window is created:
    // how late it comes is how long the interface could not answer, the
    // window's construction and first paint included.
    double lastTick = c.ms(), longest = 0, beforePaint = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = c.ms();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    tick.start();
    QWidget *w = make();
    vm::Dataset *ds = rowsOf(w);
    w->show();
    while (!seen.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double shown = c.ms();
    beforePaint = std::max(longest, shown - lastTick);
    const int firstRows = ds->RecordCount();
    while (ds->Fetching())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double loaded = c.ms();
    tick.stop();
    QCoreApplication::processEvents();
    report(shown, QStringLiteral("loaded_ms=%1 longest_freeze_ms=%2 freeze_to_paint_ms=%3 first_rows=%4 rows=%5 store_kb=%6")
                      .arg(loaded, 0, 'f', 1)
                      .arg(longest, 0, 'f', 1)
                      .arg(beforePaint, 0, 'f', 1)
                      .arg(firstRows)
                      .arg(ds->RecordCount())
                      .arg(ds->memoryBytes() / 1024));
    w->close();
    return 0;
}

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
    double lastTick = c.ms(), longest = 0, postedMs = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = c.ms();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    tick.start();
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
    tick.stop();
    if (!failure.isEmpty())
        throw vm::DataError(failure);
    report(c.ms(), QStringLiteral("longest_freeze_ms=%1 refreshes=%2 arrived=%3 posted_ms=%4 rows=%5")
                       .arg(longest, 0, 'f', 1)
                       .arg(refreshes)
                       .arg(ds->RecordCount() - before)
                       .arg(postedMs, 0, 'f', 0)
                       .arg(ds->RecordCount()));
    w->close();
    return 0;
}

} // namespace

// Stock cards of products spread over the keys, each for all warehouses and
// for the warehouse of its first inventory row; ms= the slowest card.
int stockCards()
{
    auto module = openModule();
    vm::Database &db = vm::dm->ADOConnection1;
    std::vector<std::pair<QString, QString>> picks;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, MIN(DepotID) FROM Storage GROUP BY ProductID ORDER BY ProductID"));
        std::vector<std::pair<QString, QString>> all;
        while (q.next())
            all.emplace_back(q.value(0).toString(), q.value(1).toString());
        const size_t step = std::max<size_t>(1, all.size() / 20);
        for (size_t i = 0; i < all.size(); i += step)
            picks.push_back(all[i]);
    }
    std::vector<double> times;
    size_t lines = 0;
    for (const auto &[product, depot] : picks) {
        for (const QString &d : {QString(), depot}) {
            Clock c;
            const stock::Card card = stock::stockCard(db, {product, d, QDate(), QDate()});
            times.push_back(c.ms());
            lines += card.lines.size();
        }
    }
    std::sort(times.begin(), times.end());
    report(times.empty() ? 0 : times.back(),
           QStringLiteral("cards=%1 median_ms=%2 lines=%3").arg(times.size()).arg(times.empty() ? 0 : times[times.size() / 2], 0, 'f', 2).arg(lines));
    return 0;
}

int inventoryCheck()
{
    auto module = openModule();
    Clock c;
    const stock::InventoryCheck check = stock::checkInventory(vm::dm->ADOConnection1);
    report(c.ms(), QStringLiteral("differences=%1 orphans=%2").arg(check.differences.size()).arg(check.orphans.size()));
    return 0;
}

namespace {

// The first rows of a table, for exports of a given size from one list.
class FirstRows : public ui::TableSource {
public:
    FirstRows(const ui::TableSource &all, int rows) : m_all(all), m_rows(std::min(rows, all.rowCount())) {}
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_all.columnCount(); }
    QString header(int column) const override { return m_all.header(column); }
    vm::FieldKind kind(int column) const override { return m_all.kind(column); }
    QVariant value(int row, int column) const override { return m_all.value(row, column); }
    QString text(int row, int column) const override { return m_all.text(row, column); }

private:
    const ui::TableSource &m_all;
    int m_rows;
};

// The stock-in list as its window shows it, every row held, in a grid
// sorted by amount (the order a header click gives); `work` gets the grid's
// rows as 导出… and 打印… read them.
template <typename Work>
int onStockList(Work work)
{
    auto module = openModule();
    vm::Dataset *ds = vm::dm->ADO_stock;
    ds->Open();
    ui::DataSource source(ds, nullptr);
    ui::DBGrid grid;
    grid.setColumns(ui::stockColumns());
    grid.setDataSource(&source);
    grid.sortByColumn(11, Qt::DescendingOrder);
    const ui::DatasetTable all(*grid.datasetModel());
    return work(all);
}

// Exports the first `rows` rows of the list to CSV or XLSX: ms= the export
// alone. The peak resident memory is reset just before it (clear_refs), so
// that export_peak_kb - list_kb is what the export itself took.
int exportList(bool xlsx, int rows)
{
    return onStockList([&](const ui::TableSource &all) {
        const FirstRows table(all, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(xlsx ? QStringLiteral("list.xlsx") : QStringLiteral("list.csv"));
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const qint64 held = ownRssKb();
        Clock c;
        const ui::ExportOutcome out = xlsx ? ui::exportXlsx(table, path) : ui::exportCsv(table, path);
        const double ms = c.ms();
        const double cpu = c.cpuMs();
        if (out.status != ui::ExportOutcome::Written)
            throw vm::DataError(QStringLiteral("export failed: ") + out.error);
        report(ms, QStringLiteral("cpu_ms=%1 rows=%2 bytes=%3 list_kb=%4 export_peak_kb=%5")
                       .arg(cpu, 0, 'f', 0)
                       .arg(table.rowCount())
                       .arg(QFileInfo(path).size())
                       .arg(held)
                       .arg(ownPeakRssKb()));
        return 0;
    });
}

// Prints the first `rows` rows of the list to a PDF as 打印… does: ms= the
// layout and every page.
int printList(int rows)
{
    return onStockList([&](const ui::TableSource &all) {
        const FirstRows table(all, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        Clock c;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        const ui::GridPrinter gp(table, {QStringLiteral("商品入库"), QString(), QStringLiteral("bench"), QDateTime::currentDateTime()});
        gp.chooseOrientation(&printer);
        const int pages = gp.pageCount(&printer);
        if (!gp.print(&printer))
            throw vm::DataError(QStringLiteral("printing failed"));
        const double ms = c.ms();
        report(ms, QStringLiteral("cpu_ms=%1 rows=%2 pages=%3 bytes=%4")
                       .arg(c.cpuMs(), 0, 'f', 0)
                       .arg(table.rowCount())
                       .arg(pages)
                       .arg(QFileInfo(path).size()));
        return 0;
    });
}

} // namespace

int runWorker(int argc, char **argv, const QString &name, const WorkerOptions &o)
{
    // The off-screen platform's remark about size hints is no news here.
    static QtMessageHandler previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &c, const QString &m) {
        if (!m.contains(QLatin1String("propagateSizeHints")))
            previous(t, c, m);
    });
    QApplication app(argc, argv);
    try {
        if (name == QLatin1String("walk"))
            return walk();
        if (name == QLatin1String("qsql-walk"))
            return qsqlWalk();
        if (name == QLatin1String("capi-walk"))
            return capiWalk();
        if (name == QLatin1String("query"))
            return query(o);
        if (name == QLatin1String("report-short"))
            return stockReport(true);
        if (name == QLatin1String("report-over"))
            return stockReport(false);
        if (name == QLatin1String("post"))
            return post(o);
        if (name == QLatin1String("first-post"))
            return post(o, true);
        if (name == QLatin1String("stock-window"))
            return stockWindow();
        if (name == QLatin1String("log-window"))
            return logWindow();
        if (name == QLatin1String("live-burst"))
            return liveBurst();
        if (name == QLatin1String("stock-card"))
            return stockCards();
        if (name == QLatin1String("inventory-check"))
            return inventoryCheck();
        // export-csv:ROWS, export-xlsx:ROWS, print-pdf:ROWS
        const int rows = name.section(QLatin1Char(':'), 1).toInt();
        if (name.startsWith(QLatin1String("export-csv:")))
            return exportList(false, rows);
        if (name.startsWith(QLatin1String("export-xlsx:")))
            return exportList(true, rows);
        if (name.startsWith(QLatin1String("print-pdf:")))
            return printList(rows);
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "worker %s: %s\n", qPrintable(name), qPrintable(e.text()));
        return 1;
    }
    std::fprintf(stderr, "unknown worker %s\n", qPrintable(name));
    return 2;
}

} // namespace bench
