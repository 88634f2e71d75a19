#pragma once
#include "changefeed.h"
#include "connectionsetting.h"
#include "database.h"
#include "dataset.h"

#include <QObject>

namespace vm {

// The data module: the one connection and every dataset the windows share.
// No window owns a dataset; each opens what it needs and closes it again.
class Tdm : public QObject {
    Q_OBJECT
public:
    // Opens the connection at once; throws DataError when it cannot.
    explicit Tdm(const ConnectionSetting &setting, QObject *parent = nullptr, Database::OpenCheck check = Database::OpenCheck::None);
    ~Tdm() override;

    Database ADOConnection1;
    TableDataset *ADO_provider;
    TableDataset *ADO_customer;
    TableDataset *ADO_product;
    TableDataset *ADO_depot;
    TableDataset *ADO_stock;
    TableDataset *ADO_sell;
    TableDataset *ADO_storage;
    TableDataset *ADO_transfer;
    QueryDataset *ADOQ_cx;
    TableDataset *ADO_user;

    // Live lists: the feed of what other copies change, once started (the
    // program starts it when the setting allows; tests when they need it).
    ChangeFeed *live = nullptr;
    // Starts it; false when the change log cannot be had (no right to create
    // it, a read-only file), with liveError() saying why: lists then show
    // what they read, as before.
    bool startLiveLists();
    QString liveError() const { return m_liveError; }

private:
    QString m_liveError;
};

// The program's data module, created first at start-up and freed last.
extern Tdm *dm;

} // namespace vm
