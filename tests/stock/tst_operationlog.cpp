// Every change of a logged table writes one line in its transaction, naming
// the connection's operator; nothing else writes one; the log keeps its lines.
#include "fixture.h"
#include "operationlog.h"
#include "stocktesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSysInfo>
#include <QtTest>

using namespace stocktest;
using stock::Kind;

namespace {

// One row of OperationLog as the tests compare it. The two value columns are held as parsed JSON,
// so key order and spacing in the stored text make no difference, and a NULL or empty column
// becomes an empty object.
struct Line {
    QString operatorId, operatorName, host, table, key, action, time;
    QJsonObject before, after;
    QString raw; // every column as text, joined
};

// Returns the rows written after logId, oldest first. Callers take lastLogId() just before the
// step under test and pass it here, so the lines left by seeding and preparation stay out of the
// result.
QList<Line> linesAfter(vm::Database &db, qint64 logId)
{
    QList<Line> out;
    // The columns are read by position below: a column added or moved here also changes the
    // value() indexes, the loop bound of 9 and the order of the fields in Line.
    QSqlQuery q = db.exec(QStringLiteral("SELECT OperatorID, OperatorName, Host, TableName, RecordKey, Action, LogTime, OldValues, NewValues "
                                         "FROM OperationLog WHERE LogID > ? ORDER BY LogID"),
                          {{QString(), logId}});
    while (q.next()) {
        Line l{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
               q.value(5).toString(), q.value(6).toString(), QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object(),
               QJsonDocument::fromJson(q.value(8).toString().toUtf8()).object(), QString()};
        // Joined from the column texts, not from the parsed objects, so that a search of raw also
        // finds text in a value that fails to parse as JSON.
        QStringList all;
        for (int i = 0; i < 9; ++i)
            all << q.value(i).toString();
        l.raw = all.join(QLatin1Char('|'));
        out << l;
    }
    return out;
}

// max() is NULL on an empty table. Turned into 0, the result still works as the lower bound in
// linesAfter().
qint64 lastLogId(vm::Database &db) { return db.scalar(QStringLiteral("SELECT coalesce(max(LogID), 0) FROM OperationLog")).toLongLong(); }

// Parses expected text the same way linesAfter() parses the stored text; an empty string gives an
// empty object, which equals that of an empty column.
QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Runs one step: "sql <statement>", "receipt|sale <product> <depot> <qty>",
// "edit <n> <qty>" (the n-th posting, same pair), "remove <n>".
void runStep(vm::Database &db, const QString &step, QList<std::pair<Kind, QString>> &posted)
{
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    // The words are used by the posting verbs only. A "sql" step takes everything after its first
    // space instead, because the statement has spaces of its own.
    const QStringList w = step.split(QLatin1Char(' '));
    if (verb == QLatin1String("sql")) {
        db.exec(step.section(QLatin1Char(' '), 1));
        return;
    }
    stock::Outcome o;
    if (verb == QLatin1String("receipt") || verb == QLatin1String("sale")) {
        const Kind kind = verb == QLatin1String("receipt") ? Kind::Receipt : Kind::Sale;
        o = post(db, movement(kind, w[1], w[2], w[3].toDouble()));
        // Keys are kept in posting order and counted from 1 by later steps: after "receipt 1 1 10"
        // and "sale 1 1 4", "edit 2 3" reads posted.at(1), the sale. "sql" steps add nothing here,
        // so they don't shift the count.
        posted.append({kind, o.key});
    } else if (verb == QLatin1String("edit")) {
        const auto &r = posted.at(w[1].toInt() - 1);
        // The movement is rebuilt for product 1 in warehouse 1, so only postings of that pair may
        // be edited if nothing but the quantity is to change.
        o = edit(db, r.second, movement(r.first, QStringLiteral("1"), QStringLiteral("1"), w[2].toDouble()));
    } else {
        // This branch takes whatever verb is left, so a new verb needs its own branch above it.
        const auto &r = posted.at(w[1].toInt() - 1);
        o = stock::remove(db, r.first, r.second);
    }
    // QFAIL returns from runStep() only, after marking the running test as failed; the message
    // carries the step, since one data row can run several.
    if (!o.saved())
        QFAIL(qPrintable(step + QStringLiteral(": ") + stock::outcomeText(o)));
}

// The complete record of "receipt 1 1 10" as the first receipt of a new database. It is the
// expected "after" of the posting and the expected "before" of its deletion. The line break inside
// is harmless because the text is parsed before it is compared.
const char *kReceiptRow = R"({"StockID":1,"ProviderID":1,"ProviderName":"party","DepotID":1,"DepotName":"一号仓","ProductID":1,
    "ProductName":"圆珠笔","Spec":"0.5mm","unit":"支","Quantity":10,"UnitPrice":0,"Payment":0,"StockDate":"2026-01-05"})";

} // namespace

