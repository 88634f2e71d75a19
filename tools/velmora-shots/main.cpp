// velmora-shots: renders the windows to PNG files for a person to look at.
// Runs on a throwaway SQLite database with sample data; use it under Xvfb.
//   velmora-shots [OUT] [--walk DATABASE]
// --walk: a new user's tour of the lists over a large SQLite database (the
// benchmark's), with its pictures and figures.
#include "c_about.h"
#include "c_changepass.h"
#include "c_customer.h"
#include "c_czy.h"
#include "c_depot.h"
#include "c_login.h"
#include "c_mainform.h"
#include "c_overproduct.h"
#include "c_product.h"
#include "c_provider.h"
#include "c_sell.h"
#include "transfereditor.h"
#include "transferwindow.h"
#include "c_sellquery.h"
#include "c_shortproduct.h"
#include "c_stock.h"
#include "c_stockedit.h"
#include "c_selledit.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "inventorycheckwindow.h"
#include "operationlogwindow.h"
#include "stockcardwindow.h"
#include "stockcountwindow.h"
#include "c_firstrun.h"
#include "gridprint.h"
#include "reportcommands.h"
#include "dataerror.h"
#include "datam.h"
#include "datasource.h"
#include "dbgrid.h"
#include "gridexport.h"
#include "tablesource.h"
#include "passwordhash.h"
#include "provisioning.h"
#include "publicvar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPrinter>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>

namespace {

// Lets a shown window settle: painted, and fitted to the frame that the
// window manager reports (which may come a little later).
void settle()
{
    // Runs for the full 1200 ms even when no event is waiting, since a late frame report would
    // otherwise be missed. Each processEvents call spends about 50 ms at most, so the limit is
    // checked often.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
    }
}

// Shows the window, lets it settle, saves its picture and hides it again; the result is false when
// the file could not be written. The window is neither closed nor deleted, so the caller still
// owns it.
bool shoot(const QString &dir, const QString &name, QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
    settle();
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    // Under a window manager the picture shows the window as the operator
    // sees it, frame and title bar included; without one, the client area.
    const QRect outer = w->frameGeometry();
    // An outer size that differs from the inner one means a window manager has added a frame.
    // grabWindow(0, ...) then copies that area of the screen, with anything lying over it, hence
    // the raise() above. With equal sizes or an empty grab, picture stays null and the widget
    // paints itself instead.
    QPixmap picture;
    if (outer.size() != w->size() && w->screen())
        picture = w->screen()->grabWindow(0, outer.x(), outer.y(), outer.width(), outer.height());
    if (picture.isNull())
        picture = w->grab();
    const bool ok = picture.save(file);
    std::printf("%s %s (outer %d x %d)\n", ok ? "wrote" : "FAILED", qPrintable(file), outer.width(), outer.height());
    w->hide();
    return ok;
}

// The picture of a window already shown, without hiding it.
bool grabShown(const QString &dir, const QString &name, QWidget *w)
{
    // grab() has the widget paint itself, so the picture holds no title bar, and other windows
    // lying over it do not show.
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    const bool ok = w->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Finds a column by its header text, so callers do not depend on the column order. The first match
// wins; -1 means that no header has the title.
int columnTitled(const ui::DBGrid *grid, const QString &title)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    return -1;
}

