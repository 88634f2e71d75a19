#include "startup.h"

#include "appstate.h"
#include "appstyle.h"
#include "c_firstrun.h"
#include "c_login.h"
#include "connectionsetting.h"
#include "databasefile.h"
#include "dataerror.h"
#include "datam.h"
#include "dbgrid.h"
#include "filedialogs.h"
#include "msgseam.h"
#include "schemaupgrade.h"

#include <QApplication>
#include <QDate>
#include <QFontDatabase>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdint>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// The thread that BeginFontConfiguration() starts; joined by whoever waits
// first, at the latest when the program ends.
class FontConfiguration {
public:
    void begin()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_thread.joinable())
            m_thread = std::thread([] { FcInit(); });
    }
    void wait()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread.joinable())
            m_thread.join();
    }
    ~FontConfiguration() { wait(); }

private:
    std::mutex m_lock;
    std::thread m_thread;
};

FontConfiguration &fontConfiguration()
{
    static FontConfiguration c;
    return c;
}

// Starts the data module's background file check when the window has been
// painted, or after two seconds when it never is.
class FileCheckAfterFirstPaint : public QObject {
public:
    FileCheckAfterFirstPaint(QWidget *window, vm::Database::FileCheckStep step) : m_window(window), m_step(std::move(step))
    {
        window->installEventFilter(this);
        QTimer::singleShot(2000, this, &FileCheckAfterFirstPaint::start);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_window && e->type() == QEvent::Paint) {
            m_window->removeEventFilter(this);
            QTimer::singleShot(0, this, &FileCheckAfterFirstPaint::start);
        }
        return false;
    }

private:
    void start()
    {
        if (m_started || !vm::dm)
            return;
        m_started = true;
        vm::dm->ADOConnection1.startFileCheck(std::move(m_step));
    }

    QWidget *m_window;
    vm::Database::FileCheckStep m_step;
    bool m_started = false;
};

} // namespace

void BeginFontConfiguration() { fontConfiguration().begin(); }

size_t PrepareHeap()
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kBytes = size_t(2) << 20;
    // Every growth of the heap adds this much, and a trim keeps it.
    if (mallopt(M_TOP_PAD, int(kBytes)) != 1)
        return 0;
    char *const before = static_cast<char *>(sbrk(0));
    // Allocations below the size that malloc maps on its own, until the heap
    // has grown.
    constexpr size_t kStep = size_t(64) << 10;
    std::vector<void *> held;
    held.reserve(kBytes / kStep + 2);
    while (static_cast<char *>(sbrk(0)) == before && held.size() < kBytes / kStep + 2) {
        void *p = std::malloc(kStep);
        if (!p)
            break;
        held.push_back(p);
    }
    for (void *p : held)
        std::free(p);
    char *const to = static_cast<char *>(sbrk(0));
    const long page = sysconf(_SC_PAGESIZE);
    if (to == before || page <= 0)
        return 0;
    // The heap's top is free now and at least the pad long: its last
    // kBytes, in one call.
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~uintptr_t(page - 1);
    if (madvise(reinterpret_cast<void *>(end - kBytes), kBytes, MADV_POPULATE_WRITE) != 0)
        return 0;
    return kBytes;
#else
    return 0;
#endif
}

