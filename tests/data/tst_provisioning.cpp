/*
 * Exercises createDatabase and databaseExists on targets that must not exist beforehand: SQLite
 * files in a temporary folder and catalogs on a PostgreSQL server. Successful creations are
 * handed, by the same ConnectionSetting, to verifyNewDatabase, which opens them through a Tdm and
 * checks version, administrator and row counts. Refusals come from calling again on an occupied
 * target or with a spoiled administrator, followed by a look at what is left there.
 */
#include "fixture.h"
#include "datatest.h"

#include "dataerror.h"
#include "datam.h"
#include "provisioning.h"
#include "schemaversion.h"

#include <QtTest>
#include <QUuid>

using namespace vm;

class tst_Provisioning : public QObject {
    Q_OBJECT
private slots:
    void createSqlite_data();
    void createSqlite();
    void sqliteRefusals();
    void createPostgresql();
};

namespace {

// A valid administrator; the refusal cases copy it and spoil one field, so that field alone
// explains the error.
FirstAdministrator admin()
{
    FirstAdministrator a;
    a.number = QStringLiteral("01");
    a.name = QStringLiteral("管理员");
    a.passwordHash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo");
    return a;
}

// What a new database must hold: the whole schema, one administrator, and
// reference rows only when asked for.
void verifyNewDatabase(const ConnectionSetting &s, bool sample)
{
    Tdm tdm(s);
    // Made at the program's schema version: nothing to upgrade at its first start.
    QCOMPARE(schemaversion::read(tdm.ADOConnection1), kSchemaVersion);
    TableDataset *u = tdm.ADO_user;
    VERIFY_DATA(u->Open());
    QCOMPARE(u->RecordCount(), 1);
    QCOMPARE(u->FieldByName(QStringLiteral("userID")).AsString(), QStringLiteral("01"));
    QCOMPARE(u->FieldByName(QStringLiteral("username")).AsString(), QStringLiteral("管理员"));
    // Compared with the very text passed in: the hash must be stored as given, neither hashed
    // again nor cut.
    QCOMPARE(u->FieldByName(QStringLiteral("pass")).AsString(), admin().passwordHash);
    QVERIFY(u->FieldByName(QStringLiteral("manager")).AsBoolean());
    for (TableDataset *t : {tdm.ADO_provider, tdm.ADO_customer, tdm.ADO_product, tdm.ADO_depot}) {
        VERIFY_DATA(t->Open());
        QVERIFY2((t->RecordCount() > 0) == sample, qPrintable(t->name()));
    }
    // The movement tables stay empty in both cases, even when sample rows are asked for.
    for (TableDataset *t : {tdm.ADO_stock, tdm.ADO_sell, tdm.ADO_storage}) {
        VERIFY_DATA(t->Open());
        QCOMPARE(t->RecordCount(), 0);
    }
    if (sample) {
        // Sample reference rows are usable as they are: named and keyed.
        tdm.ADO_product->First();
        QVERIFY(!tdm.ADO_product->FieldByName(QStringLiteral("ProductName")).AsString().isEmpty());
        QVERIFY(!tdm.ADO_product->FieldByName(QStringLiteral("ProductID")).AsString().isEmpty());
    }
}

// Drops a PostgreSQL catalog when the test leaves, whatever happened.
struct CatalogGuard {
    ConnectionSetting setting;
    ~CatalogGuard()
    {
        try {
            ConnectionSetting m = setting;
            // PostgreSQL will not drop the catalog a session is connected to, so the drop runs
            // from another one.
            m.initialCatalog = QStringLiteral("postgres");
            // The test turns this off in the setting it copies into the guard, so it is set again
            // here.
            m.persistSecurityInfo = true;
            Database db;
            db.open(m);
            QString name = setting.initialCatalog;
            // Inside a quoted identifier a double quote is written twice. The quoting itself is
            // needed because the test's name has blanks and capitals.
            name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            // IF EXISTS covers a catalog that was never made or is already gone; FORCE ends
            // sessions still connected to it.
            db.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        } catch (const DataError &e) {
            qWarning("could not drop %s: %s", qPrintable(setting.initialCatalog), qPrintable(e.text()));
        }
    }
};

} // namespace

void tst_Provisioning::createSqlite_data()
{
    QTest::addColumn<bool>("sample");
    QTest::newRow("with-sample-data") << true;
    QTest::newRow("schema-and-administrator-only") << false;
}

