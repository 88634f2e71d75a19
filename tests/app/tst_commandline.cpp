/*
 * Checks the command line at three depths. ReadCommandLine is called directly with argument lists
 * and its result compared field by field; the built programs are then started in a bare
 * environment and judged by status and output; last, a parsed setting path is handed to RunVelmora
 * to see which file it reads. The first two are driven by tables whose columns must match the
 * QFETCH calls in type and name. Status 2 marks a usage error or, in the last test, a setting that
 * can't be used, while a start without a display ends with 1.
 */
#include "fixture.h"

#include "appstate.h"
#include "commandline.h"
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The command line: help and version without a display or a database, usage
// errors that say what was wrong, and --config as the setting the program reads.
class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void programsExitWithoutDisplay_data();
    void programsExitWithoutDisplay();
    void configFileIsTheSettingRead();
};

// "done" tells the caller to print the output and leave with the status; when it is false the
// program goes on to start. In these rows the help and version texts go to standard output with
// status 0, and refusals go to standard error with status 2.
void tst_CommandLine::read_data()
{
    QTest::addColumn<QStringList>("args"); // after the program name; %1: an existing setting file
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("toStderr");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<bool>("hasSetting");
    const QString ver = QStringLiteral("velmora " VELMORA_VERSION "\n");
    QTest::newRow("no-arguments") << QStringList() << true << false << 0 << false << QString() << false;
    QTest::newRow("help-en") << QStringList{QStringLiteral("--help")} << false << true << 0 << false << QStringLiteral("Usage: velmora") << false;
    QTest::newRow("help-zh") << QStringList{QStringLiteral("--help")} << true << true << 0 << false << QStringLiteral("用法：velmora") << false;
    QTest::newRow("help-short") << QStringList{QStringLiteral("-h")} << false << true << 0 << false << QStringLiteral("--config <file>") << false;
    // Help is given although --version comes first, so the order of the two doesn't decide.
    QTest::newRow("help-wins") << QStringList{QStringLiteral("--version"), QStringLiteral("--help")} << false << true << 0 << false
                               << QStringLiteral("Usage:") << false;
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << true << true << 0 << false << ver << false;
    QTest::newRow("version-short") << QStringList{QStringLiteral("-v")} << false << true << 0 << false << ver << false;
    QTest::newRow("config") << QStringList{QStringLiteral("--config"), QStringLiteral("%1")} << false << false << 0 << false << QString() << true;
    QTest::newRow("config-equals") << QStringList{QStringLiteral("--config=%1")} << false << false << 0 << false << QString() << true;
    // Options meant for Qt are let through. "offscreen" is the value of -platform and must not be
    // taken for an extra argument, which the last row shows is an error.
    QTest::newRow("qt-options-pass") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")}
                                     << false << false << 0 << false << QString() << false;
    QTest::newRow("config-missing-file") << QStringList{QStringLiteral("--config"), QStringLiteral("/no/such/velmora.ini")} << true << true << 2
                                         << true << QStringLiteral("找不到连接设置文件“/no/such/velmora.ini”") << false;
    // The path exists but is a folder, so a plain test for existence would not be enough.
    QTest::newRow("config-is-folder") << QStringList{QStringLiteral("--config"), QStringLiteral("/tmp")} << false << true << 2 << true
                                      << QStringLiteral("'/tmp'") << false;
    QTest::newRow("config-no-value") << QStringList{QStringLiteral("--config")} << false << true << 2 << true
                                     << QStringLiteral("'--config' needs a value") << false;
    QTest::newRow("unknown-option-zh") << QStringList{QStringLiteral("--colour")} << true << true << 2 << true
                                       << QStringLiteral("未知选项“--colour”") << false;
    QTest::newRow("unknown-option-en") << QStringList{QStringLiteral("-x")} << false << true << 2 << true << QStringLiteral("unknown option '-x'")
                                       << false;
    QTest::newRow("extra-argument") << QStringList{QStringLiteral("velmora.db")} << false << true << 2 << true
                                    << QStringLiteral("unexpected argument 'velmora.db'") << false;
}

