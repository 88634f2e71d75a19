/*
 * Passes the signals of one replaceable dataset on as its own, so listeners stay connected when
 * the dataset changes.
 */
#include "datasource.h"

#include "dataset.h"

namespace ui {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

// The signals sent from here reach nobody, as no one can be connected yet; users must read the
// initial state themselves.
DataSource::DataSource(vm::Dataset *ds, QObject *parent) : QObject(parent) { setDataSet(ds); }

void DataSource::setDataSet(vm::Dataset *ds)
{
    disconnect(m_c1);
    disconnect(m_c2);
    disconnect(m_c3);
    m_ds = ds;
    if (ds) {
        m_c1 = connect(ds, &vm::Dataset::recordChanged, this, &DataSource::DataChange);
        m_c2 = connect(ds, &vm::Dataset::stateChanged, this, &DataSource::StateChange);
        m_c3 = connect(ds, &vm::Dataset::currentRowChanged, this, [this] { emit DataChange(-1); });
    }
    emit DataSetChanged();
    emit DataChange(-1);
}

} // namespace ui

#include "moc_datasource.cpp"
