/*
 * Drives the main window Tcfrm_mainform: its texts, the order of its menus, the actions kept for
 * administrators, and closing. Modal dialogs do not wait for a person: a test queues functions in
 * ScriptedSeam::modal, and each gets the dialog, inspects or operates it and returns the result.
 * CurrentUser decides the rights, so tests set it before building the window. The last test checks
 * that file dialogs leave SQLite's file locks in place, and for that the executable starts itself
 * again as a second process through a switch handled in main().
 */
#include "fixture.h"
#include "perbackend.h"

#include "appstate.h"
#include "c_about.h"
#include "c_mainform.h"
#include "databasefile.h"
#include "gridexport.h"
#include "gridprint.h"
#include "publicvar.h"
#include "recordhistory.h"
#include "tablesource.h"
#include "textrules.h"

#include <QAction>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QMenu>
#include <QAbstractItemView>
#include <QPushButton>
#include <QComboBox>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace vm;

// The order of the slots matters here as well: closingEndsProgram() leaves an effect on the
// application's event loop that fileDialogsLeaveTheDatabaseLocked() has to undo.
class tst_MainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { fx::addBackendColumn(); fx::addBackendRows(); }
    // closingEndsProgram() leaves a request to terminate, which must not reach the next test.
    void init() { ResetTerminate(); }
    void statusBarShowsDateAndOperator();
    void menusAndToolbarInOrder();
    void aboutBoxTwiceIsTwoBoxes();
    void userManagementForAdministratorsOnly_data();
    void userManagementForAdministratorsOnly();
    void closingEndsProgram();
    void backupForAdministratorsOnly_data();
    void backupForAdministratorsOnly();
    // Uses the same two rows, administrator and operator, as the backup test.
    void operationLogForAdministratorsOnly_data() { backupForAdministratorsOnly_data(); }
    void operationLogForAdministratorsOnly();
    void fileDialogsLeaveTheDatabaseLocked();
};

void tst_MainForm::statusBarShowsDateAndOperator()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.createDm();
    // The trailing blank is deliberate: the panel must show the name as it stands, without
    // trimming it.
    CurrentUser = QStringLiteral("张三 ");
    Tcfrm_mainform w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmora"));
    QCOMPARE(fx::child<QLabel>(&w, "Panel0")->text(), QStringLiteral("当前日期：") + formatShortDate(QDate::currentDate()));
    QCOMPARE(fx::child<QLabel>(&w, "Panel1")->text(), QStringLiteral("当前用户：张三 "));
    QCOMPARE(fx::child<QLabel>(&w, "Label1")->text(), QStringLiteral("Velmora"));
    QCOMPARE(fx::child<QLabel>(&w, "Label2")->text(), QStringLiteral("Version 1.0.1"));
}

