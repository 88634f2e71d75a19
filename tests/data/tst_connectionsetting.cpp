/*
 * Exercises loading, saving and describing connection settings, and opening a database from them.
 * The file cases write raw text into a temporary directory, read it through
 * ConnectionSetting::load and compare the result value by value. The opening cases hand a setting
 * to a Database and look at both the error text and isOpen afterwards. Two PostgreSQL cases need a
 * test server and skip themselves without one, while the silent-server case brings its own
 * listening socket.
 */
#include "fixture.h"
#include "datatest.h"

#include "connectionsetting.h"
#include "database.h"
#include "dataerror.h"
#include "datam.h"

#include <QElapsedTimer>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vm;

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the table for the slot of the same name without the suffix. The slots share no members,
// so one can be run alone.
class tst_ConnectionSetting : public QObject {
    Q_OBJECT
private slots:
    void loadEveryKey();
    void readmeSampleLoads();
    void missingFileGivesSqliteDefault();
    void badFileIsRefused_data();
    void badFileIsRefused();
    void saveWithPasswordIsPrivate();
    void describeHidesPassword();
    void openSqliteErrors();
    void openPostgresqlErrors();
    void silentServerGivenUpSoon();
    void passwordNotKeptAfterConnecting();
};

namespace {

// Replaces whatever the file held, since WriteOnly alone truncates. The bytes go out unchanged, so
// a test can supply a byte-order mark or CR LF. A failing QVERIFY returns from this helper only:
// the calling test is marked failed but goes on running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Keeps only the nine rwx bits, so a regular file with mode 0100600 compares equal to 0600. A
// failed stat gives -1, which no masked mode can equal, so a missing file cannot pass a
// comparison.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

void tst_ConnectionSetting::loadEveryKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.ini"));
    // The text mixes forms that load has to accept: a comment line, spaces around the equals sign,
    // a key in lower case, and a password that itself holds =, ; and #. Only the first = may split
    // a line and no comment may start inside a value, or the password comes back cut.
    writeFile(path, "; the shop's server\n"
                    "[Connection]\n"
                    "Provider=PostgreSQL\n"
                    "Data Source = db.example.net\n"
                    "initial catalog=仓库账\n"
                    "User ID=clerk\n"
                    "Password=p=ss;#word\n"
                    "Port=5433\n"
                    "Persist Security Info=True\n"
                    "Live Lists=False\n");
    ConnectionSetting s;
    VERIFY_DATA(s = ConnectionSetting::load(path));
    QCOMPARE(s.provider, Dialect::PostgreSQL);
    QCOMPARE(s.dataSource, QStringLiteral("db.example.net"));
    QCOMPARE(s.initialCatalog, QStringLiteral("仓库账"));
    QCOMPARE(s.userId, QStringLiteral("clerk"));
    QCOMPARE(s.password, QStringLiteral("p=ss;#word"));
    QCOMPARE(s.port, 5433);
    QVERIFY(s.persistSecurityInfo);
    QVERIFY(!s.liveLists);
    // Written back, the key stays off.
    s.save(path);
    // Off differs from the default, so this fails if save leaves the key out: the reload would
    // then give true, as the next case shows.
    QVERIFY(!ConnectionSetting::load(path).liveLists);

    // Left out: the local server, the default catalog, no password kept.
    writeFile(path, "[Connection]\nProvider=PostgreSQL\n");
    VERIFY_DATA(s = ConnectionSetting::load(path));
    QCOMPARE(s.provider, Dialect::PostgreSQL);
    QVERIFY(s.dataSource.isEmpty());
    QCOMPARE(s.initialCatalog, QStringLiteral("korvane"));
    QCOMPARE(s.port, 0);
    QVERIFY(!s.persistSecurityInfo);
    QVERIFY(s.liveLists);
}

