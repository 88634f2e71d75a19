/*
 * Drives the application's windows one at a time to find out what becomes of a text put into one
 * of their boxes. attempt() first enters valid values, then lets the caller's function fill the
 * chosen box, records what the boxes show, and presses the confirming button unless the text was
 * refused. seed() must have run beforehand, because the valid values refer to its rows. The record
 * and query windows stay open between attempts on the same name, while login, czy, changepass and
 * firstrun are built anew each time. The serial and m_password carry over from one attempt to the
 * next.
 */
#include "forms.h"

#include "c_changepass.h"
#include "c_customer.h"
#include "c_czy.h"
#include "c_depot.h"
#include "c_firstrun.h"
#include "c_login.h"
#include "c_product.h"
#include "c_provider.h"
#include "c_sell.h"
#include "c_sellquery.h"
#include "c_stock.h"
#include "c_stockquery.h"
#include "c_stoquery.h"
#include "datam.h"
#include "datasource.h"
#include "dbcontrols.h"
#include "movementtesting.h"
#include "passwordhash.h"
#include "publicvar.h"
#include "reliability.h"

#include <QCheckBox>

namespace rel {
namespace {

// Lives at namespace level because the callback that sets it captures nothing. It is reset before
// each login attempt, or an earlier success would count for a later one.
bool g_mainShown = false;

// Counting starts at 1: numbered("DBEdit", 3) gives DBEdit1, DBEdit2, DBEdit3. With n below 1 the
// list is empty.
QStringList numbered(const char *prefix, int n)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QString::fromLatin1(prefix) + QString::number(i);
    return l;
}

QString textOf(QWidget *box) { return lineEditOf(box)->text(); }

// What the data-aware boxes of a window show, by the column each is bound to.
void boundTexts(QWidget *w, QMap<QString, QString> *shown)
{
    // Combo boxes are read second, so where an edit and a combo box share a column, the combo
    // box's text is the one kept.
    for (ui::DBEdit *e : w->findChildren<ui::DBEdit *>())
        (*shown)[e->dataField()] = e->text();
    for (ui::DBComboBox *c : w->findChildren<ui::DBComboBox *>())
        (*shown)[c->dataField()] = c->currentText();
}

} // namespace

Forms::Forms(fx::ScriptedSeam &seam, vm::Dialect dialect) : m_seam(seam), m_dialect(dialect) {}

Forms::~Forms() { close(); }

// Can be called with no window open. Clearing the name makes the next openWindow() build a new
// window even for the same name.
void Forms::close()
{
    if (m_open)
        m_open->reject();
    m_openName.clear();
    mt::deletePosted();
}

QDialog *Forms::openWindow(const QString &name)
{
    // Reuse keeps the window's state, so an attempt has to leave it ready for the next one.
    if (m_open && m_openName == name)
        return m_open;
    close();
    // There is no error case: a name not matched here opens Tcfrm_stoquery, so a new window needs
    // its own branch before the final else.
    if (name == QLatin1String("customer"))
        m_open = new Tcfrm_customer();
    else if (name == QLatin1String("provider"))
        m_open = new Tcfrm_provider();
    else if (name == QLatin1String("product"))
        m_open = new Tcfrm_product();
    else if (name == QLatin1String("depot"))
        m_open = new Tcfrm_depot();
    else if (name == QLatin1String("stockedit"))
        m_open = new Tcfrm_stock();
    else if (name == QLatin1String("selledit"))
        m_open = new Tcfrm_sell();
    else if (name == QLatin1String("stockquery"))
        m_open = new Tcfrm_stockquery();
    else if (name == QLatin1String("sellquery"))
        m_open = new Tcfrm_sellquery();
    else
        m_open = new Tcfrm_stoquery();
    m_openName = name;
    return m_open;
}

