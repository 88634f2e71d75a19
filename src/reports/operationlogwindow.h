#pragma once
#include <QDialog>
#include <QString>

#include "daterange.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ui {
class DataSource;
class DBGrid;
} // namespace ui
namespace vm {
class QueryDataset;
struct Changes;
}

namespace reports {

// 操作日志: the operation log's lines, newest first, filtered by operator,
// table, record key and date range, on the shared grid (sort, export, print,
// live list). The caller checks that the operator is an administrator.
class OperationLogWindow : public QDialog {
    Q_OBJECT
public:
    // Opens filtered to one record when table and key are given.
    explicit OperationLogWindow(QWidget *parent = nullptr, const QString &table = QString(), const QString &key = QString());
    ~OperationLogWindow() override;

    void showLines();

private:
    QString filterText() const;
    void followLog(const vm::Changes &changes);

    QComboBox *m_operator;
    QComboBox *m_table;
    QLineEdit *m_key;
    ui::DateRange m_dates;
    QPushButton *m_show;
    vm::QueryDataset *m_lines;
    ui::DataSource *m_source;
    ui::DBGrid *m_grid;
    qint64 m_newest = 0; // the newest line when the list was last read
};

} // namespace reports