// The sample in the README works as it stands when copied into a file.
void tst_ConnectionSetting::readmeSampleLoads()
{
    QFile readme(QStringLiteral(VELMORA_README));
    // Text mode turns CR LF into LF, so the search for the fence and its line break also works on
    // a README with Windows line ends.
    QVERIFY2(readme.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(readme.fileName()));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("```ini\n"));
    QVERIFY2(start >= 0, "no ini sample in the README");
    // The opening fence with its line break is 7 characters, so start + 7 is the first character
    // of the sample. Searching from there keeps the opening fence from being taken for the closing
    // one.
    const qsizetype end = text.indexOf(QStringLiteral("```"), start + 7);
    QVERIFY(end > start);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.ini"));
    writeFile(path, text.mid(start + 7, end - start - 7).toUtf8());
    ConnectionSetting s;
    VERIFY_DATA(s = ConnectionSetting::load(path));
    QCOMPARE(s.provider, Dialect::PostgreSQL);
    QCOMPARE(s.dataSource, QStringLiteral("db.example.lan"));
    QCOMPARE(s.port, 5432);
    QCOMPARE(s.initialCatalog, QStringLiteral("korvane"));
    QCOMPARE(s.userId, QStringLiteral("velmora"));
    QVERIFY(!s.persistSecurityInfo);
    QVERIFY(s.liveLists);
}

void tst_ConnectionSetting::missingFileGivesSqliteDefault()
{
    QTemporaryDir dir;
    ConnectionSetting s;
    // A file that does not exist is no error: load returns a usable SQLite setting with the data
    // source already filled in.
    VERIFY_DATA(s = ConnectionSetting::load(dir.filePath(QStringLiteral("none.ini"))));
    QCOMPARE(s.provider, Dialect::SQLite);
    QCOMPARE(s.dataSource, ConnectionSetting::defaultDatabaseFile());
    QVERIFY(!s.dataSource.isEmpty());
    QVERIFY(s.password.isEmpty());

    const QString path = dir.filePath(QStringLiteral("velmora.ini"));
    // As a Windows editor saves it: byte-order mark and CR LF line ends.
    writeFile(path, "\xEF\xBB\xBF[Connection]\r\nProvider=SQLite\r\nData Source=/srv/shop/库存.db\r\n");
    VERIFY_DATA(s = ConnectionSetting::load(path));
    QCOMPARE(s.provider, Dialect::SQLite);
    QCOMPARE(s.dataSource, QStringLiteral("/srv/shop/库存.db"));
}

void tst_ConnectionSetting::badFileIsRefused_data()
{
    // The first column is the whole file, the second the text that the error has to contain, in
    // most rows the offending entry itself.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown-key") << QByteArray("[Connection]\nServer=db1\n") << QStringLiteral("Server");
    QTest::newRow("unknown-provider") << QByteArray("[Connection]\nProvider=SQLOLEDB.1\n") << QStringLiteral("SQLOLEDB.1");
    QTest::newRow("bad-port") << QByteArray("[Connection]\nProvider=PostgreSQL\nPort=54x\n") << QStringLiteral("54x");
    // 70000 parses as a number but lies above 65535, the highest TCP port, so a check for digits
    // alone would let it through.
    QTest::newRow("port-out-of-range") << QByteArray("[Connection]\nPort=70000\n") << QStringLiteral("70000");
    QTest::newRow("unknown-section") << QByteArray("[Database]\nProvider=SQLite\n") << QStringLiteral("[Database]");
    QTest::newRow("bad-live-lists") << QByteArray("[Connection]\nLive Lists=maybe\n") << QStringLiteral("maybe");
    QTest::newRow("line-without-value") << QByteArray("[Connection]\nProvider\n") << QStringLiteral("2");
    // 20 << 20 is 20 * 1048576 = 20971520 bytes of value on one line. Here the error speaks of the
    // size instead of quoting the entry.
    QTest::newRow("oversized") << QByteArray("[Connection]\nData Source=") + QByteArray(20 << 20, 'x') + "\n" << QStringLiteral("太大");
}

void tst_ConnectionSetting::badFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.ini"));
    writeFile(path, content);
    const QString err = dt::errorOf([&] { ConnectionSetting::load(path); });
    // An empty text means that load accepted the file. The path is required as well as the entry,
    // so that the reader of the message knows which file to correct.
    QVERIFY2(!err.isEmpty(), "no error");
    QVERIFY2(err.contains(named), qPrintable(err));
    QVERIFY2(err.contains(path), qPrintable(err));
}

