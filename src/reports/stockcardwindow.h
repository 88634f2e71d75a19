#pragma once
#include <QDialog>
#include <QString>

#include "daterange.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {
class DBGrid;
}
namespace vm {
class MemoryDataset;
}

namespace reports {

// 库存明细账: one product's receipts, sales and count adjustments (盘盈/盘亏) in date order with the running
// balance, optionally for one warehouse and a date range; the opening balance
// on the first line, the totals on the last. The balance always runs over the
// whole history, so a filter never shows a wrong figure. A header click sorts
// the lines between those two, which keep their places.
class StockCardWindow : public QDialog {
    Q_OBJECT
public:
    // Opens on the given product (and warehouse) when they are set.
    explicit StockCardWindow(QWidget *parent = nullptr, const QString &productId = QString(), const QString &depotId = QString());

    void showCard();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fillChoices(const QString &productId, const QString &depotId);
    QString filterText() const;
    // Live lists: the card shown is read again when another copy posts.
    void reloadIfStale();
    bool m_stale = false;

    QComboBox *m_product;
    QComboBox *m_depot;
    ui::DateRange m_dates;
    QPushButton *m_show;
    vm::MemoryDataset *m_lines;
    ui::DBGrid *m_grid;
    QLabel *m_summary;
};

// Opens the card of a product (and warehouse) modally over `parent`.
void openStockCard(QWidget *parent, const QString &productId, const QString &depotId = QString());

} // namespace reports