class tst_OperationLog : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test runs each test function once for every row added here. Each function
    // fetches the backend and builds its own TestDatabase from it, so keys and log lines don't
    // carry over between tests.
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    void eachChangeWritesOneLine_data();
    void eachChangeWritesOneLine();
    void everyLoggedTableLogsEachChange();
    void nothingLoggedWithoutItsChange_data();
    void nothingLoggedWithoutItsChange();
    void logRefusesChange();
    void eachConnectionNamesItsOperator();
    void notesAndReading();
};

void tst_OperationLog::eachChangeWritesOneLine_data()
{
    // The arrange steps write log lines too, but the test takes its starting point after them;
    // only the lines of "act" are compared.
    QTest::addColumn<QString>("arrange"); // steps, one a line
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("table"); // empty: no line at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Serves as the act of one row and as the preparation of the next two. The rows expect key 1,
    // so it has to be the first supplier in the database.
    const QString provider = QStringLiteral("sql INSERT INTO Provider (CompanyName, City, Tel) VALUES ('华南电子', '广州', '020-1')");
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    row("supplier added") << QString() << provider << "Provider" << "1" << "新增" << QString()
                           << R"({"ProviderID":1,"CompanyName":"华南电子","City":"广州","Tel":"020-1"})";
    // An update logs just the columns whose values differ: CompanyName is missing on both sides. A
    // column set to NULL appears as a JSON null, which is not equal to a missing key.
    row("supplier changed") << provider << "sql UPDATE Provider SET City = '深圳', Tel = NULL WHERE ProviderID = 1" << "Provider" << "1"
                             << "修改" << R"({"City":"广州","Tel":"020-1"})" << R"({"City":"深圳","Tel":null})";
    // The statement does match a row, but City already is '广州', so no line is expected.
    row("update changing nothing") << provider << "sql UPDATE Provider SET City = '广州' WHERE ProviderID = 1" << QString() << QString()
                                    << QString() << QString() << QString();
    row("product deleted") << QString() << "sql DELETE FROM Product WHERE ProductID = 3" << "Product" << "3" << "删除"
                           << R"({"ProductID":3,"ProductName":"商品3","Spec":"A4","Unit":"包","Min_s":0,"Max_s":100})" << QString();
    // One line is expected although a posting moves the inventory as well; the test would fail if
    // that second change were logged.
    row("receipt posted") << QString() << "receipt 1 1 10" << "Stock" << "1" << "新增" << QString() << kReceiptRow;
    // The sale is the second posting but the first record of Sell, hence "edit 2" with key "1".
    // Going from 4 to 3 leaves Quantity as the only column named.
    row("sale edited") << "receipt 1 1 10\nsale 1 1 4" << "edit 2 3" << "Sell" << "1" << "修改" << R"({"Quantity":4})" << R"({"Quantity":3})";
    row("receipt deleted") << "receipt 1 1 10" << "remove 1" << "Stock" << "1" << "删除" << kReceiptRow << QString();
    // The password column is listed so that the log shows it was set, with a mask in place of its
    // value.
    row("operator added") << QString() << "sql INSERT INTO cuser (userID, username, pass) VALUES ('02', '张三', 'secret-hash')" << "cuser"
                           << "02" << "新增" << QString() << R"({"userID":"02","username":"张三","pass":"******"})";
    // Both sides carry the same mask, yet the line must be written: the change has to be detected
    // on the stored values, not on the masked ones.
    row("password changed") << "sql INSERT INTO cuser (userID, username, pass) VALUES ('02', '张三', 'secret-hash')"
                             << "sql UPDATE cuser SET pass = 'other-hash' WHERE userID = '02'" << "cuser" << "02" << "修改"
                             << R"({"pass":"******"})" << R"({"pass":"******"})";
}

