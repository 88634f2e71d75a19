/*
 * Prints the stock check line by line and, on request, has the differing rows corrected. One
 * report drives the run: its differences and orphans are printed first, then a repair may follow,
 * after which a second check replaces the report. The summary and the return value therefore
 * describe the stock after the repair, while the lines above them show it before.
 */
#include "inventorycommand.h"

#include "inventorycheck.h"
#include "printable.h"
#include "textrules.h"

namespace {

QString pairText(const QString &product, const QString &productName, const QString &depot, const QString &depotName)
{
    // Names as stored: whatever they hold, they print on this one line.
    using admin::printable;
    // One arg() call takes all four texts, so a name containing "%1" is printed as it stands;
    // chained calls would substitute into it.
    return QStringLiteral("product %1 (%2) in warehouse %3 (%4)").arg(printable(product), printable(productName), printable(depot), printable(depotName));
}

} // namespace

int checkInventoryCommand(vm::Database &db, bool repair, QTextStream &out)
{
    stock::InventoryCheck check = stock::checkInventory(db);
    for (const stock::Difference &d : check.differences)
        out << "inventory: " << pairText(d.productId, d.productName, d.depotId, d.depotName) << ": on hand "
            << (d.hasRow ? vm::formatGeneral(d.onHand) : QStringLiteral("none (0)")) << ", expected "
            << vm::formatGeneral(d.expected) << " (" << d.receipts << " receipts, " << d.sales << " sales, " << d.transfers << " transfers, "
            << d.adjustments << " adjustments), difference "
            << vm::formatGeneral(d.difference()) << "\n";
    for (const stock::Orphan &o : check.orphans)
        out << "inventory: row of " << pairText(o.productId, o.productName, o.depotId, o.depotName) << " holds "
            << vm::formatGeneral(o.quantity) << " but its "
            << (o.productMissing && o.depotMissing ? "product and warehouse are" : o.productMissing ? "product is" : "warehouse is")
            << " gone\n";
    // Orphaned rows alone start no repair.
    if (repair && !check.differences.empty()) {
        std::vector<stock::Difference> changed;
        const stock::Outcome o = stock::repairInventory(db, &changed);
        // A failed repair ends the command here, with the reason in place of the closing summary.
        if (!o.saved()) {
            out << "inventory: not repaired: " << admin::printableLines(o.reason, QStringLiteral("  ")) << "\n";
            return 1;
        }
        // These lines come from what the repair reports as changed, not from the first check's
        // list.
        for (const stock::Difference &d : changed)
            out << "repaired: " << pairText(d.productId, d.productName, d.depotId, d.depotName) << ": "
                << (d.hasRow ? vm::formatGeneral(d.onHand) : QStringLiteral("none")) << " -> " << vm::formatGeneral(d.expected) << "\n";
        check = stock::checkInventory(db);
    }
    if (!check.orphans.empty())
        out << "inventory: rows of products or warehouses that are gone are left alone; delete them by hand if they hold nothing\n";
    out << "inventory: " << (check.clean() ? "consistent" : "INCONSISTENT") << " (" << check.differences.size()
        << " differing pairs, " << check.orphans.size() << " orphaned rows)\n";
    out.flush();
    return check.clean() ? 0 : 1;
}
