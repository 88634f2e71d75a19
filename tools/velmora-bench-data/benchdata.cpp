/*
 * Fills an empty database with generated trade data. fill() checks that the tables are empty,
 * generate() builds all rows in memory from a seed, and tablesOf() describes them as tables with
 * one row function each, through which writeSqlite() or writePostgres() pulls the rows. Stock on
 * hand is tracked while receipts and sales are generated, so the inventory rows agree with the
 * records. The row functions refer to the generated data without copying it, so it must stay alive
 * until loading ends. The operation log's triggers are taken off before the load and installed
 * again after it.
 */
#include "benchdata.h"

#include "database.h"
#include "dataerror.h"
#include "operationlog.h"

#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <functional>
#include <vector>

namespace benchdata {
namespace {

// splitmix64: small, fast and the same everywhere (the standard library's
// distributions are not).
class Rng {
public:
    explicit Rng(quint64 seed) : m_s(seed) {}
    quint64 next()
    {
        // The state only steps by a fixed odd constant, wrapping at 64 bits, and the lines below
        // scramble a copy of it. Any seed works, zero included.
        quint64 z = (m_s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Takes the remainder, whose slight bias toward low results is negligible for ranges far below
    // 64 bits. For n of 1 or less it returns 0 and draws nothing, so the sequence does not
    // advance.
    int below(int n) { return n <= 1 ? 0 : int(next() % quint64(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); } // inclusive

private:
    quint64 m_s;
};

// The list must not be empty: below(0) returns 0, which would index past its end.
QString pick(Rng &r, const std::vector<const char *> &words) { return QString::fromUtf8(words[size_t(r.below(int(words.size())))]); }

const std::vector<const char *> kCities = {"北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉",
                                           "西安", "天津", "重庆", "苏州", "长沙", "郑州", "青岛", "厦门"};
// Parallel to kCities: makeParty() uses one index for both, so 杭州 at index 4 gets 华东. A city added
// to one list needs its region at the same place in the other.
const std::vector<const char *> kRegions = {"华北", "华东", "华南", "华南", "华东", "华东", "西南", "华中",
                                            "西北", "华北", "西南", "华东", "华中", "华中", "华东", "华南"};
const std::vector<const char *> kTrades = {"电子", "文具", "粮油", "五金", "日化", "服装", "食品", "建材", "家电", "纺织"};
const std::vector<const char *> kShops = {"便利店", "超市", "商行", "百货", "书店", "专卖店", "批发部", "贸易商店"};
const std::vector<const char *> kSurnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭"};
const std::vector<const char *> kGiven = {"伟", "芳", "娜", "敏", "静", "强", "磊", "军", "洋", "勇", "艳", "杰", "涛", "明", "超", "秀英"};
const std::vector<const char *> kRoads = {"人民路", "解放路", "中山路", "建设路", "和平路", "新华路", "长江路", "黄河路"};
const std::vector<const char *> kItems = {"圆珠笔", "复印纸", "大米", "花生油", "数据线", "笔记本", "订书机", "文件夹", "洗衣粉", "牙膏",
                                          "毛巾", "矿泉水", "饼干", "方便面", "电池", "灯泡", "插线板", "鼠标", "键盘", "耳机"};
const std::vector<const char *> kSpecs = {"0.5mm 蓝色", "A4 70g", "5kg", "5L", "1m Type-C", "500ml", "12支装", "大号", "小号", "标准装"};
const std::vector<const char *> kUnits = {"支", "包", "袋", "桶", "根", "个", "箱", "台", "件", "盒"};

struct Party {
    QString name, city, region, man, tel, address, zip, fax, homepage;
};
struct Product {
    QString name, spec, unit;
    double min = 0, max = 0;
    // Price in hundredths, so that percentages are applied in integers and only tablesOf() turns
    // the result into a decimal.
    int baseCents = 0;
};
struct Depot {
    QString name, address, manager;
};
// One stock-in or sale record; indexes are 0-based into the tables above.
struct Movement {
    // party indexes the providers for a receipt and the customers for a sale. cents is the price
    // of one unit, and day counts from 1 January 2019 as day 0.
    int party, depot, product, quantity, cents, day;
};

Party makeParty(Rng &r, int i, bool supplier)
{
    Party p;
    const int c = r.below(int(kCities.size()));
    p.city = QString::fromUtf8(kCities[size_t(c)]);
    p.region = QString::fromUtf8(kRegions[size_t(c)]);
    // The zero-padded counter keeps names distinct within their table even when city and trade
    // repeat: i = 0 gives 0001.
    p.name = supplier ? p.city + pick(r, kTrades) + QStringLiteral("器材供应公司%1").arg(i + 1, 4, 10, QLatin1Char('0'))
                      : p.city + pick(r, kShops) + QStringLiteral("%1号").arg(i + 1, 4, 10, QLatin1Char('0'));
    p.man = pick(r, kSurnames) + pick(r, kGiven);
    p.tel = QStringLiteral("0%1-%2").arg(r.between(10, 999)).arg(r.between(20000000, 89999999));
    p.address = p.city + QStringLiteral("市") + pick(r, kRoads) + QStringLiteral("%1号").arg(r.between(1, 999));
    p.zip = QStringLiteral("%1").arg(r.between(100000, 859999));
    // About one party in three has no fax; tablesOf() turns the empty text into NULL.
    p.fax = r.below(3) == 0 ? QString() : p.tel;
    // The supplier test comes first, so customers have no homepage and draw no number for it.
    p.homepage = supplier && r.below(2) == 0 ? QStringLiteral("www.supplier%1.example").arg(i + 1) : QString();
    return p;
}

struct Data {
    std::vector<Party> providers, customers;
    std::vector<Product> products;
    std::vector<Depot> depots;
    std::vector<Movement> stock, sell;
    std::vector<qint64> onHand; // per pair product * depots + depot
};

// Refuses scales that cannot be met before building anything: the records pick their party,
// product and warehouse by index, so each of those tables needs a row, and sales without a receipt
// would have nothing to draw on.
Data generate(const Scale &s, quint64 seed)
{
    if (s.products < 1 || s.depots < 1 || s.providers < 1 || s.customers < 1 || s.stockRecords < 0 || s.sellRecords < 0)
        throw vm::DataError(QStringLiteral("bench data: every table needs at least one row"));
    if (s.sellRecords > 0 && s.stockRecords == 0)
        throw vm::DataError(QStringLiteral("bench data: sales need stock-in records to cover them"));
    Rng r(seed);
    Data d;
    for (int i = 0; i < s.providers; ++i)
        d.providers.push_back(makeParty(r, i, true));
    for (int i = 0; i < s.customers; ++i)
        d.customers.push_back(makeParty(r, i, false));
    for (int i = 0; i < s.products; ++i) {
        Product p;
        p.name = pick(r, kItems) + QStringLiteral(" %1-%2").arg(QChar(u'A' + r.below(26))).arg(r.between(100, 999));
        p.spec = pick(r, kSpecs);
        p.unit = pick(r, kUnits);
        // Marks around what a product holds over all warehouses at the default
        // scale, so that both reports list some products and not others.
        p.min = 100.0 * r.between(0, 160);
        // min lies between 0 and 16000 and max is 4000 to 20000 above it, so the two never meet.
        p.max = p.min + 100.0 * r.between(40, 200);
        p.baseCents = r.between(100, 50000);
        d.products.push_back(p);
    }
    for (int i = 0; i < s.depots; ++i)
        d.depots.push_back({QStringLiteral("第%1号仓库").arg(i + 1, 2, 10, QLatin1Char('0')),
                            pick(r, kCities) + QStringLiteral("物流园 %1 栋").arg(r.between(1, 30)),
                            pick(r, kSurnames) + pick(r, kGiven)});

    // Time runs from the first to the last day; receipts and sales are
    // interleaved in that order, each sale drawing on a pair that a receipt
    // before it has stocked and taking no more than that pair holds then.
    const int days = int(QDate(2019, 1, 1).daysTo(QDate(2025, 12, 31)));
    const size_t pairs = size_t(s.products) * size_t(s.depots);
    d.onHand.assign(pairs, 0);
    d.stock.reserve(size_t(s.stockRecords));
    d.sell.reserve(size_t(s.sellRecords));
    // With 3 warehouses, product 2 in warehouse 1 is slot 2 * 3 + 1 = 7; tablesOf() undoes this by
    // division and remainder.
    auto pairOf = [&](const Movement &m) { return size_t(m.product) * size_t(s.depots) + size_t(m.depot); };
    auto addStock = [&] {
        const qint64 i = qint64(d.stock.size());
        Movement m;
        m.party = r.below(s.providers);
        m.depot = r.below(s.depots);
        m.product = r.below(s.products);
        m.quantity = r.between(1, 100);
        // Purchase price within ten percent of the product's base, rounded down: 12345 at 107
        // percent gives 13209.
        m.cents = d.products[size_t(m.product)].baseCents * r.between(90, 110) / 100;
        // Spreads the receipts evenly over the 2556 days: with 1000 receipts, i = 500 falls on day
        // 1278. i is 64 bits wide so that the product does not overflow at large scales.
        m.day = int(i * days / qMax(1, s.stockRecords));
        d.onHand[pairOf(m)] += m.quantity;
        d.stock.push_back(m);
    };
    for (int j = 0; j < s.sellRecords; ++j) {
        // Sale j comes after receipt ceil((j + 1) * receipts / sales).
        const qint64 due = (qint64(j + 1) * s.stockRecords + s.sellRecords - 1) / s.sellRecords;
        // Keeps the receipts in proportion to the sales. With 3 receipts and 5 sales, due runs 1,
        // 2, 2, 3, 3; it is at least 1 for the first sale, so there is always a receipt to pick
        // from.
        while (qint64(d.stock.size()) < due)
            addStock();
        size_t from = d.stock.size() - 1; // the latest receipt: its pair holds its goods unless sold since
        // Up to 16 random picks spread the sales over the receipts made so far. If every pick hits
        // a sold-out pair, from stays at the latest receipt and the loop below takes over.
        for (int tries = 0; tries < 16; ++tries) {
            const size_t c = size_t(r.below(int(d.stock.size())));
            if (d.onHand[pairOf(d.stock[c])] > 0) {
                from = c;
                break;
            }
        }
        // Ends at once when a random pick succeeded. Otherwise it walks back to the first receipt,
        // and the test for 0 comes before the decrement because a size_t would wrap around.
        while (d.onHand[pairOf(d.stock[from])] <= 0) {
            if (from == 0)
                throw vm::DataError(QStringLiteral("bench data: no stock left to sell"));
            --from;
        }
        // The reference stays valid because nothing is appended to d.stock before this sale is
        // stored.
        const Movement &src = d.stock[from];
        // Greater than 0 here, since the loop above ends on nothing else. The sale therefore takes
        // at least 1 and at most avail, and onHand cannot go negative.
        const qint64 avail = d.onHand[pairOf(src)];
        Movement m;
        m.party = r.below(s.customers);
        m.depot = src.depot;
        m.product = src.product;
        // Now and then a sale clears what the warehouse holds of a product.
        m.quantity = r.below(32) == 0 ? int(avail) : 1 + r.below(int(qMin<qint64>(avail, 40)));
        // Sells at 110 to 150 percent of the receipt's price: 1000 cents become 1100 to 1500.
        m.cents = src.cents * r.between(110, 150) / 100;
        m.day = int(qint64(j) * days / qMax(1, s.sellRecords));
        d.onHand[pairOf(m)] -= m.quantity;
        d.sell.push_back(m);
    }
    // The last sale has already brought the count up to stockRecords, so this loop does work only
    // when no sales were asked for.
    while (qint64(d.stock.size()) < s.stockRecords)
        addStock();
    return d;
}

// The rows of every table as the columns that are written (the key columns
// are left to the database).
struct TableRows {
    QString table;
    QStringList columns;
    size_t count;
    // Overwrites the list with the values of row i in the order of columns; the writers match the
    // two by position alone.
    std::function<void(size_t, QVariantList &)> row;
};

// The returned functions hold references into d, so d must outlive them. depotCount has to be the
// number of warehouses that generate() used, because it splits the onHand index.
std::vector<TableRows> tablesOf(const Data &d, int depotCount, bool uniqueTexts)
{
    const qint64 firstDay = QDate(2019, 1, 1).toJulianDay();
    auto dayOf = [firstDay](int day) { return QDate::fromJulianDay(firstDay + day); };
    const QStringList partyCols = {QStringLiteral("CompanyName"), QStringLiteral("City"),    QStringLiteral("Region"),
                                   QStringLiteral("LinkMan"),     QStringLiteral("Tel"),     QStringLiteral("Address"),
                                   QStringLiteral("Zipcode"),     QStringLiteral("Fax"),     QStringLiteral("Homepage")};
    auto party = [](const std::vector<Party> &v) {
        return [&v](size_t i, QVariantList &o) {
            const Party &p = v[i];
            o = {p.name, p.city, p.region, p.man, p.tel, p.address, p.zip, p.fax.isEmpty() ? QVariant() : QVariant(p.fax),
                 p.homepage.isEmpty() ? QVariant() : QVariant(p.homepage)};
        };
    };
    // dayOf and uniqueTexts are captured by value because the returned functions outlive this
    // call; d, v and parties refer to the caller's data.
    auto movement = [&d, dayOf, uniqueTexts](const std::vector<Movement> &v, const std::vector<Party> &parties) {
        return [&d, &v, &parties, dayOf, uniqueTexts](size_t i, QVariantList &o) {
            const Movement &m = v[i];
            const Product &p = d.products[size_t(m.product)];
            const double price = m.cents / 100.0;
            const double qty = m.quantity;
            // The record's number makes each text its own (widths stay within the columns').
            const QString own = uniqueTexts ? QString::number(i + 1) : QString();
            // For i = 41 this is " 第42单", added to the party, warehouse, product and spec texts,
            // while a unit of 支 becomes 支42. Without uniqueTexts it is empty, and the records
            // repeat the texts of the base tables.
            const QString note = uniqueTexts ? QStringLiteral(" 第%1单").arg(own) : QString();
            // Indexes become keys by adding 1. This counts on the database numbering the rows of
            // each base table 1, 2, 3 and so on in the order they are inserted.
            o = {m.party + 1, parties[size_t(m.party)].name + note, m.depot + 1, d.depots[size_t(m.depot)].name + note, m.product + 1,
                 p.name + note, p.spec + note, uniqueTexts ? p.unit.left(1) + own : p.unit, qty, price, price * qty, dayOf(m.day)};
        };
    };
    // A pair that is sold out or was never stocked gets no inventory row.
    std::vector<size_t> stocked;
    for (size_t i = 0; i < d.onHand.size(); ++i)
        if (d.onHand[i] > 0)
            stocked.push_back(i);

    std::vector<TableRows> t;
    // Parties, products and warehouses come before the records that carry their keys, and both
    // writers load the tables in this order.
    t.push_back({QStringLiteral("Provider"), partyCols, d.providers.size(), party(d.providers)});
    t.push_back({QStringLiteral("Customer"), partyCols, d.customers.size(), party(d.customers)});
    t.push_back({QStringLiteral("Product"),
                 {QStringLiteral("ProductName"), QStringLiteral("Spec"), QStringLiteral("Unit"), QStringLiteral("Min_s"), QStringLiteral("Max_s")},
                 d.products.size(),
                 [&d](size_t i, QVariantList &o) {
                     const Product &p = d.products[i];
                     o = {p.name, p.spec, p.unit, p.min, p.max};
                 }});
    t.push_back({QStringLiteral("Depot"),
                 {QStringLiteral("DepotName"), QStringLiteral("Address"), QStringLiteral("Manager")},
                 d.depots.size(),
                 [&d](size_t i, QVariantList &o) {
                     const Depot &p = d.depots[i];
                     o = {p.name, p.address, p.manager};
                 }});
    // The columns that receipts and sales have in common, placed between the party's columns and
    // the date. Names are written unquoted, so the lower case of unit matters to neither database.
    const QStringList moveCols = {QStringLiteral("DepotID"), QStringLiteral("DepotName"), QStringLiteral("ProductID"),
                                  QStringLiteral("ProductName"), QStringLiteral("Spec"), QStringLiteral("unit"),
                                  QStringLiteral("Quantity"), QStringLiteral("UnitPrice"), QStringLiteral("Payment")};
    t.push_back({QStringLiteral("Stock"),
                 QStringList{QStringLiteral("ProviderID"), QStringLiteral("ProviderName")} + moveCols + QStringList{QStringLiteral("StockDate")},
                 d.stock.size(), movement(d.stock, d.providers)});
    t.push_back({QStringLiteral("Sell"),
                 QStringList{QStringLiteral("CustomerID"), QStringLiteral("CustomerName")} + moveCols + QStringList{QStringLiteral("SellDate")},
                 d.sell.size(), movement(d.sell, d.customers)});
    // The quantities are what generate() left in onHand, so they equal the Stock rows minus the
    // Sell rows for each pair.
    t.push_back({QStringLiteral("Storage"),
                 {QStringLiteral("DepotID"), QStringLiteral("DepotName"), QStringLiteral("ProductID"), QStringLiteral("ProductName"),
                  QStringLiteral("Spec"), QStringLiteral("Unit"), QStringLiteral("Quantity")},
                 stocked.size(),
                 [&d, stocked, depotCount](size_t i, QVariantList &o) {
                     const size_t pair = stocked[i];
                     const int product = int(pair / size_t(depotCount)), depot = int(pair % size_t(depotCount));
                     const Product &p = d.products[size_t(product)];
                     o = {depot + 1, d.depots[size_t(depot)].name, product + 1, p.name, p.spec, p.unit, double(d.onHand[pair])};
                 }});
    return t;
}

// Protects the key numbering that tablesOf() counts on: rows already present would shift the keys
// of the new ones. The table names are fixed here, so they can go into the SQL without quoting.
void requireEmpty(const vm::ConnectionSetting &setting)
{
    vm::Database db;
    db.open(setting);
    for (const char *t : {"Provider", "Customer", "Product", "Depot", "Stock", "Sell", "Storage"}) {
        if (db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))).toLongLong() > 0)
            throw vm::DataError(QStringLiteral("bench data: table %1 is not empty").arg(QLatin1String(t)));
    }
}

void writeSqlite(const vm::ConnectionSetting &setting, const std::vector<TableRows> &tables)
{
    // Connection names are shared by the whole process, and adding one that exists replaces it, so
    // each load takes a fresh name.
    const QString name = QStringLiteral("benchdata-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(setting.dataSource);
        if (!db.open())
            throw vm::DataError(vm::Database::errorText(db.lastError()));
        auto run = [&db](const QString &sql) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                throw vm::DataError(vm::Database::errorText(q.lastError()));
        };
        // A new file that is thrown away on failure: no journal while loading,
        // where no other connection keeps the file in WAL mode.
        const bool unjournaled = QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        // Set before BEGIN because SQLite does not change this inside a transaction. Not waiting
        // for the disk speeds up the load, at the price of a possibly damaged file if the machine
        // goes down meanwhile.
        run(QStringLiteral("PRAGMA synchronous=OFF"));
        // A negative size is in KiB, so this allows 256 MiB of cache.
        run(QStringLiteral("PRAGMA cache_size=-262144"));
        // One transaction holds all tables; otherwise every INSERT would commit by itself.
        run(QStringLiteral("BEGIN"));
        QVariantList row;
        for (const TableRows &t : tables) {
            QStringList marks;
            for (qsizetype i = 0; i < t.columns.size(); ++i)
                marks << QStringLiteral("?");
            // One prepared statement serves all rows of the table, with a mark for each column:
            // Depot's three columns give ?, ?, ?.
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.table, t.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))))
                throw vm::DataError(vm::Database::errorText(q.lastError()));
            for (size_t i = 0; i < t.count; ++i) {
                t.row(i, row);
                for (qsizetype c = 0; c < row.size(); ++c) {
                    const QVariant &v = row[c];
                    // Dates are ISO text in SQLite.
                    q.bindValue(int(c), v.typeId() == QMetaType::QDate ? QVariant(v.toDate().toString(Qt::ISODate)) : v);
                }
                if (!q.exec())
                    throw vm::DataError(t.table + QStringLiteral(": ") + vm::Database::errorText(q.lastError()));
            }
        }
        run(QStringLiteral("COMMIT"));
        // The journal mode cannot leave OFF for WAL inside a transaction, so this has to follow
        // the COMMIT.
        if (unjournaled)
            run(QStringLiteral("PRAGMA journal_mode=WAL"));
        db.close();
    }
    // Stands outside the block because the QSqlDatabase and QSqlQuery objects using the connection
    // must be destroyed before it is removed.
    QSqlDatabase::removeDatabase(name);
}