void tst_MainForm::menusAndToolbarInOrder()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.createDm();
    Tcfrm_mainform w;
    auto *bar = fx::child<QMenuBar>(&w, "MainMenu1");
    QStringList top;
    for (QAction *a : bar->actions())
        top << a->text();
    QCOMPARE(top, QStringList({QStringLiteral("系统管理"), QStringLiteral("客户管理"), QStringLiteral("商品管理"), QStringLiteral("仓库管理"),
                               QStringLiteral("营销管理"), QStringLiteral("查询统计"), QStringLiteral("帮助")}));
    // Lists the texts of menu i, counted from 0. A separator has an empty text, so a QString() in
    // the expected lists below marks one.
    auto items = [&](int i) {
        QStringList t;
        for (QAction *a : bar->actions().at(i)->menu()->actions())
            t << a->text();
        return t;
    };
    // A new entry goes at the end, after a separator.
    QCOMPARE(items(0), QStringList({QStringLiteral("用户管理"), QStringLiteral("修改密码"), QString(), QStringLiteral("备份数据库(&B)…"),
                                    QString(), QStringLiteral("操作日志(&L)")}));
    // The text comparison alone would also accept an ordinary entry without a text, so the
    // separator is checked for itself.
    QVERIFY(bar->actions().at(0)->menu()->actions().at(2)->isSeparator());
    QCOMPARE(items(1), QStringList({QStringLiteral("供货商信息管理"), QStringLiteral("顾客信息管理")}));
    QCOMPARE(items(4), QStringList({QStringLiteral("进货管理"), QStringLiteral("销售管理"), QString(), QStringLiteral("库存调拨"),
                                    QStringLiteral("库存盘点")}));
    QVERIFY(bar->actions().at(4)->menu()->actions().at(2)->isSeparator());
    // The given entries in their order, then ours after a separator.
    QCOMPARE(items(5), QStringList({QStringLiteral("库存查询"), QStringLiteral("进货查询"), QStringLiteral("销售查询"),
                                    QStringLiteral("短线商品"), QStringLiteral("超储商品"), QString(), QStringLiteral("库存明细账(&D)"),
                                    QStringLiteral("库存核对(&K)")}));
    QVERIFY(bar->actions().at(5)->menu()->actions().at(5)->isSeparator());
    QCOMPARE(items(6), QStringList({QStringLiteral("关于...")}));
    QStringList tools;
    // QToolBar has a tool button of its own for entries that do not fit. The name prefix leaves it
    // out, and the search does not go below direct children.
    for (QToolButton *b : fx::child<QToolBar>(&w, "ToolBar1")->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (b->objectName().startsWith(QLatin1String("ToolButton")))
            tools << b->objectName() + QLatin1Char('=') + b->accessibleName();
    QCOMPARE(tools, QStringList({QStringLiteral("ToolButton1=用户管理"), QStringLiteral("ToolButton3=供货商信息管理"),
                                 QStringLiteral("ToolButton4=顾客信息管理"), QStringLiteral("ToolButton6=商品管理"),
                                 QStringLiteral("ToolButton8=仓库管理"), QStringLiteral("ToolButton11=进货管理"),
                                 QStringLiteral("ToolButton9=销售管理"), QStringLiteral("ToolButton13=短线商品"),
                                 QStringLiteral("ToolButton14=超储商品")}));
}

void tst_MainForm::aboutBoxTwiceIsTwoBoxes()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    QList<QPointer<QDialog>> shown;
    // Answers one About box: notes it, checks its texts and accepts it.
    auto record = [&](QDialog *d) {
        shown << d;
        // On failure QCOMPARE leaves the function with a plain return, which does not fit a lambda
        // returning int. The inner lambda returns nothing, and after a failed check the dialog is
        // still accepted below.
        [&] {
            QCOMPARE(d->windowTitle(), QStringLiteral("About"));
            QCOMPARE(fx::child<QLabel>(d, "ProductName")->text(), QStringLiteral("Product Name：Velmora"));
            QCOMPARE(fx::child<QLabel>(d, "Version")->text(), QStringLiteral("Version  1.0.0"));
        }();
        d->accept();
        return int(QDialog::Accepted);
    };
    // One answer for each of the two triggers.
    seam.modal << record << record;
    Tcfrm_mainform w;
    fx::child<QAction>(&w, "N17")->trigger();
    fx::child<QAction>(&w, "N17")->trigger();
    QCOMPARE(shown.size(), 2);
    // A QPointer turns null when its dialog is deleted. If the first box still exists, the second
    // must be a different object; if it is gone, the second cannot have been the same one.
    QVERIFY(shown.at(0) != shown.at(1) || shown.at(0).isNull());
}

void tst_MainForm::userManagementForAdministratorsOnly_data()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("administrator") << true;
    QTest::newRow("operator") << false;
}