// What a new user tries on a large database (the benchmark's): the stock-in
// list sorted by amount and the record then edited, its export to XLSX and
// CSV, the short-stock report's print preview, PDF and chart, a stock card
// and the inventory check; pictures of each, and the figures printed.
int walk(const QString &out, const QString &database)
{
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = database;
    vm::Tdm module(s);
    // The global points at a local object. It has to be set before the first window is built,
    // since the list works on a dataset of vm::dm, and it is set back to null before module goes
    // out of scope.
    vm::dm = &module;
    CurrentUser = QStringLiteral("管理员");
    // Counts failures while the walk goes on, so one bad picture does not cost the others; any
    // count above 0 becomes exit status 1.
    int failed = 0;
    QElapsedTimer t;

    auto *list = new Tcfrm_stock;
    t.start();
    list->show();
    vm::Dataset *ds = vm::dm->ADO_stock;
    // Keeps handling events until the fetch is over, so that RecordCount() is the full number of
    // rows. The timer was started before show(), so the printed time includes the opening of the
    // window.
    while (ds->Fetching())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("stock-in list: %d rows held after %lld ms\n", ds->RecordCount(), t.elapsed());
    settle();
    auto *grid = list->findChild<ui::DBGrid *>(QStringLiteral("DBGrid1"));
    failed += grabShown(out, QStringLiteral("walk-stock"), list) ? 0 : 1;
    const int amount = columnTitled(grid, QStringLiteral("付款总额"));
    // Restarted here so that the figure covers the sort alone, without the settling and the
    // picture before it.
    t.restart();
    grid->sortByColumn(amount, Qt::DescendingOrder); // as a second click on the header does
    std::printf("sort by amount, descending: %lld ms\n", t.elapsed());
    // Rows count from 0, so this is the third one shown. After the sort a row's place in the grid
    // need not be its place in the dataset; the key comparison below tests that selecting it still
    // moves the dataset to the same record.
    grid->selectRow(2);
    settle();
    failed += grabShown(out, QStringLiteral("walk-stock-sorted"), list) ? 0 : 1;
    // The key in column 0 is read from the grid as displayed, independently of the dataset, or
    // comparing it with StockID would prove nothing.
    const QString shownKey = grid->model()->index(2, 0).data().toString();
    const QString shownAmount = grid->model()->index(2, amount).data().toString();
    {
        auto *edit = new Tcfrm_stockedit(list);
        edit->SetMode(1);
        const QString editedKey = ds->FieldByName(QStringLiteral("StockID")).AsString();
        std::printf("third row shown: record %s, amount %s; the editor works on record %s: %s\n", qPrintable(shownKey),
                    qPrintable(shownAmount), qPrintable(editedKey), editedKey == shownKey ? "the same" : "A DIFFERENT ONE");
        failed += editedKey == shownKey ? 0 : 1;
        // The window is deleted explicitly below, so closing it must not free it first.
        edit->setAttribute(Qt::WA_DeleteOnClose, false);
        failed += shoot(out, QStringLiteral("walk-stockedit"), edit) ? 0 : 1;
        delete edit;
    }
    {
        // The block ends before the list and its grid are deleted, so table does not outlive the
        // model it was built from.
        const ui::DatasetTable table(*grid->datasetModel());
        for (const char *suffix : {"xlsx", "csv"}) {
            const QString file = QDir(out).filePath(QStringLiteral("walk-stock.") + QLatin1String(suffix));
            t.restart();
            // qstrcmp gives 0 for equal texts, so "xlsx" takes the first exporter and "csv" the
            // second; the same suffix also makes the file name.
            const ui::ExportOutcome o = qstrcmp(suffix, "xlsx") == 0 ? ui::exportXlsx(table, file) : ui::exportCsv(table, file);
            std::printf("export of %d rows to %s: %lld ms, %s\n", table.rowCount(), qPrintable(file), t.elapsed(),
                        o.status == ui::ExportOutcome::Written ? "written" : qPrintable(o.error));
            failed += o.status == ui::ExportOutcome::Written ? 0 : 1;
        }
    }
    // No events are handled between close() and delete. If the close posts a deferred deletion, it
    // cannot run in between, and the delete discards it, so the list is freed once.
    list->close();
    delete list;
    settle();

    auto *report = new Tcfrm_shortproduct;
    report->show();
    settle();
    // The preview is modal: look at it once it is drawn, then close it.
    if (QAction *preview = report->findChild<QAction *>(QStringLiteral("ReportPrintPreview"))) {
        // Has to be armed before trigger(), which does not return while the modal preview is open;
        // the timer fires within the preview's own event loop. Closing the preview there is what
        // lets the walk go on. If no modal window is up after 4 seconds, that counts as a failure.
        QTimer::singleShot(4000, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                failed += grabShown(out, QStringLiteral("walk-shortproduct-preview"), w) ? 0 : 1;
                w->close();
            } else {
                ++failed;
            }
        });
        preview->trigger();
    }
    if (QAction *chart = report->findChild<QAction *>(QStringLiteral("ReportChart"))) {
        chart->trigger();
        settle();
        // The chart window is looked up among the report's children, so deleting the report below
        // frees it too. A window that never appeared counts as a failure, just like a picture that
        // could not be saved.
        if (auto *w = report->findChild<QDialog *>(QStringLiteral("StockChartWindow")); !w || !shoot(out, QStringLiteral("walk-shortproduct-chart"), w))
            ++failed;
    }
    delete report;
    settle();

    {
        auto *card = new reports::StockCardWindow(nullptr, QStringLiteral("1"));
        card->setAttribute(Qt::WA_DeleteOnClose, false);
        card->show();
        settle();
        auto *cardGrid = card->findChild<ui::DBGrid *>(QStringLiteral("cardTable"));
        std::printf("stock card of product 1: %d lines shown\n", cardGrid->model()->rowCount());
        cardGrid->sortByColumn(3, Qt::AscendingOrder);
        settle();
        failed += grabShown(out, QStringLiteral("walk-stockcard-by-party"), card) ? 0 : 1;
        // The sort above still holds, so this second picture shows the last lines of the card in
        // the same order.
        cardGrid->scrollToBottom();
        settle();
        failed += grabShown(out, QStringLiteral("walk-stockcard-end"), card) ? 0 : 1;
        delete card;
    }
    {
        auto *check = new reports::InventoryCheckWindow(nullptr, true);
        check->setAttribute(Qt::WA_DeleteOnClose, false);
        // No show() is needed beforehand, because shoot() shows and settles the window itself;
        // grabShown() expects both to be done already.
        failed += shoot(out, QStringLiteral("walk-inventorycheck"), check) ? 0 : 1;
        delete check;
    }
    // Every window made above has been deleted by now, so nothing is left to use the module when
    // it goes at the return.
    vm::dm = nullptr;
    return failed ? 1 : 0;
}

} // namespace