// The language is passed in as a flag, not read from the environment, so both wordings can be
// tested in one process.
void tst_CommandLine::read()
{
    QFETCH(QStringList, args);
    QFETCH(bool, chinese);
    QFETCH(bool, done);
    QFETCH(int, status);
    QFETCH(bool, toStderr);
    QFETCH(QString, mentions);
    QFETCH(bool, hasSetting);
    QTemporaryDir dir;
    const QString setting = dir.filePath(QStringLiteral("my.ini"));
    // An empty file will do: the named file has to exist, as the config-missing-file row shows,
    // but its contents play no part here.
    QFile f(setting);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A relative name is made absolute: the program may change folders later.
    QVERIFY(QDir::setCurrent(dir.path()));
    // Fills in a relative name, so "--config=%1" becomes "--config=my.ini". The final comparison
    // expects the full path inside the temporary folder.
    for (QString &a : args)
        a = a.arg(QStringLiteral("my.ini"));
    // The table leaves out the program name, which ReadCommandLine expects as the first entry.
    args.prepend(QStringLiteral("velmora"));

    const CommandLine c = ReadCommandLine(args, chinese);
    QCOMPARE(c.done, done);
    QCOMPARE(c.status, status);
    QCOMPARE(c.toStderr, toStderr);
    QVERIFY2(c.output.contains(mentions), qPrintable(c.output));
    // Each refusal also points to the help, with the closing quotation mark of its language.
    if (toStderr)
        QVERIFY2(c.output.contains(chinese ? QStringLiteral("velmora --help”") : QStringLiteral("velmora --help'")), qPrintable(c.output));
    // Where no setting is expected, refused --config rows included, the path must be empty, so a
    // rejected name can't slip through to the caller.
    QCOMPARE(c.settingPath, hasSetting ? setting : QString());
}

// LANG chooses the language of the messages. In a row with stdoutHas filled, that text must appear
// on standard output and standard error must stay empty.
void tst_CommandLine::programsExitWithoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas"); // with stdoutHas empty: all that standard error holds
    QTest::newRow("help-zh") << QStringLiteral(VELMORA_BIN) << QStringList{QStringLiteral("--help")} << QStringLiteral("zh_CN.UTF-8") << 0
                             << QStringLiteral("用法：velmora [选项]") << QString();
    QTest::newRow("help-en") << QStringLiteral(VELMORA_BIN) << QStringList{QStringLiteral("--help")} << QStringLiteral("C.UTF-8") << 0
                             << QStringLiteral("Usage: velmora [options]") << QString();
    QTest::newRow("version") << QStringLiteral(VELMORA_BIN) << QStringList{QStringLiteral("--version")} << QStringLiteral("zh_CN.UTF-8") << 0
                             << QStringLiteral("velmora " VELMORA_VERSION "\n") << QString();
    // With both texts empty, the row asks for silence on standard output and for some message on
    // standard error, whatever its wording.
    QTest::newRow("usage-error") << QStringLiteral(VELMORA_BIN) << QStringList{QStringLiteral("--nope")} << QStringLiteral("C.UTF-8") << 2
                                 << QString() << QString();
    QTest::newRow("admin-version") << QStringLiteral(VELMORA_ADMIN) << QStringList{QStringLiteral("--version")} << QStringLiteral("C.UTF-8")
                                   << 0 << QStringLiteral("velmora-admin " VELMORA_VERSION "\n") << QString();
    QTest::newRow("admin-help-zh") << QStringLiteral(VELMORA_ADMIN) << QStringList{QStringLiteral("--help")} << QStringLiteral("zh_CN.UTF-8")
                                   << 0 << QStringLiteral("用法：") << QString();
    QTest::newRow("admin-help-en") << QStringLiteral(VELMORA_ADMIN) << QStringList{QStringLiteral("--help")} << QStringLiteral("C.UTF-8")
                                   << 0 << QStringLiteral("Usage:") << QString();
    QTest::newRow("admin-usage-zh") << QStringLiteral(VELMORA_ADMIN) << QStringList{QStringLiteral("drop")} << QStringLiteral("zh_CN.UTF-8")
                                    << 2 << QString() << QStringLiteral("velmora-admin: 未知命令“drop”\n请用“velmora-admin --help”查看用法。\n");
    // No arguments means a normal start, which must stop with status 1 and a message when there is
    // no screen. The text is compared whole, so punctuation and the final line end count.
    QTest::newRow("no-display-zh") << QStringLiteral(VELMORA_BIN) << QStringList() << QStringLiteral("zh_CN.UTF-8") << 1 << QString()
                                   << QStringLiteral("velmora：需要图形界面（没有显示器：DISPLAY 与 WAYLAND_DISPLAY 均未设置）；"
                                                     "在终端里请用 velmora-admin 管理数据库（velmora-admin --help）。\n");
    QTest::newRow("no-display-en") << QStringLiteral(VELMORA_BIN) << QStringList() << QStringLiteral("C.UTF-8") << 1 << QString()
                                   << QStringLiteral("velmora: needs a graphical session (no display: neither DISPLAY nor "
                                                     "WAYLAND_DISPLAY is set); in a terminal, use velmora-admin to manage the "
                                                     "database (velmora-admin --help).\n");
}