void tst_MainForm::userManagementForAdministratorsOnly()
{
    FX_ONCE();
    QFETCH(bool, manager);
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, manager) VALUES ('01', 'boss', 1), ('02', 'clerk', 0)"));
    db.createDm();
    CurrentUser = manager ? QStringLiteral("boss") : QStringLiteral("clerk");
    fx::ScriptedSeam seam;
    QStringList opened;
    // Notes which dialog was opened and turns it down at once. For the operator this must not be
    // called at all, so opened stays empty.
    seam.modal << [&](QDialog *d) {
        opened << d->objectName();
        d->reject();
        return int(QDialog::Rejected);
    };
    Tcfrm_mainform w;
    fx::child<QToolButton>(&w, "ToolButton1")->click();
    if (manager) {
        QCOMPARE(opened, QStringList{QStringLiteral("cfrm_czy")});
        QVERIFY(seam.boxes.isEmpty());
    } else {
        QVERIFY(opened.isEmpty());
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.last().text, QStringLiteral("只有系统管理员可以管理操作员！"));
        QCOMPARE(seam.last().caption, QStringLiteral("提示"));
        QCOMPARE(seam.last().flags, int(ui::MB_ICONWARNING));
    }
}

void tst_MainForm::closingEndsProgram()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.createDm();
    // Created with new because the window deletes itself after closing; on the stack it would be
    // destroyed twice.
    auto *w = new Tcfrm_mainform;
    QPointer<Tcfrm_mainform> guard(w);
    w->show();
    w->close();
    QVERIFY(TerminateRequested());
    // The deletion is only posted by close(), and no event loop runs here to carry it out. Sending
    // the DeferredDelete events by hand does it now, after which the guard must be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

void tst_MainForm::backupForAdministratorsOnly_data()
{
    QTest::addColumn<bool>("manager");
    QTest::newRow("administrator") << true;
    QTest::newRow("operator") << false;
}

void tst_MainForm::backupForAdministratorsOnly()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, manager);
    fx::TestDatabase db(backend);
    // The manager column takes a number in SQLite and a boolean in the other backend, so the value
    // is bound in the type that fits.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, manager) VALUES ('01', 'boss', ?), ('02', 'clerk', ?)"),
            {{QString(), backend == QLatin1String("sqlite") ? QVariant(1) : QVariant(true)},
             {QString(), backend == QLatin1String("sqlite") ? QVariant(0) : QVariant(false)}});
    // One recognisable row, read back from the copy below to show that the backup holds data and
    // not just tables.
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓库')"));
    db.createDm();
    CurrentUser = manager ? QStringLiteral("boss") : QStringLiteral("clerk");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("backup.bak"));
    fx::ScriptedSeam seam;
    QStringList opened;
    // Plays the administrator who picks a file name and confirms. Any other kind of dialog is
    // turned down, and its name in opened then makes the comparison fail.
    seam.modal << [&](QDialog *d) {
        opened << d->objectName();
        auto *files = qobject_cast<QFileDialog *>(d);
        if (!files)
            return int(QDialog::Rejected);
        files->selectFile(target);
        static_cast<QDialog *>(files)->accept(); // QFileDialog::accept() is protected
        // Gives back what the dialog itself decided, as accept() can leave a file dialog open
        // without accepting.
        return files->result();
    };
    Tcfrm_mainform w;
    fx::child<QAction>(&w, "backupDatabase")->trigger();
    if (!manager) {
        QVERIFY(opened.isEmpty());
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("只有系统管理员可以备份数据库！")});
        // A refusal must come before any file is made, so it is not enough that the message was
        // shown.
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    QCOMPARE(opened, QStringList{QStringLiteral("backupFileDialog")});
    QCOMPARE(seam.boxes.size(), 1);
    QVERIFY2(seam.last().text.contains(target) && seam.last().flags == int(ui::MB_ICONINFORMATION), qPrintable(seam.last().text));
    // A SQLite backup is itself a database: it is checked for damage and then opened with the
    // test's own settings, only the path changed.
    if (backend == QLatin1String("sqlite")) {
        QCOMPARE(vm::integrityProblems(target), QStringList());
        vm::ConnectionSetting s = db.setting();
        s.dataSource = target;
        vm::Database copy;
        copy.open(s);
        QCOMPARE(copy.scalar(QStringLiteral("SELECT DepotName FROM Depot")).toString(), QStringLiteral("一号仓库"));
    } else {
        // The other backend writes an archive in PostgreSQL's custom dump format, which starts
        // with these five letters.
        QVERIFY(fx::fileBytes(target).startsWith("PGDMP"));
    }
}