void Forms::seed(vm::Database &db)
{
    seedShop(db, Shop{});
    // The login and changepass attempts both work as this user. The password is stored hashed, and
    // m_password has to match it when the first changepass attempt pastes it as the old password.
    db.exec(QStringLiteral("INSERT INTO cuser (userID, username, pass, manager) VALUES ('01', 'admin', ?, ?)"),
            {{QString(), vm::hashPassword(QStringLiteral("pw"))}, {QString(), true}});
    // Agrees with the Storage row below: 1000 units of product 1 in depot 1, at a price of 1, for
    // a payment of 1000.
    db.exec(QStringLiteral("INSERT INTO Stock (ProviderID, ProviderName, DepotID, DepotName, ProductID, ProductName, Spec, unit, "
                           "Quantity, UnitPrice, Payment, StockDate) VALUES (1, '供货商1', 1, '仓库1', 1, '商品1', '规格1', '个', "
                           "1000, 1, 1000, '2024-01-02')"));
    db.exec(QStringLiteral("INSERT INTO Storage (DepotID, DepotName, ProductID, ProductName, Spec, Unit, Quantity) "
                           "VALUES (1, '仓库1', 1, '商品1', '规格1', '个', 1000)"));
}

QStringList Forms::windows() const
{
    QStringList w{QStringLiteral("login"),     QStringLiteral("czy"),       QStringLiteral("changepass"), QStringLiteral("customer"),
                  QStringLiteral("provider"),  QStringLiteral("product"),   QStringLiteral("depot"),      QStringLiteral("stockedit"),
                  QStringLiteral("selledit"),  QStringLiteral("stockquery"), QStringLiteral("sellquery"), QStringLiteral("stoquery")};
    // firstrun is given the path of a database file, so it is offered only for the dialect that
    // keeps its database in one.
    if (m_dialect == vm::Dialect::SQLite)
        w << QStringLiteral("firstrun");
    return w;
}

// These are the object names by which attempt() looks up the child widgets, so they must match the
// windows exactly. stockquery and sellquery reach the last return.
QStringList Forms::boxesOf(const QString &window)
{
    if (window == QLatin1String("login"))
        return {QStringLiteral("ComboBox1"), QStringLiteral("Edit1")};
    if (window == QLatin1String("czy"))
        return {QStringLiteral("e_id"), QStringLiteral("e_name")};
    if (window == QLatin1String("changepass"))
        return {QStringLiteral("e_oldpass"), QStringLiteral("e_newpass"), QStringLiteral("e_passok")};
    if (window == QLatin1String("firstrun"))
        return {QStringLiteral("e_id"), QStringLiteral("e_name"), QStringLiteral("e_pass"), QStringLiteral("e_passok")};
    if (window == QLatin1String("customer") || window == QLatin1String("provider"))
        return numbered("DBEdit", 9);
    if (window == QLatin1String("product"))
        return numbered("DBEdit", 5);
    if (window == QLatin1String("depot"))
        return numbered("DBEdit", 3);
    if (window == QLatin1String("stockedit") || window == QLatin1String("selledit"))
        return numbered("DBComboBox", 3) + numbered("DBEdit", 7);
    if (window == QLatin1String("stoquery"))
        return numbered("ComboBox", 2);
    return numbered("ComboBox", 3);
}

bool Forms::numeric(const QString &window, const QString &box)
{
    if (window == QLatin1String("product"))
        return box == QLatin1String("DBEdit4") || box == QLatin1String("DBEdit5");
    // The combo boxes are matched by prefix, so all three of them count as numeric here, along
    // with two of the edits.
    if (window == QLatin1String("stockedit") || window == QLatin1String("selledit"))
        return box.startsWith(QLatin1String("DBComboBox")) || box == QLatin1String("DBEdit6") || box == QLatin1String("DBEdit7");
    return false;
}

