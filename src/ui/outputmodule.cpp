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

// Where the module is: VELMORA_OUTPUT_DIR (from the build: the library
// folder under the prefix) below the folder above the program's, as
// installed under any prefix; the build tree lays it out the same way below
// its top folder, which holds the program and the folders of the tests and
// tools. So: below the program's folder or the nearest of its parents that
// has it; else where the installed one belongs.
QString modulePath()
{
    const QString below = QStringLiteral(VELMORA_OUTPUT_DIR) + QLatin1Char('/') + QLatin1String(kModuleFile);
    QDir dir(QCoreApplication::applicationDirPath());
    QDir prefix = dir;
    prefix.cdUp();
    do {
        const QString candidate = dir.filePath(below);
        if (QFileInfo::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    return prefix.filePath(below);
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
