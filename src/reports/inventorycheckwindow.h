#pragma once
#include "inventorycheck.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace ui {
class DBGrid;
}
namespace vm {
class MemoryDataset;
}

namespace reports {

// 库存核对: every inventory row held against the receipts minus the sales of
// its pair; the pairs that differ and the rows whose product or warehouse is
// gone are listed, a double click opens a pair's stock card, and an
// administrator can set the differing rows to their expected figures.
class InventoryCheckWindow : public QDialog {
    Q_OBJECT
public:
    InventoryCheckWindow(QWidget *parent, bool administrator);

    void runCheck();
    void repairClick();

private:
    void openCard(int row); // a row of the check's findings, in their own order

    bool m_administrator;
    stock::InventoryCheck m_check;
    vm::MemoryDataset *m_findings;
    ui::DBGrid *m_grid;
    QLabel *m_summary;
    QPushButton *m_recheck;
    QPushButton *m_repair;
};

} // namespace reports
