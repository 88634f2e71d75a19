#pragma once
#include "stockcount.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {
class DBGrid;
}
namespace vm {
class MemoryDataset;
}

namespace movements {

// 库存盘点: the operator opens a count sheet for a warehouse (or picks one
// kept, a draft or a posted one), types the counted quantity of the line
// chosen in the grid (saved at once; an empty box is "not counted") and sees
// its difference as they type; 过账 posts the sheet after a confirmation
// listing the lines that change, and asks again, with the new figures, when
// stock moved meanwhile. The sheet prints blank (a column to write in), fills
// from a CSV or XLSX file, and like any list exports and prints.
class StockCountWindow : public QDialog {
    Q_OBJECT
public:
    explicit StockCountWindow(QWidget *parent = nullptr);

    void openNewSheet();
    void showSheet(const QString &countId);
    void post();
    void fillFromFile(const QString &path);
    void printBlank(bool preview);

private:
    void fillCounts(const QString &select);
    void showRows(bool blank = false);
    void showSummary();
    void currentLineChanged();
    void countedEdited(const QString &text);
    void nextLine();
    int currentLine() const;
    QString filterText() const;
    void chooseFile();

    std::optional<stock::CountSheet> m_sheet;
    bool m_blank = false;
    QComboBox *m_depot;
    QPushButton *m_open;
    QComboBox *m_counts;
    ui::DBGrid *m_grid;
    vm::MemoryDataset *m_rows;
    QLineEdit *m_counted;
    QLabel *m_difference;
    QLabel *m_summary;
    QPushButton *m_post;
    QPushButton *m_import;
    QPushButton *m_printBlank;
};

} // namespace movements
