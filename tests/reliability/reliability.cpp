/*
 * Runs simulated clerks against the real stock, sale and transfer windows and checks that the
 * database holds what those windows accepted. A clerk process appends each accepted operation to a
 * log, while triggers from installHistory record each write to the three books inside its own
 * transaction. checkLedger then compares log, history, tables and inventory, so the history has to
 * be installed before the first write it is to judge. atPostingPoint can stop a clerk in the
 * middle of a posting, and PrivateServer supplies a throwaway PostgreSQL. The typing helpers and
 * summary lines serve the tests around these runs.
 */
#include "reliability.h"

#include "c_sell.h"
#include "c_stock.h"
#include "dataerror.h"
#include "datam.h"
#include "movementtesting.h"
#include "transferwindow.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rel {

// ------------------------------------------------------------------ summary

namespace {

// A summary line on the output and in the summary folder, one file per item.
void writeSummary(const QString &item, const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Standard output is buffered when it goes to a pipe, and a process that is aborted or killed
    // later would take the line with it.
    std::fflush(stdout);
    QDir().mkpath(QStringLiteral(RELIABILITY_SUMMARY_DIR));
    // A second line for the same item replaces the first, so items need distinct names. "stock
    // wait" goes to stock-wait.txt.
    QFile f(QStringLiteral(RELIABILITY_SUMMARY_DIR "/%1.txt").arg(QString(item).replace(QLatin1Char(' '), QLatin1Char('-'))));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

void report(const QString &item, const Tally &t)
{
    writeSummary(item, QStringLiteral("%1: tried %2, saved %3, refused %4, lost %5").arg(item).arg(t.tried).arg(t.saved).arg(t.refused).arg(t.lost));
}

void reportWait(const QString &item, qint64 longestMs, qint64 operations, qint64 boundMs)
{
    writeSummary(item, QStringLiteral("%1: longest wait %2 ms of %3 operations (bound %4 ms)").arg(item).arg(longestMs).arg(operations).arg(boundMs));
}

void reportGiveUps(const QString &item, qint64 gaveUp, qint64 deadlocks, qint64 operations)
{
    // The suffix gives this line a file of its own; under the bare item name it would overwrite
    // what report() or reportWait() wrote for the same item.
    writeSummary(item + QStringLiteral(" waits"), QStringLiteral("%1: gave up waiting %2 of %3 operations, deadlocks %4")
                                                      .arg(item)
                                                      .arg(gaveUp)
                                                      .arg(operations)
                                                      .arg(deadlocks));
}

// ---------------------------------------------------------- child processes

QString describe(const vm::ConnectionSetting &s)
{
    // Packs a setting into one command-line argument that settingFrom() unpacks in the child. No
    // part may contain '|', and only the parts listed here travel.
    if (s.provider == vm::Dialect::SQLite)
        return QStringLiteral("sqlite|") + s.dataSource;
    return QStringList{QStringLiteral("postgresql"), s.dataSource, QString::number(s.port), s.userId, s.initialCatalog}.join(QLatin1Char('|'));
}

vm::ConnectionSetting settingFrom(const QString &text)
{
    // value() yields an empty string for a part that is not there, so a short text gives empty
    // fields and port 0 instead of an out-of-range access. Any first word but "sqlite" is read as
    // PostgreSQL.
    const QStringList p = text.split(QLatin1Char('|'));
    vm::ConnectionSetting s;
    if (p.value(0) == QLatin1String("sqlite")) {
        s.provider = vm::Dialect::SQLite;
        s.dataSource = p.value(1);
        return s;
    }
    s.provider = vm::Dialect::PostgreSQL;
    s.persistSecurityInfo = true;
    s.dataSource = p.value(1);
    s.port = p.value(2).toInt();
    s.userId = p.value(3);
    s.initialCatalog = p.value(4);
    return s;
}

bool isChild(int argc, char **argv) { return argc > 1 && qstrcmp(argv[1], "--child") == 0; }

// Starts this same program again with "--child" in front, which is what isChild() looks for. The
// caller owns the process, and destroying a QProcess that still runs kills it.
std::unique_ptr<QProcess> startChild(const QStringList &args)
{
    auto p = std::make_unique<QProcess>();
    // The child's errors show up among the parent's own, while its standard output is discarded,
    // so that nothing piles up unread.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    p->waitForStarted();
    return p;
}

// --------------------------------------------------------- ledger checking

void seedShop(vm::Database &db, const Shop &shop)
{
    // The clerk types the numbers 1 to the count as keys, so the tables must be empty and their
    // key counters fresh: only then does the row numbered i also get key i.
    for (int i = 1; i <= shop.providers; ++i)
        db.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES (?)"), {{QString(), QStringLiteral("供货商%1").arg(i)}});
    for (int i = 1; i <= shop.customers; ++i)
        db.exec(QStringLiteral("INSERT INTO Customer (CompanyName) VALUES (?)"), {{QString(), QStringLiteral("客户%1").arg(i)}});
    for (int i = 1; i <= shop.depots; ++i)
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES (?)"), {{QString(), QStringLiteral("仓库%1").arg(i)}});
    for (int i = 1; i <= shop.products; ++i)
        db.exec(QStringLiteral("INSERT INTO Product (ProductName, Spec, Unit) VALUES (?, ?, ?)"),
                {{QString(), QStringLiteral("商品%1").arg(i)}, {QString(), QStringLiteral("规格%1").arg(i)}, {QString(), QStringLiteral("个")}});
}

// The triggers write in the transaction of the change itself, so a rollback removes the history
// row too. Install them while Stock, Sell and Transfer are empty: checkLedger reports a row
// without history as a mismatch.
void installHistory(vm::Database &db)
{
    // The pair a record takes from (a sale's, a transfer's from-warehouse)
    // is read as the record is written: after the take-back of an edit,
    // before the inventory change.
    if (db.dialect() == vm::Dialect::PostgreSQL) {
        // Ids of concurrent transactions interleave, but two writes of one record wait for each
        // other on its row lock. Ordering by id is therefore right for each record, which is all
        // that the replay in checkLedger needs.
        db.exec(QStringLiteral("CREATE TABLE relhist (id bigserial PRIMARY KEY, tbl text, op text, k bigint, product bigint, "
                               "depot bigint, qty double precision, stock double precision, todepot bigint)"));
        // Arguments: the key column, the table, the (from-)warehouse column,
        // the to-warehouse column ('' for none).
        db.exec(QStringLiteral(
            "CREATE FUNCTION relhist_rec() RETURNS trigger LANGUAGE plpgsql AS $$\n"
            "DECLARE r jsonb; s double precision;\n"
            "BEGIN\n"
            "  IF TG_OP = 'DELETE' THEN\n"
            "    r := to_jsonb(OLD);\n"
            "    INSERT INTO relhist (tbl, op, k) VALUES (TG_ARGV[1], 'D', (r->>TG_ARGV[0])::bigint);\n"
            "    RETURN OLD;\n"
            "  END IF;\n"
            "  r := to_jsonb(NEW);\n"
            "  IF TG_ARGV[1] <> 'Stock' THEN\n"
            "    SELECT Quantity INTO s FROM Storage WHERE ProductID = (r->>'productid')::integer AND DepotID = (r->>TG_ARGV[2])::integer;\n"
            "  END IF;\n"
            "  INSERT INTO relhist (tbl, op, k, product, depot, qty, stock, todepot) VALUES (TG_ARGV[1],\n"
            "    CASE TG_OP WHEN 'INSERT' THEN 'I' ELSE 'U' END, (r->>TG_ARGV[0])::bigint, (r->>'productid')::bigint,\n"
            "    (r->>TG_ARGV[2])::bigint, (r->>'quantity')::double precision, s, (r->>TG_ARGV[3])::bigint);\n"
            "  RETURN NEW;\n"
            "END $$"));
        // The function reads the row as jsonb so that one body serves three tables with different
        // columns. The column names passed must be lower case, as PostgreSQL folds unquoted names
        // and jsonb keys are matched exactly.
        db.exec(QStringLiteral("CREATE TRIGGER relhist_stock AFTER INSERT OR UPDATE OR DELETE ON Stock FOR EACH ROW "
                               "EXECUTE FUNCTION relhist_rec('stockid', 'Stock', 'depotid', '')"));
        db.exec(QStringLiteral("CREATE TRIGGER relhist_sell AFTER INSERT OR UPDATE OR DELETE ON Sell FOR EACH ROW "
                               "EXECUTE FUNCTION relhist_rec('sellid', 'Sell', 'depotid', '')"));
        // With fromdepotid as the warehouse argument, the stock recorded is that of the warehouse
        // giving the goods, which is the one that can run short.
        db.exec(QStringLiteral("CREATE TRIGGER relhist_transfer AFTER INSERT OR UPDATE OR DELETE ON Transfer FOR EACH ROW "
                               "EXECUTE FUNCTION relhist_rec('transferid', 'Transfer', 'fromdepotid', 'todepotid')"));
        return;
    }
    // AUTOINCREMENT does not hand out an id again after deletions, so ordering by id stays the
    // order of writing.
    db.exec(QStringLiteral("CREATE TABLE relhist (id INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT, op TEXT, k INTEGER, "
                           "product INTEGER, depot INTEGER, qty REAL, stock REAL, todepot INTEGER)"));
    for (const char *table : {"Stock", "Sell", "Transfer"}) {
        const QString t = QString::fromLatin1(table);
        const bool transfer = t == QLatin1String("Transfer");
        const QString depot = transfer ? QStringLiteral("FromDepotID") : QStringLiteral("DepotID");
        // A receipt takes from no pair, so its stock stays NULL, as in the PostgreSQL function.
        const QString stock = t == QLatin1String("Stock")
            ? QStringLiteral("NULL")
            : QStringLiteral("(SELECT Quantity FROM Storage WHERE ProductID = NEW.ProductID AND DepotID = NEW.%1)").arg(depot);
        const QString to = transfer ? QStringLiteral("NEW.ToDepotID") : QStringLiteral("NULL");
        for (const char *event : {"INSERT", "UPDATE"}) {
            const QString e = QString::fromLatin1(event);
            // SQLite triggers take no arguments, so one is generated for each table and event.
            // Sell with UPDATE gives relhist_Sell_UPDATE, which writes op 'U' and the key
            // NEW.SellID; the first letter of the event matches the codes of the PostgreSQL
            // function and of Op.
            db.exec(QStringLiteral("CREATE TRIGGER relhist_%1_%2 AFTER %2 ON %1 BEGIN "
                                   "INSERT INTO relhist (tbl, op, k, product, depot, qty, stock, todepot) VALUES ('%1', '%3', NEW.%1ID, "
                                   "NEW.ProductID, NEW.%4, NEW.Quantity, %5, %6); END")
                        .arg(t, e, e.left(1), depot, stock, to));
        }
        db.exec(QStringLiteral("CREATE TRIGGER relhist_%1_DELETE AFTER DELETE ON %1 BEGIN "
                               "INSERT INTO relhist (tbl, op, k) VALUES ('%1', 'D', OLD.%1ID); END")
                    .arg(t));
    }
}

// This text is both the log line and the value by which checkLedger matches log and history, so
// equal operations must give equal texts. Transfer 7, moving 3 of product 1 from warehouse 1 to 2,
// reads "I Transfer 7 1 1>2 3". With 17 digits a double survives the trip through text.
QString Op::text() const
{
    if (kind == QLatin1String("D"))
        return QStringLiteral("D %1 %2").arg(table).arg(key);
    const QString depots = table == QLatin1String("Transfer") ? QStringLiteral("%1>%2").arg(depot).arg(toDepot) : QString::number(depot);
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(kind, table).arg(key).arg(product).arg(depots, QString::number(quantity, 'g', 17));
}

bool Op::parse(const QString &line, Op *op)
{
    const QStringList f = line.split(QLatin1Char(' '));
    // The totals that clerkMain adds to the same log begin with T, X, W or R and are turned away
    // here.
    if (f.size() < 3 || (f[0] != QLatin1String("I") && f[0] != QLatin1String("U") && f[0] != QLatin1String("D")))
        return false;
    op->kind = f[0];
    op->table = f[1];
    op->key = f[2].toLongLong();
    if (op->kind == QLatin1String("D"))
        return true;
    // A line cut off before its last field is dropped here. The object is partly filled by then,
    // so callers must not use it after false.
    if (f.size() != 6)
        return false;
    op->product = f[3].toLongLong();
    op->depot = f[4].section(QLatin1Char('>'), 0, 0).toLongLong();
    // For "1>2" this gives 2. A plain "3" has no second section and gives 0, the same value that
    // keyOf makes of a NULL to-warehouse.
    op->toDepot = f[4].section(QLatin1Char('>'), 1, 1).toLongLong();
    op->quantity = f[5].toDouble();
    return true;
}

// Keeps the order of the file and skips lines that are not operations. A file that cannot be
// opened gives an empty list, the same as a clerk that had nothing accepted.
QList<Op> readLog(const QString &path)
{
    QList<Op> ops;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ops;
    for (const QByteArray &line : f.readAll().split('\n')) {
        Op op;
        if (Op::parse(QString::fromUtf8(line), &op))
            ops << op;
    }
    return ops;
}

namespace {

// Sums of doubles depend on the order of adding, so exact equality would report false differences.
// The tolerance is relative above 1 and fixed below it: 1e-9 near zero, about 1e-6 for a thousand.
bool same(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

qint64 keyOf(const QVariant &v) { return v.isNull() ? 0 : v.toLongLong(); }

} // namespace

// Adds up the signed records of each product and warehouse and compares the sum with the inventory
// row. Receipts of 10, a sale of 3 and a transfer out of 2 must leave 5 on hand.
QStringList unbalancedPairs(vm::Database &db)
{
    using Pair = std::pair<qint64, qint64>;
    QMap<Pair, double> want, have;
    // A transfer is a sale from one warehouse and a receipt into the other;
    // an adjustment's quantity is signed.
    const struct {
        const char *table, *depot;
        double sign;
    } terms[] = {{"Stock", "DepotID", 1.0},         {"Sell", "DepotID", -1.0},     {"Transfer", "ToDepotID", 1.0},
                 {"Transfer", "FromDepotID", -1.0}, {"Adjustment", "DepotID", 1.0}};
    for (const auto &t : terms) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, %2, Quantity FROM %1").arg(QLatin1String(t.table), QLatin1String(t.depot)));
        while (q.next())
            want[{keyOf(q.value(0)), keyOf(q.value(1))}] += t.sign * (q.value(2).isNull() ? 0.0 : q.value(2).toDouble());
    }
    QStringList faults;
    QSqlQuery q = db.exec(QStringLiteral("SELECT ProductID, DepotID, Quantity FROM Storage"));
    while (q.next()) {
        const Pair p{keyOf(q.value(0)), keyOf(q.value(1))};
        // The map holds one value for a pair, so a second row would silently replace the first; it
        // is reported before that happens.
        if (have.contains(p))
            faults << QStringLiteral("%1/%2: two inventory rows").arg(p.first).arg(p.second);
        have[p] = q.value(2).isNull() ? 0.0 : q.value(2).toDouble();
    }
    // Pairs from both sides are needed: records without an inventory row and a row without records
    // are each compared with 0. An inventory row of 0 without records is thus no fault. The sort
    // has to come first, since std::unique only drops neighbours.
    QList<Pair> pairs = want.keys() + have.keys();
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const Pair &p : pairs) {
        const double w = want.value(p, 0.0), h = have.value(p, 0.0);
        if (!same(w, h))
            faults << QStringLiteral("%1/%2: on hand %3, by the records %4").arg(p.first).arg(p.second).arg(h).arg(w);
    }
    return faults;
}

// Makes its checks with separate queries and no common transaction, so the clerks must have
// stopped writing; otherwise rows that arrive between two queries look like faults.
LedgerCheck checkLedger(vm::Database &db, const QList<Op> &accepted)
{
    LedgerCheck c;
    QList<Op> history;
    QSqlQuery q = db.exec(QStringLiteral("SELECT tbl, op, k, product, depot, qty, stock, todepot FROM relhist ORDER BY id"));
    while (q.next()) {
        Op o;
        o.table = q.value(0).toString();
        o.kind = q.value(1).toString();
        o.key = q.value(2).toLongLong();
        if (o.kind != QLatin1String("D")) {
            o.product = keyOf(q.value(3));
            o.depot = keyOf(q.value(4));
            o.quantity = q.value(5).toDouble();
            o.toDepot = keyOf(q.value(7));
            const double stock = q.value(6).isNull() ? 0.0 : q.value(6).toDouble();
            // The history holds the stock before the taking, so 5 taken from 5 is fine and 6 from
            // 5 is oversold. A pair without an inventory row counts as holding 0.
            if (o.table != QLatin1String("Stock") && stock < o.quantity)
                c.oversold << QStringLiteral("%1 while the pair held %2").arg(o.text()).arg(stock);
        }
        history << o;
    }

    // The texts are compared by count and not by order, because the logs of several clerks have no
    // common order. A text logged twice but written once gives one match and one lost.
    QMap<QString, int> want, have;
    for (const Op &o : accepted)
        ++want[o.text()];
    for (const Op &o : history)
        ++have[o.text()];
    QStringList texts = want.keys() + have.keys();
    texts.removeDuplicates();
    for (const QString &t : texts) {
        const int w = want.value(t), h = have.value(t), m = std::min(w, h);
        c.matched += m;
        for (int i = m; i < w; ++i)
            c.lost << t;
        for (int i = m; i < h; ++i)
            c.phantom << t;
    }

    // The tables must be what their history says, or the history misses writes.
    QMap<QString, Op> rows;
    // Replays the history in id order: an insert or update puts the whole row in place and a
    // deletion drops it, so what is left is what the tables should hold.
    for (const Op &o : history) {
        const QString id = o.table + QLatin1Char(' ') + QString::number(o.key);
        if (o.kind == QLatin1String("D"))
            rows.remove(id);
        else
            rows[id] = o;
    }
    for (const char *table : {"Stock", "Sell", "Transfer"}) {
        const bool transfer = qstrcmp(table, "Transfer") == 0;
        QSqlQuery r = db.exec(QStringLiteral("SELECT %1ID, ProductID, %2, Quantity, %3 FROM %1")
                                  .arg(QLatin1String(table), transfer ? QStringLiteral("FromDepotID") : QStringLiteral("DepotID"),
                                       transfer ? QStringLiteral("ToDepotID") : QStringLiteral("NULL")));
        while (r.next()) {
            Op o{QStringLiteral("I"), QString::fromLatin1(table), r.value(0).toLongLong(), keyOf(r.value(1)), keyOf(r.value(2)),
                 r.value(3).toDouble(), keyOf(r.value(4))};
            const QString id = o.table + QLatin1Char(' ') + QString::number(o.key);
            // Taking the row out leaves in the map only those that the table lacks, which the loop
            // after this one reports. A key without history yields an Op with an empty table name.
            const Op want = rows.take(id);
            if (want.table.isEmpty() || want.product != o.product || want.depot != o.depot || want.toDepot != o.toDepot
                || !same(want.quantity, o.quantity))
                c.replay << QStringLiteral("%1 holds %2, history %3").arg(id, o.text(), want.table.isEmpty() ? QStringLiteral("none") : want.text());
        }
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        c.replay << QStringLiteral("%1 missing, history %2").arg(it.key(), it.value().text());

    c.unbalanced = unbalancedPairs(db);
    return c;
}

// A clerk killed after its COMMIT but before its log line leaves a write that was saved and not
// logged, so a test with kills allows some phantoms. With 1 allowed, 3 count as 2; an unused
// allowance does not offset other faults.
int LedgerCheck::faults(int phantomsAllowed) const
{
    return int(lost.size() + std::max<qsizetype>(0, phantom.size() - phantomsAllowed) + oversold.size() + unbalanced.size()
               + replay.size());
}

// Empty when the five lists are empty. Phantoms are listed even when faults() allows them, and
// each list shows at most eight examples beside its full size.
QString LedgerCheck::describe() const
{
    QStringList out;
    auto add = [&](const char *what, const QStringList &l) {
        if (!l.isEmpty())
            out << QStringLiteral("%1 (%2): %3").arg(QLatin1String(what)).arg(l.size()).arg(l.mid(0, 8).join(QStringLiteral("; ")));
    };
    add("accepted but missing", lost);
    add("written but never accepted", phantom);
    add("sold or moved beyond the stock", oversold);
    add("inventory off", unbalanced);
    add("history mismatch", replay);
    return out.join(QLatin1Char('\n'));
}

// ------------------------------------------------------------ typing

QLineEdit *lineEditOf(QWidget *box)
{
    if (auto *e = qobject_cast<QLineEdit *>(box))
        return e;
    auto *c = qobject_cast<QComboBox *>(box);
    // A combo box that is not editable has no line edit and gives null. typeText and pasteText use
    // the result unchecked, so they need a box that can be typed into.
    return c ? c->lineEdit() : nullptr;
}

// Sends the text key by key, so the box's validator, length limit and key handling judge each
// character as they would for an operator.
void typeText(QWidget *box, const QString &text)
{
    QLineEdit *edit = lineEditOf(box);
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
        // There is no key to send for an empty text, so Backspace clears the selected contents.
        QTest::keyClick(edit, Qt::Key_Backspace);
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString key(text.at(i));
        // Both halves of a surrogate pair belong in one key event, as one keystroke would deliver
        // them; a lone half is sent by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            key += text.at(++i);
        // The key code is 0 and only the text carries the character, so characters without a key
        // on any keyboard can be sent too.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
}

void pasteText(QWidget *box, const QString &text)
{
    QLineEdit *edit = lineEditOf(box);
    edit->setFocus();
    edit->selectAll();
    // insert() replaces the selection and has the result validated as a whole, so one bad
    // character can refuse the entire text, where typing would lose only that character.
    edit->insert(text);
}

// ------------------------------------------------------------------- clerk

LogFile::LogFile(const QString &path)
{
    // The log is written straight through a descriptor, without a buffer in the process, so a line
    // already written outlives a SIGKILL. O_APPEND puts each line at the current end of the file.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

LogFile::~LogFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LogFile::line(const QString &text)
{
    const QByteArray b = (text + QLatin1Char('\n')).toUtf8();
    if (m_fd >= 0 && ::write(m_fd, b.constData(), size_t(b.size())) != b.size())
        std::fprintf(stderr, "clerk: log write failed\n");
}

// Clerks with odd seeds run their transfers the other way, so seeds 1 and 2 together move stock
// between the same two warehouses in opposite directions.
Clerk::Clerk(const Shop &shop, quint32 seed, LogFile *log) : m_shop(shop), m_rng(seed), m_log(log), m_reverse(seed % 2 == 1) {}

Clerk::~Clerk() { closeList(); }

void Clerk::closeList()
{
    // The window has to be gone when this returns, since list() opens a new one only when m_list
    // is null.
    if (m_list)
        m_list->reject();
    mt::deletePosted();
}

QDialog *Clerk::list(List which)
{
    // A list window serves 1 to 12 operations before it is replaced. Meanwhile other clerks change
    // the database, so edits also start from rows that are out of date.
    if (m_list && (m_which != which || m_usesLeft <= 0))
        closeList();
    if (!m_list) {
        m_seam.boxes.clear();
        if (which == List::Stock)
            m_list = new Tcfrm_stock();
        else if (which == List::Sell)
            m_list = new Tcfrm_sell();
        else
            m_list = new movements::TransferWindow();
        m_which = which;
        m_usesLeft = 1 + pick(12);
    }
    --m_usesLeft;
    return m_list;
}

// Clicks a button of the list and drives the editor that it opens. The handler must be queued
// before the click, because the editor runs to its end inside click().
bool Clerk::runEditor(QDialog *list, const char *button, const std::function<void(QDialog *)> &drive)
{
    bool accepted = false;
    m_seam.boxes.clear();
    m_seam.modal.clear();
    m_seam.modal << [&](QDialog *dlg) {
        dlg->show();
        drive(dlg);
        // Only the OK click is timed; filling in the boxes would blur the wait for the database.
        timed([dlg] { mt::clickOk(dlg); });
        // After a refusal the editor is still open, so it counts as accepted only if it also
        // closed. An editor left open is rejected, so that the click on the list can return.
        accepted = dlg->result() == QDialog::Accepted && !dlg->isVisible();
        if (!accepted)
            dlg->reject();
        return dlg->result();
    };
    fx::child<QToolButton>(list, button)->click();
    // The handler refers to local variables of this call. Left in the queue, it would run on dead
    // references at the next editor.
    m_seam.modal.clear();
    return accepted;
}

void Clerk::refused()
{
    // The first line, cut to 60 characters, serves as the key, so refusals that differ only in
    // later details are counted together. clerkMain also needs it to stay on one log line.
    const QString text = m_seam.boxes.isEmpty() ? QStringLiteral("(no message)") : m_seam.boxes.last().text;
    ++refusals[text.section(QLatin1Char('\n'), 0, 0).left(60)];
}

void Clerk::timed(const std::function<void()> &operatorAction)
{
    QElapsedTimer t;
    t.start();
    operatorAction();
    longestWait = std::max(longestWait, t.elapsed());
}

// Half the time one of the newest records, which the other copies are
// likely working on too: copies edit and delete each other's records, at
// the same moments.
void Clerk::pickRecord(vm::Dataset *ds)
{
    // The list must not be empty; removeRecord and editRecord test that first. With 10 rows the
    // first branch picks among rows 6 to 9, the second among all ten.
    const int n = ds->RecordCount();
    ds->MoveTo(pick(2) ? n - 1 - pick(std::min(n, 4)) : pick(n));
}

// Reads vm::dm on each call, so the data module has to be in place before a clerk takes its first
// step.
vm::Dataset *Clerk::datasetOf(List which)
{
    return which == List::Stock ? vm::dm->ADO_stock : which == List::Sell ? vm::dm->ADO_sell : vm::dm->ADO_transfer;
}

// The names must match those that installHistory writes, as they are part of the compared text;
// with "ID" added they also give the key column.
QString Clerk::tableOf(List which)
{
    return which == List::Stock ? QStringLiteral("Stock") : which == List::Sell ? QStringLiteral("Sell") : QStringLiteral("Transfer");
}

// Logs the dataset's current row, so it belongs right after an accepted editor, while that row is
// still the record just saved. The quantity is the stored one and not the text typed.
void Clerk::logCurrent(const char *kind, List which)
{
    vm::Dataset *ds = datasetOf(which);
    Op op;
    op.kind = QString::fromLatin1(kind);
    op.table = tableOf(which);
    op.key = ds->FieldByName(op.table + QStringLiteral("ID")).AsString().toLongLong();
    op.product = ds->FieldByName(QStringLiteral("ProductID")).AsString().toLongLong();
    if (which == List::Transfer) {
        op.depot = ds->FieldByName(QStringLiteral("FromDepotID")).AsString().toLongLong();
        op.toDepot = ds->FieldByName(QStringLiteral("ToDepotID")).AsString().toLongLong();
    } else {
        op.depot = ds->FieldByName(QStringLiteral("DepotID")).AsString().toLongLong();
    }
    op.quantity = ds->FieldByName(QStringLiteral("Quantity")).AsFloat();
    m_log->line(op.text());
}

bool Clerk::receipt()
{
    QDialog *w = list(List::Stock);
    const mt::Entry e{anyOf(m_shop.providers), anyOf(m_shop.depots), anyOf(m_shop.products), QString::number(1 + pick(20)),
                      QString::number(1 + pick(40)) + (pick(2) ? QStringLiteral(".5") : QString())};
    if (!runEditor(w, "TButton1", [&](QDialog *dlg) { mt::fill(dlg, e); }))
        return false;
    logCurrent("I", List::Stock);
    return true;
}

bool Clerk::sale()
{
    QDialog *w = list(List::Sell);
    const QString party = anyOf(m_shop.customers), depot = anyOf(m_shop.depots), quantity = QString::number(1 + pick(12));
    const bool fromList = pick(5) > 0;
    const QString other = anyOf(m_shop.products);
    // Drawn here even if it goes unused, so that the random sequence of a seed does not shift with
    // what a warehouse happens to hold.
    const int choice = pick(1000);
    if (!runEditor(w, "TButton1", [&](QDialog *dlg) {
            mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox1"), party);
            mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox2"), depot);
            // As the operator does: mostly a product that the warehouse holds.
            auto *products = fx::child<QComboBox>(dlg, "DBComboBox3");
            // The product list is read only after the warehouse has been typed. A choice of 742 in
            // a list of 5 takes entry 2; an empty list falls back on any product.
            const QString product = fromList && products->count() > 0 ? products->itemText(choice % products->count()) : other;
            mt::typeInto(products, product);
            mt::typeInto(fx::child<QWidget>(dlg, "DBEdit6"), quantity);
            mt::typeInto(fx::child<QWidget>(dlg, "DBEdit7"), QStringLiteral("3"));
        }))
        return false;
    logCurrent("I", List::Sell);
    return true;
}

bool Clerk::removeRecord(List which)
{
    QDialog *w = list(which);
    vm::Dataset *ds = datasetOf(which);
    // With nothing to delete, the step enters a record instead, so a fresh database fills up.
    if (ds->RecordCount() == 0)
        return newRecord(which);
    pickRecord(ds);
    const QString table = tableOf(which);
    // The key is read first, because after the deletion the dataset no longer stands on this
    // record.
    const qint64 key = ds->FieldByName(table + QStringLiteral("ID")).AsString().toLongLong();
    m_seam.boxes.clear();
    // The answer has to be set before the click, as the confirmation is asked for inside it.
    m_seam.answers = {ui::IDOK};
    timed([w] { fx::child<QToolButton>(w, "TButton3")->click(); });
    // Any box but the confirmation tells of a refusal: the error box, or a
    // notice such as busy.
    for (const fx::ScriptedSeam::Box &b : std::as_const(m_seam.boxes))
        if (b.error || b.caption != QStringLiteral("等待确认"))
            return false;
    Op op;
    op.kind = QStringLiteral("D");
    op.table = table;
    op.key = key;
    m_log->line(op.text());
    return true;
}

bool Clerk::editRecord(List which)
{
    QDialog *w = list(which);
    vm::Dataset *ds = datasetOf(which);
    if (ds->RecordCount() == 0)
        return newRecord(which);
    pickRecord(ds);
    if (which == List::Transfer)
        return editTransfer(w, ds);
    // One change at a time, as the list shows the record (perhaps no longer
    // as the database holds it): the quantity, the warehouse or the product.
    const int what = pick(3);
    const char *box = what == 0 ? "DBEdit6" : what == 1 ? "DBComboBox2" : "DBComboBox3";
    QString value;
    if (what == 0) {
        const int now = int(ds->FieldByName(QStringLiteral("Quantity")).AsFloat());
        // From 7 with a draw of 5 this gives 13. The result lies in 1 to 20 and differs from the
        // quantity shown, since the draw would have to be 19 to hit it again.
        value = QString::number(1 + (now + pick(8)) % 20);
    } else {
        const int count = what == 1 ? m_shop.depots : m_shop.products;
        const int now = int(ds->FieldByName(what == 1 ? QStringLiteral("DepotID") : QStringLiteral("ProductID")).AsString().toInt());
        // Leaving the last value out of the draw makes the new key differ from the old: with 3
        // warehouses and now 3, the draws 0 and 1 give 1 and 2. The count must be at least 2.
        value = QString::number(1 + (now + pick(count - 1)) % count);
    }
    if (!runEditor(w, "TButton2", [&](QDialog *dlg) { mt::typeInto(fx::child<QWidget>(dlg, box), value); }))
        return false;
    logCurrent("U", which);
    return true;
}

bool Clerk::newRecord(List which)
{
    return which == List::Stock ? receipt() : which == List::Sell ? sale() : transfer();
}

// Mostly between warehouses 1 and 2, in this clerk's direction; now and then
// between any two, or the other way. Half of them move product 1, so that
// copies often move the same stock at the same moment.
bool Clerk::transfer()
{
    QDialog *w = list(List::Transfer);
    QString from = QStringLiteral("1"), to = QStringLiteral("2");
    const int way = pick(8);
    if (way == 0) {
        // The second warehouse lies 1 to depots - 1 places after the first, round the end, so the
        // two differ.
        const int a = pick(m_shop.depots), b = (a + 1 + pick(m_shop.depots - 1)) % m_shop.depots;
        from = QString::number(1 + a);
        to = QString::number(1 + b);
    } else if ((way == 1) != m_reverse) {
        // A forward clerk swaps only when way is 1, one time in eight. A reverse clerk swaps for
        // ways 2 to 7 and goes forward on 1.
        std::swap(from, to);
    }
    const QString product = pick(2) ? QStringLiteral("1") : anyOf(m_shop.products);
    const mt::Entry e{product, from, to, QString::number(1 + pick(8)), QString()};
    if (!runEditor(w, "TButton1", [&](QDialog *dlg) { mt::fill(dlg, e); }))
        return false;
    logCurrent("I", List::Transfer);
    return true;
}

// One change at a time, as for receipts and sales: the quantity, the product,
// or the direction turned round (both warehouse boxes).
bool Clerk::editTransfer(QDialog *w, vm::Dataset *ds)
{
    const int what = pick(3);
    const QString from = ds->FieldByName(QStringLiteral("FromDepotID")).AsString();
    const QString to = ds->FieldByName(QStringLiteral("ToDepotID")).AsString();
    QString value;
    if (what == 0) {
        const int now = int(ds->FieldByName(QStringLiteral("Quantity")).AsFloat());
        // Gives 1 to 10 and, as in editRecord, not the old quantity: that would need a draw of 9.
        value = QString::number(1 + (now + pick(6)) % 10);
    } else if (what == 1) {
        const int now = ds->FieldByName(QStringLiteral("ProductID")).AsString().toInt();
        value = QString::number(1 + (now + pick(m_shop.products - 1)) % m_shop.products);
    }
    if (!runEditor(w, "TButton2", [&](QDialog *dlg) {
            if (what == 0) {
                mt::typeInto(fx::child<QWidget>(dlg, "DBEdit6"), value);
            } else if (what == 1) {
                mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox1"), value);
            } else {
                // Both keys were read before the editor opened, so the second box still gets the
                // old from-warehouse although the first has been overwritten.
                mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox2"), to);
                mt::typeInto(fx::child<QWidget>(dlg, "DBComboBox3"), from);
            }
        }))
        return false;
    logCurrent("U", List::Transfer);
    return true;
}

void Clerk::step()
{
    ++tried;
    // Of a hundred steps about 28 are receipts, 28 sales, 16 new transfers, 16 edits and 12
    // deletions. The book for edits and deletions is drawn on each step, needed or not.
    const int r = pick(100);
    const int kind = pick(5); // of the edits and deletions: two in five of each book, one of transfers
    const List which = kind < 2 ? List::Stock : kind < 4 ? List::Sell : List::Transfer;
    bool ok;
    bool moved = false;
    if (r < 28) {
        ok = receipt();
    } else if (r < 56) {
        ok = sale();
    } else if (r < 72) {
        moved = true;
        ok = transfer();
    } else {
        moved = which == List::Transfer;
        ok = r < 88 ? editRecord(which) : removeRecord(which);
    }
    // Edits and deletions of transfers count here as well as new ones, on top of the overall
    // totals.
    if (moved) {
        ++transfersTried;
        transfersAccepted += ok ? 1 : 0;
    }
    // A refusal is noted at once, because the next operation clears the message boxes it is read
    // from.
    if (ok)
        ++accepted;
    else
        refused();
    // clerkMain calls this in a plain loop with no event loop around it, so pending deletions are
    // worked off here from time to time.
    if (tried % 16 == 0)
        mt::deletePosted();
}

// Watches the statement log of the connection and runs the action once, when the named point has
// been met more than skip times. The state is tested before the current statement is added to it,
// so "record" fires on the statement after the record's write. A name that is not known is treated
// as the inventory point.
void atPostingPoint(vm::Database &db, const QString &point, int skip, const std::function<void()> &action)
{
    struct State {
        QString point;
        int skip = 0;
        bool record = false;
        bool inventory = false;
        bool transfer = false; // this transaction has written a transfer
        int legs = 0;          // inventory rows it changed since
        bool done = false;
    };
    // The state is shared with the log callback, which goes on being called after this function
    // has returned.
    auto st = std::make_shared<State>();
    st->point = point;
    st->skip = skip;
    db.setStatementLog([st, action](const QString &sql) {
        // Finds the table that a write touches, quoted or not: UPDATE "Storage" SET gives storage.
        // Other statements do not match and give an empty name, which changes no state.
        static const QRegularExpression write(QStringLiteral("^\\s*(?:INSERT\\s+INTO|UPDATE|DELETE\\s+FROM)\\s+\"?(\\w+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        const bool ends = verb == QLatin1String("COMMIT") || verb == QLatin1String("ROLLBACK") || verb == QLatin1String("END");
        bool fire = false;
        // Transactions that wrote no record and no inventory are passed over, so skip counts
        // postings and not every COMMIT.
        if (st->point == QLatin1String("commit"))
            fire = verb == QLatin1String("COMMIT") && (st->record || st->inventory);
        else if (st->point == QLatin1String("transfer-commit"))
            fire = verb == QLatin1String("COMMIT") && st->transfer;
        else if (st->point == QLatin1String("transfer-legs"))
            fire = st->legs == 1 && verb != QLatin1String("COMMIT");
        else if (st->point == QLatin1String("record"))
            fire = st->record;
        else
            fire = st->inventory;
        // skip goes down only when the point is met. "record" and the inventory point stay met for
        // each later statement of the transaction, so there skip counts statements and can run on
        // into the next posting.
        if (fire && !st->done && st->skip-- <= 0) {
            // Set before the action, so that statements which the action itself runs on this
            // connection cannot set it off again.
            st->done = true;
            action();
        }
        // A transfer committed with one leg moved has its other leg in another
        // transaction (a fault): its point is what comes after the COMMIT.
        const bool oneLegCommitted = verb == QLatin1String("COMMIT") && st->legs == 1;
        if (ends && !oneLegCommitted) {
            st->record = st->inventory = st->transfer = false;
            st->legs = 0;
        }
        if (ends)
            return;
        const QString table = write.match(sql).captured(1).toLower();
        if (table == QLatin1String("stock") || table == QLatin1String("sell") || table == QLatin1String("transfer")) {
            st->record = true;
            st->transfer = st->transfer || table == QLatin1String("transfer");
        } else if (table == QLatin1String("storage")) {
            // Only changes after the transfer's own record count as legs. Those before it, such as
            // the take-back of an edit, do not.
            st->inventory = true;
            if (st->transfer)
                ++st->legs;
        }
    });
}

// Arguments: "clerk", the text from describe(), the seed, the number of operations, the log path
// and, if wanted, a posting point with its skip. "transfer-legs:3" kills the clerk the fourth time
// that point is met. Returns 2 for bad arguments, 1 for a database error and 0 at the end.
int clerkMain(const QStringList &args)
{
    if ((args.size() != 5 && args.size() != 6) || args[0] != QLatin1String("clerk")) {
        std::fprintf(stderr, "clerk: bad arguments\n");
        return 2;
    }
    try {
        vm::Tdm data(settingFrom(args[1]));
        vm::dm = &data;
        if (args.size() == 6)
            atPostingPoint(data.ADOConnection1, args[5].section(QLatin1Char(':'), 0, 0), args[5].section(QLatin1Char(':'), 1).toInt(), [] {
                // As a kill from outside: no handler, no flush of anything.
                ::kill(::getpid(), SIGKILL);
            });
        LogFile log(args[4]);
        // With 0 the clerk works on until something kills it.
        const int operations = args[3].toInt();
        {
            // The inner block destroys the clerk, and with it any open window, before the data
            // module that its windows use.
            Clerk clerk(Shop{}, args[2].toUInt(), &log);
            while (operations == 0 || clerk.tried < operations)
                clerk.step();
            clerk.closeList();
            // These closing lines appear only when the clerk reached its end, so a killed clerk
            // leaves a log of operations alone. In an R line the count comes before the message,
            // because the message contains spaces.
            log.line(QStringLiteral("T %1 %2").arg(clerk.tried).arg(clerk.accepted));
            log.line(QStringLiteral("X %1 %2").arg(clerk.transfersTried).arg(clerk.transfersAccepted));
            log.line(QStringLiteral("W %1").arg(clerk.longestWait));
            for (auto it = clerk.refusals.cbegin(); it != clerk.refusals.cend(); ++it)
                log.line(QStringLiteral("R %1 %2").arg(it.value()).arg(it.key()));
        }
        vm::dm = nullptr;
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "clerk: %s\n", e.text().toUtf8().constData());
        return 1;
    }
    return 0;
}

quint32 runSeed()
{
    bool ok = false;
    // A variable that is unset or not a number leaves ok false and leads to a random seed; 0 is a
    // valid seed.
    quint32 seed = qEnvironmentVariable("VELMORA_RELIABILITY_SEED").toUInt(&ok);
    if (!ok)
        seed = QRandomGenerator::global()->generate();
    std::fprintf(stdout, "seed %u (VELMORA_RELIABILITY_SEED=%u repeats this run)\n", seed, seed);
    std::fflush(stdout);
    return seed;
}

// ------------------------------------------------------ private PostgreSQL

namespace {

QString serverBin()
{
    QString bin = qEnvironmentVariable("VELMORA_TEST_PG_BIN");
    if (!bin.isEmpty())
        return bin;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would sort after "16" and the older server would be
    // chosen.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// Binds to port 0, which makes the kernel pick an unused port, and asks which one it was. Returns
// 0 when that fails.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

} // namespace

// Does not throw: when a step fails, m_ok stays false and m_why holds the reason, so a test can
// tell why it has no server.
PrivateServer::PrivateServer()
{
    m_bin = serverBin();
    if (m_bin.isEmpty() || !QFile::exists(m_bin + QStringLiteral("/initdb"))) {
        m_why = QStringLiteral("PostgreSQL server programs not found");
        return;
    }
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // initdb and the server refuse to run as root, so the directory is handed to the postgres
    // user, under whom run() then starts the programs.
    if (::geteuid() == 0) {
        const passwd *pg = ::getpwnam("postgres");
        if (!pg || ::chown(QFile::encodeName(m_dir.path()).constData(), pg->pw_uid, pg->pw_gid) != 0) {
            m_why = QStringLiteral("no postgres user to run the server as");
            return;
        }
    }
    // A port that is not 0 also tells the destructor to stop the server, so it is set only after
    // the checks that can end without one.
    m_port = freePort();
    QString out;
    // Trust authentication matters here: neither setting() nor the text passed to a child carries
    // a password. UTF-8 is needed for the Chinese names that seedShop enters.
    if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C.UTF-8")},
             &out)) {
        m_why = QStringLiteral("initdb failed: ") + out;
        return;
    }
    m_ok = start();
    if (!m_ok)
        m_why = QStringLiteral("the server did not start");
}

PrivateServer::~PrivateServer()
{
    // Immediate mode skips the shutdown checkpoint, which data that is no longer wanted can do
    // without.
    if (m_port)
        run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("stop")});
}

bool PrivateServer::run(const QStringList &command, QString *output)
{
    QStringList cmd = command;
    // The "--" keeps runuser from taking the options of the command as its own.
    if (::geteuid() == 0)
        cmd = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + cmd;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(cmd.first(), cmd.mid(1));
    // Waits at most two minutes. A program that cannot start, crashes, runs too long or exits with
    // another code than 0 gives false, and the output is handed over in those cases too.
    const bool done = p.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PrivateServer::start()
{
    // With -w the call returns once the server takes connections, or fails after 60 seconds. The
    // socket goes into the private directory, since the usual one may be missing or not writable.
    // Without fsync commits are faster; killed processes lose nothing by it, as their writes are
    // already with the operating system.
    return run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                QStringLiteral("-o"),
                QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path()),
                QStringLiteral("start")});
}

// Fast mode ends the sessions, rolls back their open transactions and shuts down in order; start()
// can then bring up the same data on the same port.
bool PrivateServer::stop()
{
    return run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

// Comes through describe() and settingFrom() unchanged as long as the catalog name has no '|', so
// a child reaches the same database.
vm::ConnectionSetting PrivateServer::setting(const QString &catalog) const
{
    vm::ConnectionSetting s;
    s.provider = vm::Dialect::PostgreSQL;
    s.persistSecurityInfo = true;
    s.dataSource = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.userId = QStringLiteral("postgres");
    s.initialCatalog = catalog;
    return s;
}

} // namespace rel