void tst_MainForm::operationLogForAdministratorsOnly()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, manager);
    fx::TestDatabase db(backend);
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, manager) VALUES ('01', 'boss', ?), ('02', 'clerk', ?)"),
            {{QString(), backend == QLatin1String("sqlite") ? QVariant(1) : QVariant(true)},
             {QString(), backend == QLatin1String("sqlite") ? QVariant(0) : QVariant(false)}});
    db.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓库'), ('二号仓库')"));
    // Together the statements give five log lines: two for cuser, two for the new depots and one
    // for this change. Depot 2 thus has two entries, which tells filtering by record from
    // filtering by table.
    db.exec(QStringLiteral("UPDATE Depot SET Manager = '王五' WHERE DepotID = 2"));
    db.createDm();
    CurrentUser = manager ? QStringLiteral("boss") : QStringLiteral("clerk");
    fx::ScriptedSeam seam;
    // Each window opened: its filters and the lines it shows ("table key action").
    QStringList shown;
    // Works one log window and adds three entries to shown: the lines as it opened, those for the
    // table Depot, and those for its record 2.
    const auto look = [&](QDialog *d) {
        auto *grid = d->findChild<QAbstractItemView *>(QStringLiteral("logTable"));
        if (!grid)
            return int(QDialog::Rejected);
        // Reads the lines afresh on each call, since the content of the grid changes with every
        // press of showButton. Columns 5, 6 and 7 hold the table, the key and the action.
        auto lines = [&] {
            QStringList out;
            const QAbstractItemModel *m = grid->model();
            for (int r = 0; r < m->rowCount(); ++r)
                out << QStringLiteral("%1 %2 %3").arg(m->index(r, 5).data().toString(), m->index(r, 6).data().toString(), m->index(r, 7).data().toString());
            return out.join(QLatin1Char(','));
        };
        shown << d->objectName() + QLatin1Char(':') + lines();
        // Narrowed to one table, then to one record of it.
        auto *table = fx::child<QComboBox>(d, "tableBox");
        // Found by the item's data, the table's own name, and not by the text the box displays.
        table->setCurrentIndex(table->findData(QStringLiteral("Depot")));
        fx::child<QPushButton>(d, "showButton")->click();
        shown << lines();
        fx::child<QLineEdit>(d, "keyEdit")->setText(QStringLiteral("2"));
        fx::child<QPushButton>(d, "showButton")->click();
        shown << lines();
        return int(QDialog::Rejected);
    };
    // The first answer serves the menu action, the second the call of openRecordHistory() at the
    // end.
    seam.modal << look << look;
    Tcfrm_mainform w;
    fx::child<QAction>(&w, "operationLogAction")->trigger();
    if (!manager) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("只有系统管理员可以查看操作日志！")});
        return;
    }
    // Newest first.
    QCOMPARE(shown, (QStringList{QStringLiteral("OperationLogWindow:Depot 2 修改,Depot 2 新增,Depot 1 新增,cuser 02 新增,cuser 01 新增"),
                                 QStringLiteral("Depot 2 修改,Depot 2 新增,Depot 1 新增"), QStringLiteral("Depot 2 修改,Depot 2 新增")}));
    // 操作记录… in a list opens it on that record.
    shown.clear();
    // The second window must open already narrowed to the record. Only the first entry is
    // compared, as look() goes on to set the filters itself and adds two more.
    ui::openRecordHistory(&w, QStringLiteral("Depot"), QStringLiteral("2"));
    QCOMPARE(shown.value(0), QStringLiteral("OperationLogWindow:Depot 2 修改,Depot 2 新增"));
}

