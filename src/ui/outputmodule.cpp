#include "outputmodule.h"

#include "gridexport.h"
#include "msgseam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>

namespace ui {

namespace {

constexpr char kModuleFile[] = "velmora-output.so";

// Where the module is: VELMORA_OUTPUT_RELDIR (from the build) below the
// program's folder, as installed under any prefix; or below one of its
// parents, as the build tree lays it out for the programs of its sub-folders
// (tests, tools). The first that exists; else where the installed one belongs.
QString modulePath()
{
    const QString below = QStringLiteral(VELMORA_OUTPUT_RELDIR) + QLatin1Char('/') + QLatin1String(kModuleFile);
    QDir dir(QCoreApplication::applicationDirPath());
    const QString installed = dir.filePath(below);
    do {
        const QString candidate = QDir::cleanPath(dir.filePath(below));
        if (QFileInfo::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    return QDir::cleanPath(installed);
}

const OutputHost host = {
    MessageBox, ShowModal, guarded, showExportNotice, exportFileName,
};

const OutputModule *load()
{
    QString path = qEnvironmentVariable("VELMORA_OUTPUT_MODULE");
    if (path.isEmpty())
        path = modulePath();
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray name = QFile::encodeName(path);
    void *lib = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        throw ModuleMissing(QStringLiteral("无法载入打印、导出和图表模块“%1”：%2。请重新安装 Velmora。")
                                .arg(shown, why ? QString::fromLocal8Bit(why) : QStringLiteral("未知原因")));
    }
    const auto entry = reinterpret_cast<OutputEntry>(dlsym(lib, kOutputEntry));
    const OutputModule *module = entry ? entry(kOutputInterface, &host) : nullptr;
    if (!module) {
        dlclose(lib);
        throw ModuleMissing(QStringLiteral("打印、导出和图表模块“%1”与本程序的版本不符。请重新安装 Velmora。").arg(shown));
    }
    // Kept loaded: the windows hold its objects until the program ends.
    return module;
}

} // namespace

const OutputModule &outputModule()
{
    static std::mutex lock;
    static const OutputModule *loaded = nullptr;
    const std::lock_guard<std::mutex> hold(lock);
    if (!loaded)
        loaded = load();
    return *loaded;
}

} // namespace ui
