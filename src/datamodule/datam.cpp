/*
 * Opens the shared connection, hangs the datasets on it as children of this object, and starts the
 * change feed on request. Construction goes connection first, datasets second, and the destructor
 * stops the feed before it closes the datasets.
 */
#include "datam.h"

#include "dataerror.h"

namespace vm {

// The constructor leaves this pointer alone; only the destructor here clears it.
Tdm *dm = nullptr;

Tdm::Tdm(const ConnectionSetting &setting, QObject *parent, Database::OpenCheck check) : QObject(parent)
{
    setObjectName(QStringLiteral("dm"));
    ADOConnection1.open(setting, QString(), check);
    ADO_provider = new TableDataset(&ADOConnection1, QStringLiteral("ADO_provider"), QStringLiteral("Provider"), this);
    ADO_customer = new TableDataset(&ADOConnection1, QStringLiteral("ADO_customer"), QStringLiteral("Customer"), this);
    ADO_product = new TableDataset(&ADOConnection1, QStringLiteral("ADO_product"), QStringLiteral("Product"), this);
    ADO_depot = new TableDataset(&ADOConnection1, QStringLiteral("ADO_depot"), QStringLiteral("Depot"), this);
    ADO_stock = new TableDataset(&ADOConnection1, QStringLiteral("ADO_stock"), QStringLiteral("Stock"), this);
    ADO_sell = new TableDataset(&ADOConnection1, QStringLiteral("ADO_sell"), QStringLiteral("Sell"), this);
    ADO_storage = new TableDataset(&ADOConnection1, QStringLiteral("ADO_storage"), QStringLiteral("Storage"), this);
    ADO_transfer = new TableDataset(&ADOConnection1, QStringLiteral("ADO_transfer"), QStringLiteral("Transfer"), this);
    ADOQ_cx = new QueryDataset(&ADOConnection1, QStringLiteral("ADOQ_cx"), this);
    ADO_user = new TableDataset(&ADOConnection1, QStringLiteral("ADO_user"), QStringLiteral("cuser"), this);
}

bool Tdm::startLiveLists()
{
    // After a failed start the feed object is kept, so a later call tries the same one again.
    if (!live)
        live = new ChangeFeed(ADOConnection1, this);
    try {
        live->start();
    } catch (const DataError &e) {
        m_liveError = e.text();
        return false;
    }
    m_liveError.clear();
    return true;
}

// The connection is a member and dies when this body ends, but QObject deletes the child datasets
// only after that, so they must be closed here.
Tdm::~Tdm()
{
    if (live)
        live->stop();
    // Datasets first, then the connection they use.
    for (Dataset *d : findChildren<Dataset *>())
        d->Close();
    // Another instance may go without blanking the shared pointer.
    if (dm == this)
        dm = nullptr;
}

} // namespace vm

#include "moc_datam.cpp"
