#pragma once
#include <QObject>
#include <QPointer>

#include "dataset.h"

namespace ui {

// A window's data source over one shared dataset: what its grid and
// data-aware controls show. DataChange fires when the current row moves or
// its data changes (field -1: every field).
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    DataSource(vm::Dataset *ds, QObject *parent);
    void setDataSet(vm::Dataset *ds);
    vm::Dataset *dataSet() const { return m_ds; }

signals:
    void DataChange(int field);
    void StateChange();
    void DataSetChanged();

private:
    QPointer<vm::Dataset> m_ds;
    QMetaObject::Connection m_c1, m_c2, m_c3;
};

} // namespace ui
