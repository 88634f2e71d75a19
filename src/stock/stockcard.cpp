#include "stockcard.h"

#include "database.h"

#include <QSqlQuery>

namespace stock {

Card stockCard(vm::Database &db, const CardFilter &f)
{
    Card card;
    bool ok = false;
    const qlonglong product = f.productId.trimmed().toLongLong(&ok);
    if (!ok)
        return card;
    qlonglong depot = 0;
    const bool oneDepot = !f.depotId.trimmed().isEmpty();
    if (oneDepot && (depot = f.depotId.trimmed().toLongLong(&ok), !ok))
        return card;

    const bool pg = db.dialect() == vm::Dialect::PostgreSQL;
    auto dateValue = [&](const QDate &d) { return pg ? QVariant(d) : QVariant(d.toString(Qt::ISODate)); };
    vm::Params params;
    auto where = [&](const QString &table, const QString &depotColumn = QStringLiteral("DepotID")) {
        QString w = QStringLiteral(" WHERE ProductID = ?");
        params.emplace_back(QString(), product);
        if (oneDepot) {
            w += QStringLiteral(" AND %1 = ?").arg(depotColumn);
            params.emplace_back(QString(), depot);
        }
        // Later records do not change the balances before them; the undated
        // ones come first and so always count.
        if (f.to.isValid()) {
            w += QStringLiteral(" AND (%1Date IS NULL OR %1Date <= ?)").arg(table);
            params.emplace_back(QString(), dateValue(f.to));
        }
        return w;
    };
    // On one date receipts, then transfers, then sales, each by key; a
    // transfer's out leg before its in leg. The balance is summed in the
    // database over every line up to each one.
    QString sql = QStringLiteral(
        "SELECT k, id, d, party, DepotID, DepotName, qin, qout, price, "
        "SUM(qin - qout) OVER (ORDER BY d NULLS FIRST, g, id, k ROWS UNBOUNDED PRECEDING) "
        "FROM (SELECT 0 AS k, 0 AS g, StockID AS id, StockDate AS d, ProviderName AS party, DepotID, DepotName, "
        "COALESCE(Quantity, 0) AS qin, 0.0 AS qout, UnitPrice AS price FROM Stock");
    sql += where(QStringLiteral("Stock"));
    sql += QStringLiteral(" UNION ALL SELECT 1, 2, SellID, SellDate, CustomerName, DepotID, DepotName, "
                          "0.0, COALESCE(Quantity, 0), UnitPrice FROM Sell");
    sql += where(QStringLiteral("Sell"));
    // A transfer is a line on each warehouse's card, naming the other one.
    sql += QStringLiteral(" UNION ALL SELECT 2, 1, TransferID, TransferDate, ToDepotName, FromDepotID, FromDepotName, "
                          "0.0, COALESCE(Quantity, 0), NULL FROM Transfer");
    sql += where(QStringLiteral("Transfer"), QStringLiteral("FromDepotID"));
    sql += QStringLiteral(" UNION ALL SELECT 3, 1, TransferID, TransferDate, FromDepotName, ToDepotID, ToDepotName, "
                          "COALESCE(Quantity, 0), 0.0, NULL FROM Transfer");
    sql += where(QStringLiteral("Transfer"), QStringLiteral("ToDepotID"));
    // A count's adjustments after the day's receipts, transfers and sales: a
    // gain in, a loss out; the party column carries the count's key.
    sql += QStringLiteral(" UNION ALL SELECT 4, 3, AdjustID, AdjustDate, CAST(CountID AS TEXT), DepotID, DepotName, "
                          "CASE WHEN Quantity > 0 THEN Quantity ELSE 0.0 END, CASE WHEN Quantity < 0 THEN -Quantity ELSE 0.0 END, "
                          "0.0 FROM Adjustment");
    sql += where(QStringLiteral("Adjust"));
    sql += QStringLiteral(") m ORDER BY d NULLS FIRST, g, id, k");

    QSqlQuery q = db.exec(sql, params);
    while (q.next()) {
        CardLine l;
        const int k = q.value(0).toInt();
        l.kind = k == 0 ? Kind::Receipt : k == 1 ? Kind::Sale : Kind::Transfer;
        l.recordKey = q.value(1).toLongLong();
        if (k == 4) {
            l.adjustment = true;
            l.kind = q.value(6).toDouble() > 0 ? Kind::Receipt : Kind::Sale;
        }
        l.date = q.value(2).isNull() ? QDate() : q.value(2).toDate();
        l.in = q.value(6).toDouble();
        l.out = q.value(7).toDouble();
        l.balance = q.value(9).toDouble();
        if (f.from.isValid() && (!l.date.isValid() || l.date < f.from)) {
            card.opening = l.balance;
            continue;
        }
        if (l.adjustment)
            l.countKey = q.value(3).toLongLong();
        else
            l.party = q.value(3).toString();
        l.depotId = q.value(4).toString();
        l.depotName = q.value(5).toString();
        l.price = q.value(8).toDouble();
        card.totalIn += l.in;
        card.totalOut += l.out;
        card.lines.push_back(std::move(l));
    }
    card.closing = card.lines.empty() ? card.opening : card.lines.back().balance;
    return card;
}

} // namespace stock