// Appends one value in the text format of PostgreSQL's COPY, where \N stands for NULL and tabs and
// newlines separate columns and rows.
void appendCopyValue(QByteArray &out, const QVariant &v)
{
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
        // The shortest digits that read back as the same double, so 0.1 is sent as 0.1.
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return;
    case QMetaType::Int:
        out += QByteArray::number(v.toInt());
        return;
    case QMetaType::QDate:
        out += v.toDate().toString(Qt::ISODate).toLatin1();
        return;
    default:
        break;
    }
    const QByteArray s = v.toString().toUtf8();
    // Going byte by byte works because the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above and match none of these cases. An unescaped tab would begin a new column.
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
}

QString conninfoValue(const QString &v)
{
    QString s = v;
    // Backslashes are doubled first, or those added before the quotes would be doubled too. The
    // value it's becomes 'it\'s'.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

void writePostgres(const vm::ConnectionSetting &setting, const std::vector<TableRows> &tables)
{
    QStringList conn;
    // Parts that are not set are left out, so that libpq applies its own defaults.
    if (!setting.dataSource.isEmpty())
        conn << QStringLiteral("host=") + conninfoValue(setting.dataSource);
    if (setting.port)
        conn << QStringLiteral("port=%1").arg(setting.port);
    if (!setting.userId.isEmpty())
        conn << QStringLiteral("user=") + conninfoValue(setting.userId);
    conn << QStringLiteral("dbname=") + conninfoValue(setting.initialCatalog);
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passed through the environment because command line arguments show up in process listings.
    if (!setting.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), setting.password);
    psql.setProcessEnvironment(env);
    // Only psql's standard output is passed on; its error output stays readable for the messages
    // thrown below.
    psql.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // -X skips the user's psqlrc. ON_ERROR_STOP makes psql stop at the first error with a nonzero
    // status, which the exit code check at the end depends on.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-d"), conn.join(QLatin1Char(' '))});
    if (!psql.waitForStarted())
        throw vm::DataError(QStringLiteral("bench data: cannot start psql: ") + psql.errorString());
    QByteArray buf;
    // Sends the text in portions of about 1 MiB and waits until each has been written, so the data
    // does not pile up in QProcess's buffer. Throws when nothing can be written for 60 seconds.
    auto flush = [&](bool force) {
        if (!force && buf.size() < (1 << 20))
            return;
        psql.write(buf);
        buf.clear();
        while (psql.bytesToWrite() > 0)
            if (!psql.waitForBytesWritten(60000))
                throw vm::DataError(QStringLiteral("bench data: psql stopped reading: ") + QString::fromLocal8Bit(psql.readAllStandardError()));
    };
    buf += "BEGIN;\n";
    QVariantList row;
    for (const TableRows &t : tables) {
        buf += "COPY " + t.table.toLatin1() + " (" + t.columns.join(QStringLiteral(", ")).toLatin1() + ") FROM STDIN;\n";
        for (size_t i = 0; i < t.count; ++i) {
            t.row(i, row);
            for (qsizetype c = 0; c < row.size(); ++c) {
                if (c)
                    buf += '\t';
                appendCopyValue(buf, row[c]);
            }
            buf += '\n';
            flush(false);
        }
        // Ends the COPY data; without it the next statement would be read as another row.
        buf += "\\.\n";
    }
    buf += "COMMIT;\n";
    flush(true);
    // psql exits at the end of its input, so without this the unlimited wait below would not
    // return.
    psql.closeWriteChannel();
    if (!psql.waitForFinished(-1) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        throw vm::DataError(QStringLiteral("bench data: psql failed: ") + QString::fromLocal8Bit(psql.readAllStandardError()));
    vm::Database db;
    db.open(setting);
    // VACUUM cannot run inside a transaction block, so it follows the COMMIT as a statement of its
    // own. ANALYZE gives the query planner statistics on the new rows.
    db.exec(QStringLiteral("VACUUM ANALYZE"));
}

} // namespace