Forms::Attempt Forms::attempt(const QString &window, const QString &box, const std::function<bool(QWidget *)> &enterText)
{
    Attempt a;
    // The flag is only ever set, so when a text is entered in two boxes, one refusal is enough to
    // keep the button from being pressed.
    auto enter = [&](QWidget *w) {
        if (!enterText(w))
            a.refusedByBox = true;
    };
    // Several branches take an empty list of message boxes as success, so leftovers from the
    // previous attempt would turn a success into a failure.
    m_seam.clear();
    m_seam.modal.clear();
    m_seam.answers.clear();
    const int serial = ++m_serial;
    if (window == QLatin1String("login") || window == QLatin1String("czy") || window == QLatin1String("changepass")
        || window == QLatin1String("firstrun"))
        close();
    auto boxOf = [&](QWidget *w, const QString &name) { return fx::child<QWidget>(w, qPrintable(name)); };

    if (window == QLatin1String("login")) {
        g_mainShown = false;
        Tcfrm_login::showMainWindow = [](QWidget *) { g_mainShown = true; };
        auto *w = new Tcfrm_login();
        // The name first: choosing a name clears the password box.
        typeText(boxOf(w, QStringLiteral("ComboBox1")), QStringLiteral("admin"));
        // The seeded password is different, so an attempt on Edit1 reaches the main window only
        // through the text entered there.
        typeText(boxOf(w, QStringLiteral("Edit1")), QStringLiteral("wrong"));
        enter(boxOf(w, box));
        // Read before the click, while the boxes still hold what was entered.
        for (const QString &b : boxesOf(window))
            a.shown[b] = textOf(boxOf(w, b));
        if (!a.refusedByBox)
            fx::child<QPushButton>(w, "BitBtn1")->click();
        a.accepted = g_mainShown;
        delete w;
    } else if (window == QLatin1String("czy")) {
        QPointer<Tcfrm_czy> w = new Tcfrm_czy();
        fx::child<QPushButton>(w, "BitBtn1")->click();
        // Two letters derived from the serial, which cannot collide with the seeded "01": serial
        // 27 gives 27 % 26 = 1 and 27 / 26 = 1, hence "bb". The pairs repeat after 676 serials.
        typeText(boxOf(w, QStringLiteral("e_id")), QString(QChar(u'a' + serial % 26)) + QChar(u'a' + serial / 26 % 26));
        typeText(boxOf(w, QStringLiteral("e_name")), QStringLiteral("u%1").arg(serial));
        enter(boxOf(w, box));
        a.table = QStringLiteral("cuser");
        a.shown[QStringLiteral("userID")] = textOf(boxOf(w, QStringLiteral("e_id")));
        a.shown[QStringLiteral("username")] = textOf(boxOf(w, QStringLiteral("e_name")));
        if (!a.refusedByBox)
            fx::child<QPushButton>(w, "BitBtn3")->click();
        a.accepted = !a.refusedByBox && m_seam.boxes.isEmpty();
        w->reject();
    } else if (window == QLatin1String("changepass")) {
        CurrentUser = QStringLiteral("admin");
        QPointer<Tcfrm_changepass> w = new Tcfrm_changepass();
        // The remainder keeps the password to five characters at most: serial 12 gives "n12",
        // serial 10003 gives "n3".
        const QString next = QStringLiteral("n%1").arg(serial % 10000);
        pasteText(boxOf(w, QStringLiteral("e_oldpass")), m_password);
        pasteText(boxOf(w, QStringLiteral("e_newpass")), next);
        pasteText(boxOf(w, QStringLiteral("e_passok")), next);
        enter(boxOf(w, box));
        if (box == QLatin1String("e_newpass")) // typed twice, as the window asks
            enter(boxOf(w, QStringLiteral("e_passok")));
        a.table = QStringLiteral("cuser");
        for (const QString &b : boxesOf(window))
            a.shown[b] = textOf(boxOf(w, b));
        if (!a.refusedByBox)
            fx::child<QPushButton>(w, "BitBtn1")->click();
        a.accepted = m_seam.texts().contains(QStringLiteral("密码修改成功！"));
        // The next attempt has to paste the password now in force. It is taken from what the box
        // showed, since the entered text may have replaced the generated one.
        if (a.accepted)
            m_password = a.shown.value(QStringLiteral("e_newpass"));
        // The pointer is null if the window has already been deleted by now.
        if (w)
            w->reject();
    } else if (window == QLatin1String("firstrun")) {
        // The serial gives each attempt its own database file, such as first12.db.
        a.file = m_dir.filePath(QStringLiteral("first%1.db").arg(serial));
        auto *w = new Tcfrm_firstrun(a.file);
        fx::child<QCheckBox>(w, "CheckBox1")->setChecked(false);
        typeText(boxOf(w, QStringLiteral("e_id")), QStringLiteral("01"));
        typeText(boxOf(w, QStringLiteral("e_name")), QStringLiteral("管理员"));
        typeText(boxOf(w, QStringLiteral("e_pass")), QStringLiteral("pw"));
        typeText(boxOf(w, QStringLiteral("e_passok")), QStringLiteral("pw"));
        enter(boxOf(w, box));
        // The confirmation gets the same text, so that a mismatch between the two boxes does not
        // decide the outcome.
        if (box == QLatin1String("e_pass"))
            enter(boxOf(w, QStringLiteral("e_passok")));
        a.shown[QStringLiteral("userID")] = textOf(boxOf(w, QStringLiteral("e_id")));
        a.shown[QStringLiteral("username")] = textOf(boxOf(w, QStringLiteral("e_name")));
        a.shown[QStringLiteral("e_pass")] = textOf(boxOf(w, QStringLiteral("e_pass")));
        if (!a.refusedByBox)
            fx::child<QPushButton>(w, "BitBtn1")->click();
        a.accepted = w->result() == QDialog::Accepted;
        delete w;
    } else if (window == QLatin1String("stockedit") || window == QLatin1String("selledit")) {
        const bool stock = window == QLatin1String("stockedit");
        QDialog *list = openWindow(window);
        a.table = stock ? QStringLiteral("Stock") : QStringLiteral("Sell");
        // Queued before the click that opens the dialog. It holds references to locals of this
        // call, so it must run before attempt() returns.
        m_seam.modal << [&](QDialog *dlg) {
            dlg->show();
            mt::fill(dlg, mt::Entry{"1", "1", "1", "2", "3"});
            enter(boxOf(dlg, box));
            boundTexts(dlg, &a.shown);
            if (!a.refusedByBox)
                mt::clickOk(dlg);
            // Both conditions are needed: a dialog still visible after OK has not taken the entry,
            // and is rejected below so that it does not stay open.
            a.accepted = dlg->result() == QDialog::Accepted && !dlg->isVisible();
            if (!a.accepted)
                dlg->reject();
            return dlg->result();
        };
        fx::child<QToolButton>(list, "TButton1")->click();
    } else if (window.endsWith(QLatin1String("query"))) {
        QDialog *w = openWindow(window);
        enter(boxOf(w, box));
        a.shown[box] = textOf(boxOf(w, box));
        if (!a.refusedByBox)
            fx::child<QPushButton>(w, "BitBtn1")->click();
        // The refusal is tested separately because the dataset may still be active from an earlier
        // query.
        a.accepted = !a.refusedByBox && vm::dm->ADOQ_cx->Active() && m_seam.boxes.isEmpty();
    } else {
        QDialog *w = openWindow(window);
        // Builds the table name from the window name: "customer" gives "Customer". The name must
        // not be empty.
        a.table = window.at(0).toUpper() + window.mid(1);
        fx::child<QToolButton>(w, "TButton1")->click();
        // The serial keeps names distinct between attempts, as in 名称7. A product also gets its two
        // numeric boxes filled, so that only the box under trial can be at fault.
        typeText(boxOf(w, QStringLiteral("DBEdit1")), QStringLiteral("名称%1").arg(serial));
        if (window == QLatin1String("product")) {
            typeText(boxOf(w, QStringLiteral("DBEdit4")), QStringLiteral("1"));
            typeText(boxOf(w, QStringLiteral("DBEdit5")), QStringLiteral("100"));
        }
        enter(boxOf(w, box));
        boundTexts(w, &a.shown);
        auto *ok = fx::child<QToolButton>(w, "TButton5");
        if (!a.refusedByBox)
            ok->click();
        // TButton5 going disabled is the sign that the entry was taken; a message box counts as
        // failure even then.
        a.accepted = !ok->isEnabled() && m_seam.boxes.isEmpty();
        // The window is reused, so an entry still pending is ended here rather than left for the
        // next attempt.
        if (ok->isEnabled())
            fx::child<QToolButton>(w, "TButton6")->click();
    }
    mt::deletePosted();
    // Collected last, so messages raised while the window was being closed are included.
    a.messages = m_seam.texts();
    return a;
}

} // namespace rel