namespace {

// Whether this process holds a POSIX lock on the file, as the system's
// lock table shows it to everyone.
bool lockedByThisProcess(const QString &file)
{
    struct stat st {};
    // A file that does not exist cannot be locked, so a missing "-shm" also counts as not locked.
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    // Without the table there is no answer, and returning false would look like a lost lock.
    if (!locks.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/locks");
    const QByteArray pid = QByteArray::number(::getpid());
    // The colon in front keeps inode 12 from matching a line that ends in ":112".
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // Cut at the blanks, "1: POSIX ADVISORY READ 4711 08:02:1234 0 EOF" has the kind at index
        // 1, the process at 4 and the file at 5. The line of a waiting process has "->" at index 1
        // and so is not taken for a held lock.
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: POSIX ADVISORY READ <pid> <major>:<minor>:<inode> <start> <end>"
        if (f.size() >= 6 && f.at(1) == "POSIX" && f.at(4) == pid && f.at(5).endsWith(inode))
            return true;
    }
    return false;
}

// Another program on the machine: opens the database, counts the depots and
// closes it. Closing last, SQLite copies the log into the file and deletes
// the log and its index, which it does whenever it sees no other lock.
int otherProgram(const QString &file)
{
    vm::ConnectionSetting s;
    s.provider = vm::Dialect::SQLite;
    s.dataSource = file;
    try {
        // Declared inside the try block, so the connection is gone before the function returns its
        // exit code.
        vm::Database db;
        db.open(s);
        QTextStream(stdout) << db.scalar(QStringLiteral("SELECT count(*) FROM Depot")).toInt() << Qt::endl;
    } catch (const vm::DataError &e) {
        // The error text goes where the count would go, but the exit code of 1 tells the caller
        // not to read it as a number.
        QTextStream(stdout) << e.text() << Qt::endl;
        return 1;
    }
    return 0;
}

// Has to be a process of its own, because POSIX locks belong to a process: a second connection in
// this one would not be held off by them. Returns -1 when the run fails or takes over 20 seconds,
// which no count can equal.
int depotsSeenByAnotherProgram(const QString &file)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--other-program"), file});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

// Shows a file dialog on the folder and asks for every entry what its view
// draws (icon, type), as an operator looking at it would.
void lookAround(QFileDialog *files, const QString &folder)
{
    auto *model = files->findChild<QFileSystemModel *>();
    QVERIFY(model);
    // The spy must be listening before setDirectory() starts the loading, or the signal could be
    // missed and an empty folder would wait out the full 10 seconds.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    files->setDirectory(folder);
    files->show();
    const QModelIndex root = model->index(folder);
    // Rows the name filter lets through, or a folder that shows none.
    QVERIFY(QTest::qWaitFor([&] { return model->rowCount(root) > 0 || !loaded.isEmpty(); }, 10000));
    for (int r = 0; r < model->rowCount(root); ++r) {
        for (int c = 0; c < model->columnCount(root); ++c) {
            // The answers are thrown away; what matters is what the model does to find them. If it
            // opened and closed the database file to learn its type, the system would drop every
            // POSIX lock this process holds on that file, SQLite's included.
            model->data(model->index(r, c, root), Qt::DecorationRole);
            model->data(model->index(r, c, root), Qt::DisplayRole);
        }
    }
    QTest::qWait(200); // painted
    files->hide();
}

// The smallest table that can be exported and printed: one text column with the rows 甲 and 乙. The
// dialogs are turned down, so its content matters little.
class TwoRows : public ui::TableSource {
public:
    int rowCount() const override { return 2; }
    int columnCount() const override { return 1; }
    QString header(int) const override { return QStringLiteral("名称"); }
    vm::FieldKind kind(int) const override { return vm::FieldKind::Text; }
    QVariant value(int row, int) const override { return text(row, 0); }
    QString text(int row, int) const override { return row ? QStringLiteral("乙") : QStringLiteral("甲"); }
};

} // namespace

