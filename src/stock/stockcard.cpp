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
    auto where = [&](const QString &table) {
        QString w = QStringLiteral(" WHERE ProductID = ?");
        params.emplace_back(QString(), product);
        if (oneDepot) {
            w += QStringLiteral(" AND DepotID = ?");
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
    // Receipts before sales on one date, each by key; the balance is summed
    // in the database over every line up to each one.
    QString sql = QStringLiteral(
        "SELECT k, id, d, party, DepotID, DepotName, qin, qout, price, "
        "SUM(qin - qout) OVER (ORDER BY d NULLS FIRST, k, id ROWS UNBOUNDED PRECEDING) "
        "FROM (SELECT 0 AS k, StockID AS id, StockDate AS d, ProviderName AS party, DepotID, DepotName, "
        "COALESCE(Quantity, 0) AS qin, 0.0 AS qout, UnitPrice AS price FROM Stock");
    sql += where(QStringLiteral("Stock"));
    sql += QStringLiteral(" UNION ALL SELECT 1, SellID, SellDate, CustomerName, DepotID, DepotName, "
                          "0.0, COALESCE(Quantity, 0), UnitPrice FROM Sell");
    sql += where(QStringLiteral("Sell"));
    // A count's adjustments after the day's receipts and sales: a gain in, a
    // loss out; the party column carries the count's key.
    sql += QStringLiteral(" UNION ALL SELECT 2, AdjustID, AdjustDate, CAST(CountID AS TEXT), DepotID, DepotName, "
                          "CASE WHEN Quantity > 0 THEN Quantity ELSE 0.0 END, CASE WHEN Quantity < 0 THEN -Quantity ELSE 0.0 END, "
                          "0.0 FROM Adjustment");
    sql += where(QStringLiteral("Adjust"));
    sql += QStringLiteral(") m ORDER BY d NULLS FIRST, k, id");

    QSqlQuery q = db.exec(sql, params);
    while (q.next()) {
        CardLine l;
        l.kind = q.value(0).toInt() == 0 ? Kind::Receipt : Kind::Sale;
        l.recordKey = q.value(1).toLongLong();
        if (q.value(0).toInt() == 2) {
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