int RunVelmora(const QString &settingPath)
{
    QApplication &app = *static_cast<QApplication *>(QCoreApplication::instance());
    // The font database (fontconfig reading its configuration and every
    // font's entry) is a third of the start: it is filled on the other core
    // while the database file is checked and opened. Its functions are
    // thread-safe; the first window's text waits for it there.
    std::thread fonts([] {
        fontConfiguration().wait();
        QFontDatabase::families();
    });
    struct Join {
        std::thread &t;
        void operator()()
        {
            if (t.joinable())
                t.join();
        }
        ~Join() { (*this)(); }
    } joinFonts{fonts};
    useProgramStyle();
    loadTranslations(app);
    ui::guardFileDialogs();

    vm::ConnectionSetting setting;
    try {
        setting = vm::ConnectionSetting::load(settingPath.isEmpty() ? vm::ConnectionSetting::defaultPath() : settingPath);
    } catch (const vm::DataError &e) {
        ui::ErrorBox(nullptr, e.text());
        return 2;
    }

    const bool sqlite = setting.provider == vm::Dialect::SQLite;
    if (sqlite) {
        const QFileInfo file(setting.dataSource);
        // An empty file at the default place is a first start that was cut
        // short: it holds nothing, so the first start runs again.
        const bool emptyDefault = file.exists() && file.size() == 0
            && file.absoluteFilePath() == QFileInfo(vm::ConnectionSetting::defaultDatabaseFile()).absoluteFilePath();
        if (!file.exists() && !emptyDefault) {
            // "velmora.db ; the shop's file": a comment after a value is part
            // of the value, and a new database there would look as if the
            // data were gone.
            const qsizetype cut = setting.dataSource.indexOf(QLatin1Char(';'));
            const QString meant = cut > 0 ? setting.dataSource.left(cut).trimmed() : QString();
            if (!meant.isEmpty() && QFileInfo::exists(meant)) {
                ui::ErrorBox(nullptr, QStringLiteral("连接设置中的数据库文件“%1”不存在，而去掉末尾注释的“%2”存在。"
                                                     "设置文件里的注释须单独成行（以 ; 开头）；请改正后再启动。没有新建数据库。")
                                          .arg(setting.dataSource, meant));
                return 2;
            }
        }
        if (!file.exists() || emptyDefault) {
            if (emptyDefault)
                QFile::remove(file.absoluteFilePath());
            Tcfrm_firstrun first(setting.dataSource);
            if (ui::ShowModal(&first) != QDialog::Accepted)
                return 0;
        }
    }

    std::unique_ptr<vm::Tdm> module;
    try {
        // Read-only, empty, foreign or damaged files are refused before a
        // connection may write to them: what the file's place tells first,
        // then, on the data module's connection before its first write,
        // what reading the file as a database tells (the schema is read and
        // parsed once, on the connection that keeps it).
        if (sqlite)
            vm::checkDatabaseFilePlace(setting.dataSource);
        module = std::make_unique<vm::Tdm>(setting, nullptr, vm::Database::OpenCheck::ProgramTables);
        // A database newer than the program is refused; an older one is
        // upgraded (after a checked backup on SQLite), and the operator is
        // told once, before the login window. On the data module's own
        // connection, which has read nothing yet: one of its own would read
        // and parse the whole schema once more at every start.
        const vm::SchemaUpgrade upgrade = vm::upgradeDatabase(module->ADOConnection1);
        if (upgrade.upgraded())
            ui::MessageBox(nullptr, vm::upgradeNotice(upgrade), QStringLiteral("提示"), ui::MB_ICONINFORMATION);
    } catch (const vm::DataError &e) {
        ui::ErrorBox(nullptr, e.text());
        return 1;
    }
    vm::dm = module.get();

    // From the first sign of damage the data layer refuses every statement;
    // the operator is told what happened and what to do, and the program ends.
    SetDatabaseDamaged(false);
    vm::Database::setDamageHandler([](const QString &text) {
        SetDatabaseDamaged(true);
        ui::ErrorBox(nullptr, text);
        RequestTerminate();
    });
    // After the damage handler: starting the feed may add the change log to an
    // older file, and that write may meet damage.
    if (setting.liveLists && vm::dm->startLiveLists())
        ui::DBGrid::setLiveLists(true);
    if (DatabaseDamaged()) { // found while the feed started; the operator has been told
        vm::Database::setDamageHandler({});
        vm::dm = nullptr;
        return 1;
    }

    int rc = 0;
    {
        // Before the first text: a start that came here first would read
        // the font configuration a second time beside that thread.
        joinFonts();
        auto login = std::make_unique<Tcfrm_login>();
        login->show();
        // The whole file is checked in the background at low priority, after
        // the day's backup (made on the same thread, on connections of its
        // own), whose check of its copy is a check of the whole file: the
        // file is read once, and nobody waits for it. A failed backup costs
        // only that backup (the next start tries again). Both start once the
        // login window is on screen: they read the whole file, and on a
        // machine of two cores would take one from the start.
        FileCheckAfterFirstPaint check(login.get(), vm::dailyBackupStep(setting));
        if (!TerminateRequested())
            rc = app.exec();
    }
    vm::Database::setDamageHandler({});
    vm::dm = nullptr;
    module.reset();
    return DatabaseDamaged() ? 1 : rc;
}
