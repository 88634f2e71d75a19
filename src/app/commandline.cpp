/*
 * Reads the command line, settles what can be answered in the terminal and only then starts the
 * graphical program. VelmoraMain() converts argv, and ReadCommandLine() returns either a finished
 * answer with its exit status or the setting path to go on with. NoDisplayMessage() is asked next,
 * because constructing the application object without a display would abort. Last come the heap,
 * the font thread, the application object and RunVelmora(), in that order.
 */
#include "commandline.h"

#include "application.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTextStream>

#include <cstdio>

namespace {

// The English and the Chinese text describe the same options; a change to one needs the same
// change in the other and in the parser below.
const char *kHelpEn = R"(Usage: velmora [options]
Inventory for a small trading business: suppliers, customers, products,
warehouses, goods received and goods sold.

Options:
  -h, --help        Show this help and exit.
  -v, --version     Show the version and exit.
  --config <file>   Read the connection setting from <file> (default:
                    $VELMORA_CONFIG, else ~/.config/velmora/velmora.ini).

Without options Velmora opens the database that the connection setting names,
by default the embedded SQLite file ~/.local/share/velmora/velmora.db (made on
the first start, after asking for the first administrator).
)";

const char *kHelpZh = R"(用法：velmora [选项]
小型商贸企业的进销存管理：供应商、客户、商品、仓库、入库与销售。

选项：
  -h, --help        显示本帮助后退出。
  -v, --version     显示版本号后退出。
  --config <文件>   从<文件>读取数据库连接设置（默认：$VELMORA_CONFIG，
                    否则 ~/.config/velmora/velmora.ini）。

不带选项时，Velmora 打开连接设置所指的数据库，默认是内嵌的 SQLite 文件
~/.local/share/velmora/velmora.db（首次启动时先询问第一位管理员，再建立）。
)";

// Every refusal is built here, so each one goes to standard error, ends with status 2 and closes
// with the hint to --help. The caller passes `why` already in the chosen language.
CommandLine usageError(const QString &why, bool chinese)
{
    CommandLine c;
    c.done = true;
    c.status = 2;
    c.toStderr = true;
    c.output = QStringLiteral("velmora: ") + why + u'\n'
             + (chinese ? QStringLiteral("请用“velmora --help”查看用法。\n") : QStringLiteral("Try 'velmora --help'.\n"));
    return c;
}

} // namespace

// Only reports: it neither prints nor exits, and leaves both to the caller through the returned
// fields.
CommandLine ReadCommandLine(const QStringList &args, bool chinese)
{
    QCommandLineParser parser;
    // Qt's own options (-platform, -style, ...) are taken by the application
    // object later; single-dash words must read as those long names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared by hand instead of with addHelpOption() and addVersionOption(), since the texts
    // come from this file.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("file"));
    parser.addOptions({help, version, config});
    // These options take a value and must be known as such: otherwise "offscreen" in "-platform
    // offscreen" would be refused as an extra argument. Their values are not used here.
    for (const char *name : {"platform", "style", "stylesheet", "display", "qwindowgeometry", "qwindowtitle", "session"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);

    // parse() returns false on an error, whereas process() would print a message and end the
    // program by itself.
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // The parser gives the name without its dashes, so they are put back by length: "x"
            // becomes "-x" and "hv" becomes "--hv". Since single-dash words are read as long
            // names, "-hv" is also reported as "--hv".
            const QString name = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
            return usageError(chinese ? QStringLiteral("未知选项“%1”。").arg(name) : QStringLiteral("unknown option '%1'.").arg(name), chinese);
        }
        // The only other refusal: an option that takes a value came last.
        const QString last = args.isEmpty() ? QString() : args.last();
        return usageError(chinese ? QStringLiteral("选项“%1”缺少取值。").arg(last) : QStringLiteral("option '%1' needs a value.").arg(last), chinese);
    }

    CommandLine c;
    // Help wins when both are given, and either one wins over an extra argument or a missing
    // setting file, which are checked only afterwards.
    if (parser.isSet(help) || parser.isSet(version)) {
        c.done = true;
        c.output = parser.isSet(help) ? QString::fromUtf8(chinese ? kHelpZh : kHelpEn)
                                      : QStringLiteral("velmora %1\n").arg(QStringLiteral(VELMORA_VERSION));
        return c;
    }
    if (!parser.positionalArguments().isEmpty()) {
        const QString extra = parser.positionalArguments().first();
        return usageError(chinese ? QStringLiteral("多余的参数“%1”。").arg(extra) : QStringLiteral("unexpected argument '%1'.").arg(extra), chinese);
    }
    if (parser.isSet(config)) {
        // A named setting file that is not there is a typing slip, not a wish
        // for the default database.
        const QFileInfo file(parser.value(config));
        // isFile() is also false for a folder, so a folder's path gets the same message.
        if (!file.isFile())
            return usageError(chinese ? QStringLiteral("找不到连接设置文件“%1”。").arg(file.filePath())
                                      : QStringLiteral("no connection setting file '%1'.").arg(file.filePath()),
                              chinese);
        // Made absolute so that the path stays valid if the working directory changes before it is
        // read.
        c.settingPath = file.absoluteFilePath();
    }
    return c;
}

QString NoDisplayMessage(const QStringList &args, const QProcessEnvironment &env, bool chinese)
{
    // A platform named on the command line or in QT_QPA_PLATFORM is the
    // user's choice (offscreen, vnc, ...); Qt says itself if it fails.
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() || args.contains(QStringLiteral("-platform")) ||
        args.contains(QStringLiteral("--platform")))
        return {};
    // One of the two variables is enough, as Qt can run on X11 or on Wayland.
    if (!env.value(QStringLiteral("DISPLAY")).isEmpty() || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return {};
    return chinese ? QStringLiteral("velmora：需要图形界面（没有显示器：DISPLAY 与 WAYLAND_DISPLAY 均未设置）；"
                                    "在终端里请用 velmora-admin 管理数据库（velmora-admin --help）。\n")
                   : QStringLiteral("velmora: needs a graphical session (no display: neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                    "in a terminal, use velmora-admin to manage the database (velmora-admin --help).\n");
}

bool LocaleSpeaksChinese()
{
    // Read without an application object; QLocale follows LANGUAGE and LC_*.
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first language counts: "zh-CN" before "en-US" gives true, the reverse order gives
    // false, and so does an empty list.
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("zh"));
}

int VelmoraMain(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ReadCommandLine(args, LocaleSpeaksChinese());
    if (line.done) {
        const QByteArray text = line.output.toUtf8();
        // Written with its length as UTF-8 bytes, whatever encoding the locale names.
        std::fwrite(text.constData(), 1, size_t(text.size()), line.toStderr ? stderr : stdout);
        return line.status;
    }
    // Without a display Qt would abort with its own message.
    const QString noDisplay = NoDisplayMessage(args, QProcessEnvironment::systemEnvironment(), LocaleSpeaksChinese());
    if (!noDisplay.isEmpty()) {
        const QByteArray text = noDisplay.toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return 1;
    }
    // Both come before the application object: the font thread then works while Qt starts, and
    // RunVelmora() waits for it.
    PrepareHeap();
    BeginFontConfiguration();
    // Gets the untouched argc and argv, from which Qt takes its own options.
    VelmoraApplication app(argc, argv);
    // RunVelmora() fetches the application through QCoreApplication::instance(), so `app` must
    // exist before this call and outlive it.
    return RunVelmora(line.settingPath);
}
