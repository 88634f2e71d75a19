/*
 * Installs the built program into a temporary prefix once and then checks that tree from outside:
 * file by file, through the desktop and AppStream validators, by starting the installed programs
 * and by loading the output module. The tests share the prefix that initTestCase() fills, so none
 * of them means anything without it. External tools and programs are started through run(), which
 * gives back an exit status and the printed text, used in failure messages too.
 */
#include "outputmodule.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <dlfcn.h>

// `cmake --install` into a fresh prefix: the programs, the desktop entry, the
// icon in every size and the AppStream file, as a desktop and a software
// centre read them (their own validators), and the installed program runs.
class tst_Install : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this by its name before the other slots; if it fails, they are not run.
    void initTestCase();
    void filesInPlace_data();
    void filesInPlace();
    void iconSizes();
    void desktopEntry();
    void metainfo();
    void installedProgramsRun_data();
    void installedProgramsRun();
    void outputModuleLoadsWhereTheProgramLooks();

private:
    QTemporaryDir prefix;
};

namespace {

struct Run {
    int status = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the display variables a started program cannot fall back on the desktop of whoever
    // runs the tests, so --version has to work without one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    // Validators may write complaints to stderr; merged, they land in out as well. It also means
    // that a stray warning breaks the exact comparison in installedProgramsRun().
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, program + QStringLiteral(" did not start; scripts/setup --test installs it")};
    p.waitForFinished(120000);
    Run r;
    // The exit code means nothing after a crash, so -1 takes its place and fails each check for 0.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

void tst_Install::initTestCase()
{
    QVERIFY(prefix.isValid());
    const Run r = run(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(r.status == 0, qPrintable(r.out));
}

void tst_Install::filesInPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("velmora") << QStringLiteral("bin/velmora") << true;
    QTest::newRow("velmora-admin") << QStringLiteral("bin/velmora-admin") << true;
    QTest::newRow("desktop-entry") << QStringLiteral("share/applications/velmora.desktop") << false;
    QTest::newRow("metainfo") << QStringLiteral("share/metainfo/org.velmora.velmora.metainfo.xml") << false;
    QTest::newRow("icon-svg") << QStringLiteral("share/icons/hicolor/scalable/apps/velmora.svg") << false;
    QTest::newRow("output-module") << QStringLiteral(OUTPUT_MODULE) << false;
}

void tst_Install::filesInPlace()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(prefix.filePath(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    // Checked both ways: a data file or the module with the execute bit set fails just as a
    // program without it does.
    QCOMPARE(file.isExecutable(), executable);
}

void tst_Install::iconSizes()
{
    for (int size : kIconSizes) {
        // Both %1 take the one argument, so 16 gives the folder 16x16.
        const QString path = prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/velmora.png").arg(size));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY2(icon.hasAlphaChannel(), qPrintable(path));
    }
    QImage svg(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/velmora.svg")));
    QVERIFY2(!svg.isNull(), "the SVG icon does not load");
}

void tst_Install::desktopEntry()
{
    const QString path = prefix.filePath(QStringLiteral("share/applications/velmora.desktop"));
    const Run r = run(QStringLiteral("desktop-file-validate"), {path});
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    QVERIFY2(r.status == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));

    // Key=value lines; not QSettings, which takes ';' for a comment.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    // Only the first '=' separates, so a value may contain more of them. All groups go into one
    // hash, where a repeated key keeps its last value.
    for (const QString &line : lines)
        if (line.contains(u'='))
            entry.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Velmora"));
    QCOMPARE(entry.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("Velmora 进销存"));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("velmora"));
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Office;Finance;"));
    // The command it starts is the installed program.
    const QString exec = entry.value(QStringLiteral("Exec")).section(u' ', 0, 0);
    QVERIFY2(QFileInfo(prefix.filePath(QStringLiteral("bin/") + exec)).isExecutable(), qPrintable(exec));
}

void tst_Install::metainfo()
{
    const QString path = prefix.filePath(QStringLiteral("share/metainfo/org.velmora.velmora.metainfo.xml"));
    // With --no-net the validator does not check web addresses, so the result does not hang on a
    // connection.
    const Run r = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), path});
    QVERIFY2(r.status == 0, qPrintable(r.out));
    // The whole installed tree as a software centre reads it: the metainfo
    // file's name and id, its desktop entry and its icon belong together.
    const Run tree = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), prefix.path()});
    QVERIFY2(tree.status == 0, qPrintable(tree.out));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    // The closing quote belongs to the text sought; without it, version 1.2 would also match a
    // release 1.20. The match expects version as the first attribute.
    QVERIFY2(xml.contains(QStringLiteral("<release version=\"" VELMORA_VERSION "\"")), "the release is not this version");
    QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">velmora.desktop</launchable>")));
}

void tst_Install::installedProgramsRun_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("printed");
    QTest::newRow("velmora") << QStringLiteral("velmora") << QStringLiteral("velmora " VELMORA_VERSION "\n");
    QTest::newRow("velmora-admin") << QStringLiteral("velmora-admin") << QStringLiteral("velmora-admin " VELMORA_VERSION "\n");
}

void tst_Install::installedProgramsRun()
{
    QFETCH(QString, program);
    QFETCH(QString, printed);
    const Run r = run(prefix.filePath(QStringLiteral("bin/") + program), {QStringLiteral("--version")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, printed);
}

// Printing, XLSX and charts: the program itself loads none of their libraries
// at start and has no run path into the build tree; its module (where the
// program looks: the library folder under its prefix) loads with all it needs
// and speaks this program's interface.
void tst_Install::outputModuleLoadsWhereTheProgramLooks()
{
    const Run elf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), prefix.filePath(QStringLiteral("bin/velmora"))});
    QCOMPARE(elf.status, 0);
    // The two names need separate searches, since RUNPATH does not contain RPATH.
    QVERIFY2(!elf.out.contains(QStringLiteral("RPATH")) && !elf.out.contains(QStringLiteral("RUNPATH")), qPrintable(elf.out));
    // Names without a version suffix match whatever library version is linked. Only direct
    // dependencies are covered, as readelf -d shows no others.
    for (const char *lib : {"libQt6Charts", "libQt6PrintSupport", "libQt6Svg", "libQt6OpenGL", "libxlsxwriter"})
        QVERIFY2(!elf.out.contains(QLatin1String(lib)), lib);
    const QString module = prefix.filePath(QStringLiteral(OUTPUT_MODULE));
    // RTLD_NOW resolves the module's symbols at once, so a missing one fails here and not at a
    // first call later.
    void *lib = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    const auto entry = reinterpret_cast<ui::OutputEntry>(dlsym(lib, ui::kOutputEntry));
    QVERIFY(entry);
    const ui::OutputHost host{};
    QVERIFY(entry(ui::kOutputInterface, &host));
    // The entry also has to refuse an interface number that is not its own; the next one up is
    // tried for that.
    QVERIFY(!entry(ui::kOutputInterface + 1, &host));
}

QTEST_MAIN(tst_Install)
#include "tst_install.moc"
