/*
 * Asks an administrator for a target file and copies the database there on a worker thread while a
 * progress box is shown. The worker reports through atomics, which a timer on the user-interface
 * thread reads every 50 milliseconds; the error text and the damage flag are read only after the
 * join. The outcome then leads to the damage report, a failure message, or a log entry and a
 * success message.
 */
#include "databasebackup.h"

#include "datam.h"
#include "databasefile.h"
#include "dataerror.h"
#include "msgseam.h"
#include "operationlog.h"
#include "publicvar.h"
#include "useraccess.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

// Only the last suffix is dropped: "shop.main.db" on 5 March 2026 gives
// "shop.main-备份-2026-03-05.db". The year comes first so that the names sort by date.
QString suggestedBackupFile()
{
    const vm::ConnectionSetting &s = vm::dm->ADOConnection1.setting();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (s.provider == vm::Dialect::SQLite) {
        const QFileInfo db(s.dataSource);
        return db.dir().filePath(QStringLiteral("%1-备份-%2.db").arg(db.completeBaseName(), day));
    }
    return QDir::home().filePath(QStringLiteral("%1-备份-%2.dump").arg(s.initialCatalog, day));
}

void backupDatabaseInteractively(QWidget *parent)
{
    if (!accounts::isAdministrator(vm::dm->ADOConnection1, CurrentUser)) {
        ui::MessageBox(parent, QStringLiteral("只有系统管理员可以备份数据库！"), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    // A copy, so the worker does not reach into the connection that the user interface uses.
    const vm::ConnectionSetting setting = vm::dm->ADOConnection1.setting();
    const bool sqlite = setting.provider == vm::Dialect::SQLite;

    QFileDialog dialog(parent, QStringLiteral("备份数据库"));
    dialog.setObjectName(QStringLiteral("backupFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(sqlite ? QStringLiteral("SQLite 数据库备份 (*.db)") : QStringLiteral("pg_dump 备份 (*.dump)"));
    dialog.setDefaultSuffix(sqlite ? QStringLiteral("db") : QStringLiteral("dump"));
    dialog.selectFile(suggestedBackupFile());
    if (ui::ShowModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().constFirst();
    // The dialog has asked before an existing file is replaced.
    const bool replace = QFileInfo::exists(target);

    QProgressDialog progress(QStringLiteral("正在备份数据库，请稍候……"), QString(), 0, 0, parent);
    progress.setObjectName(QStringLiteral("backupProgress"));
    progress.setWindowTitle(QStringLiteral("备份数据库"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // Otherwise the box would reset and hide itself on reaching its maximum, while the check of
    // the copy is still running.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();

    // The copy and its check run on connections of their own, off the
    // user-interface thread, so that the window keeps painting.
    std::atomic<qint64> done{0}, total{0};
    std::atomic<bool> finished{false};
    QString failure;
    bool damaged = false;
    // The lambda uses the locals by reference, so no path may leave this function before the join.
    // Errors become text here because an exception leaving a thread's function ends the program.
    std::thread worker([&] {
        try {
            vm::backupDatabase(setting, target, replace, [&](qint64 d, qint64 t) {
                done = d;
                total = t;
            });
        } catch (const vm::DataError &e) {
            failure = e.text();
            damaged = e.reason() == vm::DataError::Reason::Damaged;
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        finished = true;
    });
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // Read in the reverse order of the writes: a total above zero guarantees that `done` is
        // from the same report or a later one.
        const qint64 t = total, d = done;
        if (t > 0 && !(d >= t && sqlite)) {
            progress.setMaximum(1000);
            // Multiplied before dividing, as integers: 300 of 1200 gives 250 of 1000, while 300 /
            // 1200 first would give 0.
            progress.setValue(int(d * 1000 / t));
        } else {
            // Checking the copy, or pg_dump at work: no measure of its own.
            progress.setMaximum(0);
            if (sqlite && t > 0)
                progress.setLabelText(QStringLiteral("正在检查备份的完整性……"));
        }
        if (finished)
            loop.quit();
    });
    tick.start(50);
    // Clicks and keys are held back during the copy; timer and paint events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    progress.close();

    // Tested before the failure text, which is set as well, so that damage is not reported as an
    // ordinary failed backup.
    if (damaged) {
        // The copy met the damage first: from here on as anywhere else.
        vm::Database::reportDamage(setting.dataSource, failure);
        return;
    }
    if (!failure.isEmpty()) {
        ui::MessageBox(parent, QStringLiteral("备份失败：\n%1").arg(failure), QStringLiteral("提示"), ui::MB_ICONWARNING);
        return;
    }
    // Noted after the copy is made: the copy holds the database as it was.
    ui::guarded(parent, [&] { vm::oplog::note(vm::dm->ADOConnection1, QString(), QString(), vm::oplog::backedUp(), {{QStringLiteral("file"), target}}); });
    ui::MessageBox(parent,
                   sqlite ? QStringLiteral("数据库已备份到：\n%1\n\n备份已通过完整性检查。").arg(QDir::toNativeSeparators(target))
                          : QStringLiteral("数据库已备份到：\n%1\n\n（pg_dump 自定义格式，可用 pg_restore 恢复。）").arg(QDir::toNativeSeparators(target)),
                   QStringLiteral("提示"), ui::MB_ICONINFORMATION);
}