void tst_OperationLog::eachChangeWritesOneLine()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, arrange);
    QFETCH(QString, act);
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, action);
    QFETCH(QString, before);
    QFETCH(QString, after);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    // Set before anything is written, as the line must name this operator in the checks below.
    conn.setOperator(QStringLiteral("01"), QStringLiteral("管理员"));
    VERIFY_DATA(seedReferences(conn));
    QList<std::pair<Kind, QString>> posted;
    // Skipping empty parts makes an empty "arrange" run no step at all, rather than one step with
    // an empty verb.
    for (const QString &step : arrange.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        VERIFY_DATA(runStep(conn, step, posted));
    // Has to stay between the preparation and the act: taken earlier, it would let the lines of
    // seeding and arranging into the count.
    const qint64 last = lastLogId(conn);
    VERIFY_DATA(runStep(conn, act, posted));

    const QList<Line> lines = linesAfter(conn, last);
    if (table.isEmpty()) {
        QCOMPARE(lines.size(), 0);
        return;
    }
    // Checked before first() is called, which needs a list that is not empty.
    QCOMPARE(lines.size(), 1);
    const Line &l = lines.first();
    QCOMPARE(l.table, table);
    QCOMPARE(l.key, key);
    QCOMPARE(l.action, action);
    QCOMPARE(l.before, json(before));
    QCOMPARE(l.after, json(after));
    QCOMPARE(l.operatorId, QStringLiteral("01"));
    QCOMPARE(l.operatorName, QStringLiteral("管理员"));
    QCOMPARE(l.host, QSysInfo::machineHostName());
    const QDateTime at = QDateTime::fromString(l.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // LogTime is read as local time and may lie up to a minute to either side of now. A time
    // written in UTC would fail wherever the local offset is a minute or more.
    QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(l.time));
    // A password's hash is never written, whatever the column.
    QVERIFY(!l.raw.contains(QLatin1String("-hash")));
}