// As a user types them in a terminal with no display: no window, no database,
// no setting file written.
void tst_CommandLine::programsExitWithoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, lang);
    QFETCH(int, status);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    QTemporaryDir home;
    // Built from nothing instead of copied from the test's own environment. DISPLAY and
    // WAYLAND_DISPLAY are therefore unset, and an LC_ALL or VELMORA_CONFIG of the person running
    // the tests can't change the result.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // The home folder is an empty temporary one, so files the program writes there can be found at
    // the end.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("LANG"), lang);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Not QCOMPARE, so that a wrong status is reported together with what the program wrote to
    // standard error.
    QVERIFY2(p.exitCode() == status, qPrintable(err));
    if (stdoutHas.isEmpty()) {
        QVERIFY(out.isEmpty());
        QVERIFY(!err.isEmpty());
        if (!stderrHas.isEmpty())
            QCOMPARE(err, stderrHas);
    } else {
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
    // Hidden entries are listed too, since settings are commonly kept under names such as .config,
    // which a plain listing would leave out.
    QCOMPARE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

// Both files carry a provider name that is refused, and the message quotes the name. The text of
// the box thus tells which file was read: the one from --config has to win over the one in
// VELMORA_CONFIG.
void tst_CommandLine::configFileIsTheSettingRead()
{
    QTemporaryDir dir;
    auto write = [&](const char *name, const char *provider) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Connection]\nProvider=") + provider + "\n");
    };
    write("env.ini", "FromEnvironment");
    write("named.ini", "FromCommandLine");
    qputenv("VELMORA_CONFIG", dir.filePath(QStringLiteral("env.ini")).toLocal8Bit());
    const CommandLine c = ReadCommandLine({QStringLiteral("velmora"), QStringLiteral("--config"), dir.filePath(QStringLiteral("named.ini"))}, true);
    // Has to exist before RunVelmora, because it records the message box that the checks below
    // look at.
    fx::ScriptedSeam seam;
    ResetTerminate();
    const int rc = RunVelmora(c.settingPath);
    // Removed before the checks, as a failing QCOMPARE returns at once and would leave the
    // variable set for whatever runs later in this process.
    qunsetenv("VELMORA_CONFIG");
    QCOMPARE(rc, 2);
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY2(seam.last().text.contains(QStringLiteral("FromCommandLine")), qPrintable(seam.last().text));
}

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