void tst_Provisioning::createSqlite()
{
    QFETCH(bool, sample);
    QTemporaryDir dir;
    ConnectionSetting s;
    s.provider = Dialect::SQLite;
    // Neither folder of this path exists in the fresh temporary directory, so creation has to make
    // both, one with a non-ASCII name.
    s.dataSource = dir.filePath(QStringLiteral("新建/shop/velmora.db"));
    QVERIFY(!databaseExists(s));
    VERIFY_DATA(createDatabase(s, admin(), sample));
    QVERIFY(databaseExists(s));
    verifyNewDatabase(s, sample);

    // A second run refuses and leaves the database alone.
    FirstAdministrator other = admin();
    // Number, name and the sample flag all differ from the first run, so a write by the second
    // would show: a second user row, or reference rows where none belong.
    other.number = QStringLiteral("09");
    other.name = QStringLiteral("other");
    VERIFY_ERROR_CONTAINS(createDatabase(s, other, !sample), s.dataSource);
    verifyNewDatabase(s, sample);
}

void tst_Provisioning::sqliteRefusals()
{
    QTemporaryDir dir;
    ConnectionSetting s;
    s.provider = Dialect::SQLite;

    // Some other file at that path is never overwritten.
    s.dataSource = dir.filePath(QStringLiteral("notes.db"));
    const QByteArray notes("not mine, keep me\n");
    {
        // The inner scope closes the file, which flushes the text to disk before createDatabase
        // looks at it.
        QFile f(s.dataSource);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(notes);
    }
    VERIFY_ERROR_CONTAINS(createDatabase(s, admin(), true), s.dataSource);
    {
        QFile f(s.dataSource);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), notes);
    }

    // An administrator without a name or a password hash creates nothing.
    s.dataSource = dir.filePath(QStringLiteral("new.db"));
    FirstAdministrator noName = admin();
    noName.name.clear();
    QVERIFY_THROWS_EXCEPTION(DataError, createDatabase(s, noName, false));
    FirstAdministrator noHash = admin();
    noHash.passwordHash.clear();
    QVERIFY_THROWS_EXCEPTION(DataError, createDatabase(s, noHash, false));
    QVERIFY(!QFile::exists(s.dataSource));

    // A failure half-way leaves no half-made file behind.
    FirstAdministrator badNumber = admin();
    // Three characters, one more than the userID column takes, so the number is present but cannot
    // be stored.
    badNumber.number = QStringLiteral("001");
    QVERIFY_THROWS_EXCEPTION(DataError, createDatabase(s, badNumber, true));
    QVERIFY(!QFile::exists(s.dataSource));
    // SQLite keeps its write-ahead log in a separate file, which deleting the database file alone
    // would leave behind.
    QVERIFY(!QFile::exists(s.dataSource + QStringLiteral("-wal")));
    // The same path must still be usable after three failed attempts.
    VERIFY_DATA(createDatabase(s, admin(), false));
    verifyNewDatabase(s, false);
}

void tst_Provisioning::createPostgresql()
{
    if (!fx::backends().contains(QStringLiteral("postgresql")))
        QSKIP("VELMORA_TEST_PG is not set");
    fx::TestDatabase server(QStringLiteral("postgresql"));
    // This row marks the existing catalog; the counts further down rely on it being the only
    // provider.
    server.exec(QStringLiteral("INSERT INTO Provider (CompanyName) VALUES ('kept')"));

    ConnectionSetting s = server.setting();
    s.persistSecurityInfo = false;
    // Blanks, capitals and Chinese characters make the name valid only when quoted; the random hex
    // digits keep runs from colliding.
    s.initialCatalog = QStringLiteral("Velmora 新库 ") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Copies the setting, so the catalog name must be final by now. It stands before the creation
    // so that a check that fails and returns early still drops the catalog.
    CatalogGuard guard{s};
    QVERIFY(!databaseExists(s));
    VERIFY_DATA(createDatabase(s, admin(), true));
    QVERIFY(databaseExists(s));
    verifyNewDatabase(s, true);
    VERIFY_ERROR_CONTAINS(createDatabase(s, admin(), false), s.initialCatalog);
    verifyNewDatabase(s, true);

    // An existing catalog is refused and stays as it was.
    VERIFY_ERROR_CONTAINS(createDatabase(server.setting(), admin(), true), server.setting().initialCatalog);
    // The refused call asked for sample data and an administrator, so one provider and no user
    // show that it wrote nothing.
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM Provider")).toInt(), 1);
    QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 0);

    // A failure half-way drops the new catalog again.
    ConnectionSetting failing = server.setting();
    failing.initialCatalog = QStringLiteral("vt_fail_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    CatalogGuard failingGuard{failing};
    FirstAdministrator badNumber = admin();
    badNumber.number = QStringLiteral("001");
    QVERIFY_THROWS_EXCEPTION(DataError, createDatabase(failing, badNumber, false));
    // Asked while failingGuard is still alive, so the catalog's absence is createDatabase's own
    // doing and not the guard's.
    QVERIFY(!databaseExists(failing));
}

QTEST_GUILESS_MAIN(tst_Provisioning)
#include "tst_provisioning.moc"