// Either walks over an existing database, or builds a small one and pictures the windows one after
// another. Returns 1 if the sample data could not be made, or if a picture or the PDF failed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Arguments count by position: in `velmora-shots out --walk big.db` argc is 4, argv[1] is the
    // folder, argv[2] the option and argv[3] the database.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(out);
    const QString tdir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator tr;
    // Translates Qt's own texts, such as the buttons of standard dialogs; if the file is not found
    // they stay in English. installTranslator does not take ownership, so tr has to live as long
    // as the windows, here until main returns.
    if (tr.load(QStringLiteral("qtbase_zh_CN"), tdir))
        QApplication::installTranslator(&tr);
    // The default applies to locales and widgets made afterwards, so it is set before the first
    // window is built.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // --walk DATABASE: the new user's walk over that SQLite file instead.
    if (argc > 3 && qstrcmp(argv[2], "--walk") == 0)
        return walk(out, QString::fromLocal8Bit(argv[3]));

    // Deletes its folder, database included, when main returns. It is declared before module and
    // so destroyed after it, once the module is gone from the file.
    QTemporaryDir tmp;
    vm::ConnectionSetting s = vm::ConnectionSetting::defaults();
    s.dataSource = tmp.filePath(QStringLiteral("shots.db"));
    try {
        vm::FirstAdministrator admin;
        admin.name = QStringLiteral("管理员");
        admin.passwordHash = vm::hashPassword(QString());
        // The inserts below take their rows from Depot and Product, which nothing here fills, so
        // they rely on what this call puts there when its last argument is true.
        vm::createDatabase(s, admin, true);
        vm::Database db;
        db.open(s);
        db.exec(QStringLiteral("INSERT INTO cuser (userID, username) VALUES ('02', '张三'), ('03', '李四')"));
        // A join without a condition pairs each warehouse with each product: 2 warehouses and 3
        // products would give 6 rows. The stock-in insert below uses the same join and the same
        // quantity of 12, so at first every balance matches its receipt.
        db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                               "SELECT d.DepotID, d.DepotName, p.ProductID, p.ProductName, p.Spec, p.Unit, 12 FROM Depot d, Product p"));
        // Payment is a literal, not computed, and has to be kept in step with the other two: 12 ×
        // 2.5 = 30. The sale below does the same with 5 × 4 = 20.
        db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                               "Quantity, UnitPrice, Payment, StockDate) SELECT 1, '华南电子器材有限公司', d.DepotID, d.DepotName, "
                               "p.ProductID, p.ProductName, p.Spec, p.Unit, 12, 2.5, 30, '2026-12-01' FROM Depot d, Product p"));
        // A sale of 5 from the first pair, and one row that differs from its
        // records, for the stock card and the inventory check.
        db.exec(QStringLiteral("INSERT INTO Sell (CustomerID, CustomerName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                               "Quantity, UnitPrice, Payment, SellDate) SELECT 1, '阳光便利店', d.DepotID, d.DepotName, p.ProductID, "
                               "p.ProductName, p.Spec, p.Unit, 5, 4, 20, '2026-12-05' FROM Depot d, Product p "
                               "WHERE d.DepotID = 1 AND p.ProductID = 1"));
        // And 3 of it moved to the second warehouse.
        db.exec(QStringLiteral("INSERT INTO Transfer (ProductID, ProductName, Spec, unit, FromDepotID, FromDepotName, ToDepotID, "
                               "ToDepotName, Quantity, TransferDate, Note, Operator) SELECT p.ProductID, p.ProductName, p.Spec, "
                               "p.Unit, 1, a.DepotName, 2, b.DepotName, 3, '2026-12-06', '门店补货', '管理员' FROM Product p, "
                               "Depot a, Depot b WHERE p.ProductID = 1 AND a.DepotID = 1 AND b.DepotID = 2"));
        // Agrees with the records: 12 received and 3 moved in make 15.
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = 15 WHERE DepotID = 2 AND ProductID = 1"));
        // Agrees as well: 12 received, 5 sold and 3 moved out leave 4.
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = 4 WHERE DepotID = 1 AND ProductID = 1"));
        // This is the row that differs. Product 2 has only its receipt of 12 in this warehouse, so
        // a balance of 10 is 2 short and gives the inventory check something to show.
        db.exec(QStringLiteral("UPDATE Storage SET Quantity = 10 WHERE DepotID = 1 AND ProductID = 2"));
        // Some products under their low mark, for the short-stock report.
        db.exec(QStringLiteral("UPDATE Product SET Min_s = 500 WHERE ProductID % 3 = 0"));
    } catch (const vm::DataError &e) {
        std::fprintf(stderr, "velmora-shots: %s\n", qPrintable(e.text()));
        return 1;
    }
    vm::Tdm module(s);
    vm::dm = &module;
    CurrentUser = QStringLiteral("管理员");

    int failed = 0;
    // Calls make only when its turn comes, so each window is built after the one before it was
    // deleted and its events were handled. take() deletes the window itself, so callers must not
    // touch it afterwards.
    auto take = [&](const char *name, const std::function<QWidget *()> &make) {
        QWidget *w = make();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!shoot(out, QString::fromLatin1(name), w))
            ++failed;
        delete w;
        settle();
    };
    take("firstrun", [&] { return new Tcfrm_firstrun(s.dataSource); });
    take("login", [] { return new Tcfrm_login; });
    take("mainform", [] { return new Tcfrm_mainform; });
    take("about", [] { return new TAboutBox; });
    take("czy", [] { return new Tcfrm_czy; });
    take("changepass", [] { return new Tcfrm_changepass; });
    take("customer", [] { return new Tcfrm_customer; });
    take("provider", [] { return new Tcfrm_provider; });
    take("product", [] { return new Tcfrm_product; });
    take("depot", [] { return new Tcfrm_depot; });
    take("stock", [] { return new Tcfrm_stock; });
    take("sell", [] { return new Tcfrm_sell; });
    take("transfer", [] { return new movements::TransferWindow; });
    {
        // The editors show the current record of the list that opens them.
        auto *list = new Tcfrm_stock;
        auto *edit = new Tcfrm_stockedit(list);
        edit->SetMode(1);
        // The editor is built beforehand because SetMode() has to be called on it first; the
        // lambda only hands it over. take() deletes the editor, and only then does the list it was
        // built on go. The two editors below keep the same order.
        take("stockedit", [&] { return edit; });
        delete list;
        auto *sells = new Tcfrm_sell;
        auto *sedit = new Tcfrm_selledit(sells);
        sedit->SetMode(1);
        take("selledit", [&] { return sedit; });
        delete sells;
        auto *transfers = new movements::TransferWindow;
        auto *tedit = new movements::TransferEditor(transfers);
        tedit->SetMode(1);
        take("transferedit", [&] { return tedit; });
        delete transfers;
    }
    take("stockquery", [] { return new Tcfrm_stockquery; });
    take("sellquery", [] { return new Tcfrm_sellquery; });
    take("stoquery", [] { return new Tcfrm_stoquery; });
    take("shortproduct", [] { return new Tcfrm_shortproduct; });
    take("overproduct", [] { return new Tcfrm_overproduct; });
    // Product 1 is the one with a sale and a transfer besides its receipts, so its card has the
    // most varied records to draw on.
    take("stockcard", [] { return new reports::StockCardWindow(nullptr, QStringLiteral("1")); });
    take("inventorycheck", [] { return new reports::InventoryCheckWindow(nullptr, true); });
    take("operationlog", [] { return new reports::OperationLogWindow; });
    take("stockcount", [] {
        // A new sheet for the first warehouse with one line counted.
        auto *w = new movements::StockCountWindow;
        // The window's parts are reached by object name, so a renamed button or field has to be
        // renamed here too. The click comes first, because a line can be counted only on an open
        // sheet.
        if (auto *open = w->findChild<QPushButton *>(QStringLiteral("openButton")))
            open->click();
        if (auto *edit = w->findChild<QLineEdit *>(QStringLiteral("countedEdit"))) {
            edit->setText(QStringLiteral("3"));
            // setText() does not emit textEdited, which Qt keeps for changes made by the operator.
            // It is emitted by hand so that the window reacts as if the 3 had been typed.
            emit edit->textEdited(edit->text());
        }
        return w;
    });
    {
        // The short-stock report's chart, and its printout as a PDF (to look
        // at through pdftoppm).
        auto *report = new Tcfrm_shortproduct;
        report->show();
        settle();
        if (QAction *chart = report->findChild<QAction *>(QStringLiteral("ReportChart"))) {
            chart->trigger();
            settle();
            if (auto *w = report->findChild<QDialog *>(QStringLiteral("StockChartWindow")); !w || !shoot(out, QStringLiteral("shortproduct-chart"), w))
                ++failed;
        }
        const auto list = [report](const char *name) { return report->findChild<QListWidget *>(QString::fromLatin1(name)); };
        // The lists go in the order written here, not that of their numbers: ListBox6 leads, ahead
        // of ListBox1 to ListBox5.
        const reports::ReportTable table = reports::reportTable(
            report, {list("ListBox6"), list("ListBox1"), list("ListBox2"), list("ListBox3"), list("ListBox4"), list("ListBox5")});
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir(out).filePath(QStringLiteral("shortproduct.pdf")));
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Paper and margins are set before the printer goes to chooseOrientation() and print().
        // Margins of 12 mm leave 186 of A4's 210 mm across when upright, and 273 of 297 mm when
        // turned.
        printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        const ui::GridPrinter pages(table, {report->windowTitle(), QString(), CurrentUser, QDateTime::currentDateTime()});
        // Has to come before print(), as the pages are laid out for the orientation the printer
        // has when printing starts.
        pages.chooseOrientation(&printer);
        const bool printed = pages.print(&printer);
        std::printf("%s %s\n", printed ? "wrote" : "FAILED", qPrintable(printer.outputFileName()));
        failed += printed ? 0 : 1;
        // Deleted only after printing, since the table and the title were taken from this window.
        delete report;
        settle();
    }
    vm::dm = nullptr;
    return failed ? 1 : 0;
}