void tst_ConnectionSetting::saveWithPasswordIsPrivate()
{
    QTemporaryDir dir;
    // The conf directory does not exist yet, so save has to create it before it can write.
    const QString path = dir.filePath(QStringLiteral("conf/velmora.ini"));
    ConnectionSetting s;
    s.provider = Dialect::PostgreSQL;
    s.dataSource = QStringLiteral("10.0.0.5");
    s.initialCatalog = QStringLiteral("shop");
    s.userId = QStringLiteral("clerk");
    s.password = QStringLiteral("pa ss=#;1");
    s.port = 6543;
    VERIFY_DATA(s.save(path));
    QCOMPARE(modeOf(path), 0600);
    ConnectionSetting back;
    VERIFY_DATA(back = ConnectionSetting::load(path));
    QCOMPARE(back.provider, s.provider);
    QCOMPARE(back.dataSource, s.dataSource);
    QCOMPARE(back.initialCatalog, s.initialCatalog);
    QCOMPARE(back.userId, s.userId);
    QCOMPARE(back.password, s.password);
    QCOMPARE(back.port, s.port);
    // The flag was not set above, so storing a password must not turn it on.
    QCOMPARE(back.persistSecurityInfo, false);

    // A file that was readable by others becomes private once it holds a password.
    const QString shared = dir.filePath(QStringLiteral("shared.ini"));
    writeFile(shared, "[Connection]\nProvider=SQLite\n");
    // Setting the mode explicitly makes the start state 0644 whatever the umask of the run, so the
    // 0600 found later is due to save.
    QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QCOMPARE(modeOf(shared), 0644);
    VERIFY_DATA(s.save(shared));
    QCOMPARE(modeOf(shared), 0600);
    QCOMPARE(ConnectionSetting::load(shared).password, s.password);

    // Without a password nothing secret is written.
    s.password.clear();
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    VERIFY_DATA(s.save(plain));
    QVERIFY(ConnectionSetting::load(plain).password.isEmpty());
    QFile f(plain);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Looking at the raw bytes also catches a Password key written with an empty value, which the
    // reloaded setting would not show.
    QVERIFY(!f.readAll().contains("Password"));
}

void tst_ConnectionSetting::describeHidesPassword()
{
    const QString secret = QStringLiteral("Geheim-42");
    ConnectionSetting pg;
    pg.provider = Dialect::PostgreSQL;
    pg.dataSource = QStringLiteral("db.example.net");
    pg.userId = QStringLiteral("clerk");
    pg.initialCatalog = QStringLiteral("shop");
    pg.password = secret;
    // The flag is on, so leaving the password out of the description must not depend on it.
    pg.persistSecurityInfo = true;
    const QString text = pg.describe();
    QVERIFY2(!text.contains(secret), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("db.example.net")));
    QVERIFY(text.contains(QStringLiteral("shop")));
    ConnectionSetting lite = ConnectionSetting::defaults();
    lite.password = secret;
    QVERIFY(!lite.describe().contains(secret));
    QVERIFY(lite.describe().contains(lite.dataSource));
}

void tst_ConnectionSetting::openSqliteErrors()
{
    QTemporaryDir dir;
    ConnectionSetting s;
    s.provider = Dialect::SQLite;

    s.dataSource = dir.filePath(QStringLiteral("missing.db"));
    Database db;
    // SQLite by default creates a missing file when it opens one. Here that has to be an error, or
    // a mistyped path would start an empty database.
    VERIFY_ERROR_CONTAINS(db.open(s), s.dataSource);
    QVERIFY(!db.isOpen());
    QVERIFY(!QFile::exists(s.dataSource)); // not created by opening
    // The data module does not come up without its connection.
    VERIFY_ERROR_CONTAINS(Tdm tdm(s), s.dataSource);

    s.dataSource = dir.filePath(QStringLiteral("garbage.db"));
    QByteArray junk;
    // The bytes run 11, 48, 85 and so on: the same on every run, and not the header text with
    // which a SQLite file begins.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 37 + 11) & 0xff));
    writeFile(s.dataSource, junk);
    VERIFY_ERROR_CONTAINS(db.open(s), QStringLiteral("file is not a database"));
    QVERIFY(!db.isOpen());
    VERIFY_ERROR_CONTAINS(db.exec(QStringLiteral("SELECT 1")), QStringLiteral("数据库未连接"));
    QFile f(s.dataSource);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), junk); // left as it was
}

