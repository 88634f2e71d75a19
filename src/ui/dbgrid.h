#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include "dataset.h"

namespace ui {

class DataSource;

struct GridColumn {
    QString field;
    QString title;
    int width = 0; // 0: the view's default
};

// The rows of a dataset as a read-only table; the columns are fixed, each bound
// to the result column of the same name, compared without regard to case.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DatasetModel(QObject *parent = nullptr);
    void setDataSet(vm::Dataset *ds);
    void setColumns(const QList<GridColumn> &cols);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    void remap();
    QPointer<vm::Dataset> m_ds;
    QList<GridColumn> m_cols;
    QList<int> m_map;
    QList<QMetaObject::Connection> m_conns;
};

// A read-only grid over a data source: clicking a row makes it current, and
// the highlighted row follows the dataset's current row.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    void setColumns(const QList<GridColumn> &cols);
    DatasetModel *datasetModel() const { return m_model; }

signals:
    void entered(); // the grid received the focus

protected:
    void focusInEvent(QFocusEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void followDataset();
    // While the dataset still reads rows (a progressive open), a bar in the
    // grid's lower right corner shows how many it holds.
    void watchFetching();
    void showFetchProgress();
    QPointer<DataSource> m_source;
    DatasetModel *m_model;
    bool m_syncing = false;
    QProgressBar *m_progress = nullptr;
    QList<QMetaObject::Connection> m_fetchConns;
};

// First, prior, next and last over a data source.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    QToolButton *button(int i) const { return m_buttons[i]; } // 0 first .. 3 last

private:
    void updateButtons();
    QPointer<DataSource> m_source;
    QToolButton *m_buttons[4];
};

} // namespace ui