void tst_MainForm::fileDialogsLeaveTheDatabaseLocked()
{
    FX_ONCE();
    fx::TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, manager) VALUES ('01', 'boss', 1)"));
    db.createDm();
    CurrentUser = QStringLiteral("boss");
    const QString file = db.setting().dataSource;
    const QString folder = QFileInfo(file).absolutePath();
    // Written through the program's own connection, so that this one uses the log and holds the
    // locks examined below.
    vm::dm->ADOConnection1.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('一号仓库')"));
    // The locks must be seen before any dialog opens; otherwise finding them afterwards would say
    // nothing about the dialogs. The "-shm" file is the index of SQLite's write-ahead log and is
    // locked separately.
    QVERIFY(lockedByThisProcess(file) && lockedByThisProcess(file + QStringLiteral("-shm")));

    // Every file dialog shown on the database's own folder, as far as its
    // listing; the print dialog's through its "…" button.
    QStringList shown;
    fx::ScriptedSeam seam;
    // One answer for all three dialogs, which tells them apart by type and notes each in shown. It
    // returns Rejected each time, so nothing is saved or printed.
    const auto browse = [&](QDialog *d) {
        if (auto *files = qobject_cast<QFileDialog *>(d)) {
            shown << d->objectName();
            lookAround(files, folder);
        } else if (auto *print = qobject_cast<QPrintDialog *>(d)) {
            shown << QStringLiteral("print");
            print->show();
            fx::child<QLineEdit>(print, "filename")->setText(QDir(folder).filePath(QStringLiteral("list.pdf")));
            // Set up before the click, because click() does not return while the file dialog it
            // opens is running. The timer fires inside that dialog's own loop, and reject() there
            // is what lets click() come back.
            QTimer::singleShot(0, print, [&] {
                auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                QVERIFY(files);
                shown << QStringLiteral("print-to-file");
                lookAround(files, folder);
                files->reject();
            });
            auto *browser = fx::child<QAbstractButton>(print, "fileBrowser");
            // Leaves a readable mark in shown, so that the comparison below tells why no file
            // dialog came up.
            if (!browser->isEnabled())
                shown << QStringLiteral("(print dialog without a file)");
            browser->click();
            print->hide();
        }
        return int(QDialog::Rejected);
    };
    // Backup, export and print take one answer each. The file dialog behind the print dialog does
    // not come through the seam, so it needs none.
    seam.modal << browse << browse << browse;
    // The main window closed by an earlier test quit the application, which
    // ends every nested loop (the print dialog's file dialog) until the
    // application's own loop has run again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    Tcfrm_mainform w;
    fx::child<QAction>(&w, "backupDatabase")->trigger();
    const TwoRows rows;
    ui::exportWithDialogs(&w, rows, QStringLiteral("列表"));
    ui::printWithDialogs(&w, rows, {QStringLiteral("列表"), QString(), CurrentUser, QDateTime::currentDateTime()}, false);
    // Checks first that all four dialogs really came up; locks that survive would prove nothing if
    // one had been left out.
    QCOMPARE(shown, (QStringList{QStringLiteral("backupFileDialog"), QStringLiteral("exportFileDialog"), QStringLiteral("print"),
                                 QStringLiteral("print-to-file")}));
    QVERIFY2(lockedByThisProcess(file), "the database file's locks were dropped");
    QVERIFY2(lockedByThisProcess(file + QStringLiteral("-shm")), "the log index's locks were dropped");

    // Another program coming and going leaves the log where this one writes,
    // and sees what it writes next.
    QCOMPARE(depotsSeenByAnotherProgram(file), 1);
    // Had the locks been lost, the other process would have taken itself for the last user and
    // deleted this file on closing.
    QVERIFY(QFileInfo::exists(file + QStringLiteral("-wal")));
    vm::dm->ADOConnection1.exec(QStringLiteral("INSERT INTO Depot (DepotName) VALUES ('二号仓库')"));
    // The count goes from 1 to 2 only if both processes still share one log. Writing on into a
    // deleted log would leave the other program seeing 1.
    QCOMPARE(depotsSeenByAnotherProgram(file), 2);
}

// Written out in place of QTEST_MAIN, because the second process must branch off before Qt Test
// sees the arguments.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--other-program") == 0) {
        // The second process shows no window, so the application object without a user interface
        // is enough. Its exit code is that of otherProgram().
        QCoreApplication app(argc, argv);
        return otherProgram(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    // From here on it follows what QTEST_MAIN does for a test with widgets; the fixed 96 dpi keeps
    // font sizes independent of the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_DISABLE_KEYPAD_NAVIGATION
    tst_MainForm test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainform.moc"
