#include "startup.h"

#include "appstate.h"
#include "c_firstrun.h"
#include "c_login.h"
#include "connectionsetting.h"
#include "dataerror.h"
#include "datam.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

void loadTranslations(QApplication &app)
{
    // Standard buttons and dialogs read 确定/取消.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QString::fromLatin1(name), dir))
            QApplication::installTranslator(t);
        else
            delete t;
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

} // namespace

int RunVelmora(const QString &settingPath)
{
    QApplication &app = *static_cast<QApplication *>(QCoreApplication::instance());
    loadTranslations(app);

    vm::ConnectionSetting setting;
    try {
        setting = vm::ConnectionSetting::load(settingPath.isEmpty() ? vm::ConnectionSetting::defaultPath() : settingPath);
    } catch (const vm::DataError &e) {
        ui::ErrorBox(nullptr, e.text());
        return 2;
    }

    if (setting.provider == vm::Dialect::SQLite && !QFileInfo::exists(setting.dataSource)) {
        Tcfrm_firstrun first(setting.dataSource);
        if (ui::ShowModal(&first) != QDialog::Accepted)
            return 0;
    }

    std::unique_ptr<vm::Tdm> module;
    try {
        module = std::make_unique<vm::Tdm>(setting);
    } catch (const vm::DataError &e) {
        ui::ErrorBox(nullptr, e.text());
        return 1;
    }
    vm::dm = module.get();
    // Open lists take in what other copies change, unless the setting says no.
    if (setting.liveLists && vm::dm->startLiveLists())
        ui::DBGrid::setLiveLists(true);

    int rc = 0;
    {
        auto login = std::make_unique<Tcfrm_login>();
        login->show();
        if (!TerminateRequested())
            rc = app.exec();
    }
    vm::dm = nullptr;
    module.reset();
    return rc;
}
