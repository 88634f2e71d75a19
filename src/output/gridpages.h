/*
 * Declares the paged printing of a table: a GridPages binds one table and one heading, and its
 * calls work out the pages for whichever printer they are given.
 */
#pragma once
#include "gridprint.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <functional>

class QPrinter;
class QWidget;

namespace output {

// ui::GridPrinter's work (gridprint.h says what a printout holds).
class GridPages {
public:
    GridPages(const ui::TableSource &table, ui::PrintHeading heading);
    void chooseOrientation(QPrinter *printer) const;
    int pageCount(QPrinter *printer) const;
    bool print(QPrinter *printer, const std::function<bool(int, int)> &progress = {}) const;

private:
    struct Layout;
    Layout layout(QPrinter *printer) const;
    // Held by reference, so the table must outlive this object.
    const ui::TableSource &m_table;
    ui::PrintHeading m_heading;
    int m_rows;
};

// ui::printWithDialogs.
void printWithDialogs(QWidget *parent, const ui::TableSource &table, const ui::PrintHeading &heading, bool preview);

} // namespace output