// Whatever a trigger is made of, each table of the one list writes one line
// for each insert, update and delete, naming the record. A table added to the
// list without a row here fails.
void tst_OperationLog::everyLoggedTableLogsEachChange()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    // A new row of each table, and a text column to change.
    const QMap<QString, std::pair<QString, QString>> rows{
        {QStringLiteral("Stock"), {QStringLiteral("INSERT INTO Stock (ProductID, DepotID, Quantity) VALUES (1, 1, 1)"), QStringLiteral("ProductName")}},
        {QStringLiteral("Sell"), {QStringLiteral("INSERT INTO Sell (ProductID, DepotID, Quantity) VALUES (1, 1, 1)"), QStringLiteral("ProductName")}},
        {QStringLiteral("Provider"), {QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('a')"), QStringLiteral("City")}},
        {QStringLiteral("Customer"), {QStringLiteral("INSERT INTO Customer (CompanyName) VALUES ('a')"), QStringLiteral("City")}},
        {QStringLiteral("Product"), {QStringLiteral("INSERT INTO Product (ProductName) VALUES ('a')"), QStringLiteral("Spec")}},
        {QStringLiteral("Depot"), {QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('a')"), QStringLiteral("Manager")}},
        {QStringLiteral("cuser"), {QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('09', 'a')"), QStringLiteral("username")}},
        {QStringLiteral("Transfer"),
         {QStringLiteral("INSERT INTO Transfer (ProductID, FromDepotID, ToDepotID, Quantity) VALUES (1, 1, 2, 1)"), QStringLiteral("Note")}},
        // Adjustments are never changed: their insert is what is logged.
        {QStringLiteral("Adjustment"), {QStringLiteral("INSERT INTO Adjustment (CountID, DepotID, ProductID, Quantity) VALUES (1, 1, 1, 1)"), QString()}},
    };
    // Compared in sorted order, so the order of the program's list is free, while a table missing
    // from either side fails.
    QStringList logged = vm::oplog::loggedTables();
    logged.sort();
    QStringList listed = rows.keys();
    listed.sort();
    QCOMPARE(logged, listed);
    for (const QString &table : logged) {
        const QString keyColumn = vm::oplog::keyColumnOf(table);
        const auto &[insert, column] = rows.value(table);
        qint64 last = lastLogId(conn);
        VERIFY_DATA(conn.exec(insert));
        // The newest row is found by its highest key. For cuser the key is text, so '09' must sort
        // after the user IDs already there.
        const QString key = db.scalar(QStringLiteral("SELECT max(%1) FROM %2").arg(keyColumn, table)).toString();
        QStringList seen, wanted{QStringLiteral("%1 %2 %3").arg(table, key, vm::oplog::inserted())};
        // Adds the lines since the last call and moves the starting point forward, so each step's
        // lines are gathered once and in order.
        auto collect = [&] {
            for (const Line &l : linesAfter(conn, last))
                seen << QStringLiteral("%1 %2 %3").arg(l.table, l.key, l.action);
            last = lastLogId(conn);
        };
        collect();
        // An empty column name ends the table's turn after its insert, leaving one wanted line
        // instead of three.
        if (!column.isEmpty()) {
            VERIFY_DATA(conn.exec(QStringLiteral("UPDATE %1 SET %2 = 'b' WHERE %3 = ?").arg(table, column, keyColumn), {{QString(), key}}));
            collect();
            VERIFY_DATA(conn.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, keyColumn), {{QString(), key}}));
            collect();
            wanted << QStringLiteral("%1 %2 %3").arg(table, key, vm::oplog::updated()) << QStringLiteral("%1 %2 %3").arg(table, key, vm::oplog::deleted());
        }
        // Comparing the whole sequence catches a missing line, a doubled one and one with the
        // wrong key or action alike.
        QCOMPARE(seen, wanted);
    }
}

void tst_OperationLog::nothingLoggedWithoutItsChange_data()
{
    QTest::addColumn<QString>("how");
    // Each text is both the row's name and the value that picks the branch in the test; the last
    // one falls to the final else.
    for (const char *how : {"rolled back", "refused by the schema", "posting out of range"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void tst_OperationLog::nothingLoggedWithoutItsChange()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, how);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    // An inventory row that one more receipt takes out of range: the
    // receipt's record is written before that is found.
    VERIFY_DATA(seedInventory(conn, QStringLiteral("1/1=999999999995")));
    const qint64 last = lastLogId(conn);
    const qint64 receipts = db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toLongLong();
    if (how == QLatin1String("rolled back")) {
        // No commit follows, so leaving this block has to undo the insert together with its line
        // before the count at the end.
        vm::Transaction tx(conn);
        VERIFY_DATA(conn.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('x')")));
        QCOMPARE(linesAfter(conn, last).size(), 1); // written, then taken back with its change
    } else if (how == QLatin1String("refused by the schema")) {
        // Makes sure the empty username really was refused; without the flag, an accepted insert
        // would get past the catch.
        bool refused = false;
        try {
            conn.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('03', '')"));
        } catch (const vm::DataError &) {
            refused = true;
        }
        QVERIFY(refused);
    } else {
        // The seeded 999999999995 plus 10 would be 1000000000005, which must come back as
        // OutOfRange. The unchanged count of Stock then shows that the record was taken back along
        // with its log line.
        const stock::Outcome o = post(conn, movement(Kind::Receipt, QStringLiteral("1"), QStringLiteral("1"), 10));
        QCOMPARE(int(o.status), int(stock::Status::OutOfRange));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Stock")).toLongLong(), receipts);
    }
    QCOMPARE(linesAfter(conn, last).size(), 0);
}

void tst_OperationLog::logRefusesChange()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    VERIFY_DATA(seedReferences(conn));
    const qint64 lines = db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog")).toLongLong();
    // On an empty log the statements below would touch no row, and a refusal made row by row would
    // never be put to the test.
    QVERIFY(lines > 0);
    QStringList attempts{QStringLiteral("UPDATE OperationLog SET OperatorName = 'x'"), QStringLiteral("DELETE FROM OperationLog"),
                         QStringLiteral("DELETE FROM OperationLog WHERE LogID = 1")};
    // In PostgreSQL, TRUNCATE does not fire DELETE triggers, so it needs an attempt of its own.
    if (backend == QLatin1String("postgresql"))
        attempts << QStringLiteral("TRUNCATE OperationLog");
    for (const QString &sql : attempts) {
        // Stays empty if the statement goes through, so an accepted change fails the check below
        // just as a refusal for some other reason does.
        QString error;
        try {
            conn.exec(sql);
        } catch (const vm::DataError &e) {
            error = e.text();
        }
        QVERIFY2(error.contains(QStringLiteral("操作日志只能添加")), qPrintable(sql + QStringLiteral(": ") + error));
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog")).toLongLong(), lines);
    // The count alone would not notice an UPDATE that got through, since it leaves the number of
    // lines as it was.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM OperationLog WHERE OperatorName = 'x'")).toLongLong(), 0);
    if (backend == QLatin1String("postgresql")) {
        // The program's role has given up the rights too (a superuser keeps them all).
        if (!db.scalar(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).toBool()) {
            // Called without a role, has_table_privilege() answers for the current user. The table
            // name is in lower case because PostgreSQL folds unquoted names that way.
            QVERIFY(!db.scalar(QStringLiteral("SELECT has_table_privilege('operationlog', 'UPDATE')")).toBool());
            QVERIFY(!db.scalar(QStringLiteral("SELECT has_table_privilege('operationlog', 'DELETE')")).toBool());
        }
        QVERIFY(db.scalar(QStringLiteral("SELECT has_table_privilege('operationlog', 'INSERT')")).toBool());
    }
}

void tst_OperationLog::eachConnectionNamesItsOperator()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    // Two connections to the same database, open at once with different operators: a line must
    // take the name from the connection that made the change.
    vm::Database a, b;
    VERIFY_DATA(a.open(db.setting()));
    VERIFY_DATA(b.open(db.setting()));
    VERIFY_DATA(a.setOperator(QStringLiteral("01"), QStringLiteral("管理员")));
    VERIFY_DATA(b.setOperator(QStringLiteral("02"), QStringLiteral("张三")));
    const qint64 last = lastLogId(a);
    VERIFY_DATA(a.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓')")));
    VERIFY_DATA(b.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('二号仓')")));
    // Changes the warehouse that b added; the line has to name 01, who changes it, not 02, who
    // created it.
    VERIFY_DATA(a.exec(QStringLiteral("UPDATE Depot SET Manager = '王五' WHERE DepotID = 2")));
    // A connection opened after sign-in takes the program's operator.
    vm::Database::setProgramOperator(QStringLiteral("03"), QStringLiteral("李四"));
    vm::Database c;
    VERIFY_DATA(c.open(db.setting()));
    // Cleared before c writes anything: the line naming 03 then proves that c took the operator
    // when it was opened. The setting is shared by the whole program, so leaving it would also
    // reach connections opened by later tests.
    vm::Database::setProgramOperator(QString(), QString());
    VERIFY_DATA(c.exec(QStringLiteral("DELETE FROM Depot WHERE DepotID = 1")));

    QStringList seen;
    for (const Line &l : linesAfter(a, last))
        seen << QStringLiteral("%1 %2 %3 %4").arg(l.operatorId, l.operatorName, l.action, l.key);
    // The lines of all three connections, in the order they were written, read through a.
    QCOMPARE(seen, (QStringList{QStringLiteral("01 管理员 新增 1"), QStringLiteral("02 张三 新增 2"), QStringLiteral("01 管理员 修改 2"),
                                QStringLiteral("03 李四 删除 1")}));
}

void tst_OperationLog::notesAndReading()
{
    QFETCH_GLOBAL(QString, backend);
    fx::TestDatabase db(backend);
    vm::Database &conn = db.raw();
    conn.setOperator(QStringLiteral("01"), QStringLiteral("管理员"));
    const qint64 last = lastLogId(conn);
    // Writes a line by a direct call, without a change to a logged table. With table and key left
    // empty, the line is expected under the name for the database as a whole.
    VERIFY_DATA(vm::oplog::note(conn, QString(), QString(), vm::oplog::backedUp(), {{QStringLiteral("file"), QStringLiteral("/tmp/a.db")}}));
    const QList<Line> lines = linesAfter(conn, last);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].table, QStringLiteral("数据库"));
    QCOMPARE(lines[0].action, QStringLiteral("备份"));
    QCOMPARE(lines[0].operatorName, QStringLiteral("管理员"));
    QCOMPARE(lines[0].after, json(QStringLiteral(R"({"file":"/tmp/a.db"})")));
    // Takes the two JSON texts as the log stores them and gives one "column：old → new" part per
    // column, with a null shown as （空）.
    QCOMPARE(vm::oplog::describeChange(QStringLiteral(R"({"City":"广州","Tel":"1"})"), QStringLiteral(R"({"City":"深圳","Tel":null})")),
             QStringLiteral("City：广州 → 深圳；Tel：1 → （空）"));
}

// The include after it is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(tst_OperationLog)
#include "tst_operationlog.moc"
