#pragma once
#include "schema.h"

#include <QString>

namespace vm {

// The database connection setting: an INI file with one [Connection] section
// whose keys are those of a connection string. Missing file: the embedded
// SQLite default in the user's data folder.
struct ConnectionSetting {
    Dialect provider = Dialect::SQLite;
    QString dataSource;      // SQLite: the database file; PostgreSQL: the server host
    QString initialCatalog = QStringLiteral("korvane"); // PostgreSQL database name
    QString userId;
    QString password;        // only when the setting file holds one; never shown
    int port = 0;            // 0: the driver's default
    bool persistSecurityInfo = false;
    // SQLite: the first start of a day backs the file up beside it, keeping
    // seven ("Daily Backup=False" turns it off).
    bool dailyBackup = true;
    // "Live Lists": open lists take in what other copies change (True, the
    // default); False shows each list as it was read.
    bool liveLists = true;

    static QString defaultPath();          // VELMORA_CONFIG, else <config>/velmora/velmora.ini
    static QString defaultDatabaseFile();  // <data>/velmora/velmora.db
    static ConnectionSetting defaults();

    // Reads the file; throws DataError naming an unknown key, provider or a bad line.
    static ConnectionSetting load(const QString &path);
    // Writes the file; mode 0600 whenever it holds a password.
    void save(const QString &path) const;

    QString providerName() const;
    QString describe() const; // for messages: never contains the password
};

} // namespace vm