void tst_ConnectionSetting::openPostgresqlErrors()
{
    if (!fx::backends().contains(QStringLiteral("postgresql")))
        QSKIP("VELMORA_TEST_PG is not set");
    fx::TestDatabase server(QStringLiteral("postgresql"));
    ConnectionSetting s = server.setting();

    // Each wrong setting is a copy that differs from s in one value, so the error can only stem
    // from that value and s stays right for the last step.
    ConnectionSetting refused = s;
    refused.port = 1; // nothing listens there
    Database db;
    const QString err = dt::errorOf([&] { db.open(refused); });
    QVERIFY2(err.contains(QStringLiteral("port 1")) && err.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(err));
    QVERIFY(!db.isOpen());

    ConnectionSetting missing = s;
    missing.initialCatalog = QStringLiteral("velmora_no_such_catalog");
    VERIFY_ERROR_CONTAINS(db.open(missing), QStringLiteral("\"velmora_no_such_catalog\" does not exist"));
    QVERIFY(!db.isOpen());

    // Recovers: the same object connects once the setting is right.
    VERIFY_DATA(db.open(s));
    QVERIFY(db.isOpen());
    // A query shows more than isOpen does: the connection has reached the test catalog, where
    // cuser exists and is empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM cuser")).toInt(), 0);
}

// A port where something accepts connections and never answers: the attempt
// ends within a few seconds with a message that says so.
void tst_ConnectionSetting::silentServerGivenUpSoon()
{
    // The kernel completes the handshake for connections in the listen queue, so without a call to
    // accept the client is connected and then waits for an answer that never comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel pick a free port, so the test cannot collide with a running service.
    // getsockname then writes the chosen port into addr.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 && ::listen(fd, 8) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
    ConnectionSetting s;
    s.provider = Dialect::PostgreSQL;
    s.dataSource = QStringLiteral("127.0.0.1");
    // The port in addr is in network byte order: without ntohs, 5432 would read as 14357 on a
    // little-endian machine.
    s.port = ntohs(addr.sin_port);
    s.userId = QStringLiteral("clerk");
    Database db;
    QElapsedTimer clock;
    clock.start();
    const QString err = dt::errorOf([&] { db.open(s); });
    // The time is taken and the socket closed before the checks, because a failing QVERIFY2
    // returns at once and would leave the descriptor open.
    const qint64 waited = clock.elapsed();
    ::close(fd);
    QVERIFY2(err.contains(QStringLiteral("没有回应")) && err.contains(QString::number(s.port)), qPrintable(err));
    QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
    QVERIFY(!db.isOpen());
}

void tst_ConnectionSetting::passwordNotKeptAfterConnecting()
{
    if (!fx::backends().contains(QStringLiteral("postgresql")))
        QSKIP("VELMORA_TEST_PG is not set");
    fx::TestDatabase server(QStringLiteral("postgresql"));
    ConnectionSetting s = server.setting();
    s.password = QStringLiteral("any-secret"); // the test server trusts every local login
    s.persistSecurityInfo = false;
    Database db;
    VERIFY_DATA(db.open(s));
    // The setting does hold a password, so the empty one in the handle is the work of open with
    // the flag off. The second open, with the flag on, keeps it.
    QVERIFY(db.handle().password().isEmpty());
    db.close();
    s.persistSecurityInfo = true;
    VERIFY_DATA(db.open(s));
    QCOMPARE(db.handle().password(), s.password);
}

// This main sets up a QCoreApplication, so the tests need no display. The .moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ConnectionSetting)
#include "tst_connectionsetting.moc"