// Calls requireEmpty() first, so that a database with data is refused before its triggers are
// touched.
Report fill(const vm::ConnectionSetting &setting, const Scale &scale, quint64 seed)
{
    requireEmpty(setting);
    const Data data = generate(scale, seed);
    const std::vector<TableRows> tables = tablesOf(data, scale.depots, scale.uniqueTexts);
    QElapsedTimer t;
    t.start();
    // Loaded without the operation log's triggers, which would only log
    // every generated row (and on SQLite need the program's connection);
    // they come back for what is done with the data afterwards.
    {
        // Kept in a block so that this object is gone before the writer opens its own connection.
        vm::Database db;
        db.open(setting);
        vm::oplog::removeTableTriggers(db);
    }
    if (setting.provider == vm::Dialect::SQLite)
        writeSqlite(setting, tables);
    else
        writePostgres(setting, tables);
    {
        vm::Database db;
        db.open(setting);
        vm::oplog::install(db);
    }
    Report r;
    for (const TableRows &tr : tables)
        if (tr.table == QLatin1String("Storage"))
            r.storageRows = qint64(tr.count);
    // The time covers removing the triggers, the load and installing them again, but not
    // generating the data.
    r.seconds = double(t.elapsed()) / 1000.0;
    return r;
}

} // namespace benchdata
