// Every window opens at its given outer size, frame and title bar included,
// whatever frame the window system draws; the About box opens centred on
// the screen.
#include "fixture.h"

#include "appstate.h"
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
#include "c_selledit.h"
#include "c_sellquery.h"
#include "c_shortproduct.h"
#include "c_stock.h"
#include "c_stockedit.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "publicvar.h"

#include <QScreen>
#include <QtTest>
#include <functional>
#include <memory>

using Make = std::function<QWidget *(QWidget *holder)>;
// Lets a Make travel in a QVariant, which is how test data columns store and fetch their values.
Q_DECLARE_METATYPE(Make)

class tst_WindowSizes : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row, so a terminate request left by one window does not reach the next.
    void init() { ResetTerminate(); }
    void outerSize_data();
    void outerSize();
    void aboutBoxCentredOnScreen();
};

void tst_WindowSizes::outerSize_data()
{
    QTest::addColumn<Make>("make");
    QTest::addColumn<QSize>("outer");
    // The parameter type turns each lambda into a Make before it is streamed; a bare lambda would
    // not match the type the column was declared with.
    auto row = [](const char *name, Make make, QSize outer) { QTest::newRow(name) << make << outer; };
    row("login", [](QWidget *) { return new Tcfrm_login; }, {320, 198});
    row("main", [](QWidget *) { return new Tcfrm_mainform; }, {520, 428});
    row("users", [](QWidget *) { return new Tcfrm_czy; }, {349, 253});
    row("change password", [](QWidget *) { return new Tcfrm_changepass; }, {243, 170});
    row("customers", [](QWidget *) { return new Tcfrm_customer; }, {601, 561});
    row("suppliers", [](QWidget *) { return new Tcfrm_provider; }, {560, 528});
    row("products", [](QWidget *) { return new Tcfrm_product; }, {572, 497});
    row("warehouses", [](QWidget *) { return new Tcfrm_depot; }, {467, 445});
    row("stock-in list", [](QWidget *) { return new Tcfrm_stock; }, {654, 514});
    row("sales list", [](QWidget *) { return new Tcfrm_sell; }, {694, 497});
    // The editors belong to their list, as when the list opens them.
    row("stock-in editor", [](QWidget *list) { return new Tcfrm_stockedit(list); }, {546, 297});
    // Needs a sales list as its parent; outerSize picks that list by comparing this row's name, so
    // both must change together.
    row("sale editor", [](QWidget *list) { return new Tcfrm_selledit(list); }, {575, 285});
    row("stock-in query", [](QWidget *) { return new Tcfrm_stockquery; }, {696, 480});
    row("sales query", [](QWidget *) { return new Tcfrm_sellquery; }, {696, 480});
    row("stock query", [](QWidget *) { return new Tcfrm_stoquery; }, {553, 415});
    row("short stock", [](QWidget *) { return new Tcfrm_shortproduct; }, {612, 412});
    row("over stock", [](QWidget *) { return new Tcfrm_overproduct; }, {610, 404});
}

void tst_WindowSizes::outerSize()
{
    QFETCH(Make, make);
    QFETCH(QSize, outer);
    // Declared before the holder and therefore destroyed after it, so the list goes while its
    // database is still there.
    fx::TestDatabase db;
    db.createDm();
    fx::ScriptedSeam seam;
    CurrentUser = QStringLiteral("张三");
    // A list for the editors to belong to; the others ignore it.
    std::unique_ptr<QWidget> holder(QTest::currentDataTag() == QLatin1String("sale editor") ? static_cast<QWidget *>(new Tcfrm_sell)
                                                                                           : new Tcfrm_stock);
    QWidget *w = make(holder.get());
    // Closing must not delete the window, since the test still reads it and settles its deletion
    // below.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The frame is added by the window system and may be reported only after the window is
    // exposed, so the size is polled. Login must reach 320 x 198 with its frame, which leaves less
    // for the client area.
    QTRY_COMPARE(w->frameGeometry().size(), outer);
    w->hide();
    // An editor is a child of the holder and is deleted with it; windows made without the holder
    // have no owner and go here.
    if (w->parent() != holder.get())
        delete w;
}

void tst_WindowSizes::aboutBoxCentredOnScreen()
{
    fx::TestDatabase db;
    db.createDm();
    Tcfrm_mainform main;
    // Puts the main window in the corner, so a box centred on its parent instead of the screen
    // would land far from the expected point.
    main.move(0, 0);
    main.show();
    auto *about = new TAboutBox(&main);
    about->setAttribute(Qt::WA_DeleteOnClose, false);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->size(), QSize(298, 213)); // its size is the client's
    const QPoint centre = about->screen()->geometry().center();
    // Allows one pixel in all for rounding halves: an offset of (1, 0) passes, (1, 1) has length 2
    // and fails.
    QTRY_VERIFY2((about->frameGeometry().center() - centre).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("centre %1,%2").arg(about->frameGeometry().center().x()).arg(about->frameGeometry().center().y())));
    // Deleted before main goes out of scope; a deleted child leaves its parent's list, so main
    // does not delete it again.
    delete about;
}

QTEST_MAIN(tst_WindowSizes)
#include "tst_windowsizes.moc"
