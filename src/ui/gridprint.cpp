/*
 * Forwards each printing call to the output module, fetched anew through outputModule(), so
 * nothing is loaded until something is printed, previewed or counted.
 */
#include "gridprint.h"

#include "outputmodule.h"

namespace ui {

// Keeps a reference to the table, which must outlive the printer; the heading is owned.
GridPrinter::GridPrinter(const TableSource &table, PrintHeading heading) : m_table(table), m_heading(std::move(heading)) {}

void GridPrinter::chooseOrientation(QPrinter *printer) const { outputModule().chooseOrientation(m_table, printer); }

int GridPrinter::pageCount(QPrinter *printer) const { return outputModule().pageCount(m_table, m_heading, printer); }

bool GridPrinter::print(QPrinter *printer, const std::function<bool(int, int)> &progress) const
{
    return outputModule().print(m_table, m_heading, printer, progress);
}

void printWithDialogs(QWidget *parent, const TableSource &table, const PrintHeading &heading, bool preview)
{
    outputModule().printWithDialogs(parent, table, heading, preview);
}

} // namespace ui
