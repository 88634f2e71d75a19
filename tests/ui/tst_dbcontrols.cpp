#include "fixture.h"

#include "datasource.h"
#include "dbcontrols.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// When the data-aware boxes tell their window that the operator changed them:
// once for each change of the text the operator makes, and never for leaving
// the box, for picking what it shows already, or for the row being shown.
class tst_DBControls : public QObject {
    Q_OBJECT
private slots:
    void comboChanges_data();
    void comboChanges();
    void editChanges();
};

namespace {

// A window with a combo and an edit box over the warehouses' current row,
// and a box to take the focus; the combo lists every warehouse's name.
struct Window {
    QDialog dlg;
    ui::DataSource *source;
    ui::DBComboBox *combo = new ui::DBComboBox(&dlg);
    ui::DBEdit *edit = new ui::DBEdit(&dlg);
    QLineEdit *other = new QLineEdit(&dlg);
    int comboChanges = 0, editChanges = 0;

    explicit Window(vm::Dataset *ds) : source(new ui::DataSource(ds, &dlg))
    {
        auto *lay = new QVBoxLayout(&dlg);
        lay->addWidget(combo);
        lay->addWidget(edit);
        lay->addWidget(other);
        combo->addItems({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        // As the editors fill their lists: nothing chosen, the record's text shown.
        combo->setCurrentIndex(-1);
        combo->bind(source, QStringLiteral("DepotName"));
        edit->bind(source, QStringLiteral("Address"));
        QObject::connect(combo, &ui::DBComboBox::userChanged, &dlg, [this] { ++comboChanges; });
        QObject::connect(edit, &ui::DBEdit::userChanged, &dlg, [this] { ++editChanges; });
        dlg.show();
        dlg.activateWindow();
    }
    // Replaces the box's text key by key (QTest's keyClicks takes Latin-1 only).
    static void type(QLineEdit *e, const QString &text, bool replace = true)
    {
        e->setFocus();
        if (replace)
            e->selectAll();
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    void pick(int row)
    {
        combo->showPopup();
        QAbstractItemView *v = combo->view();
        QTRY_VERIFY(v->isVisible());
        const QRect r = v->visualRect(v->model()->index(row, 0));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(!v->isVisible());
    }
    void leave() { other->setFocus(); }
};

void seedDepots(fx::TestDatabase &db)
{
    for (const char *name : {"甲", "乙"})
        db.exec(QStringLiteral("INSERT INTO Depot (DepotName, Address) VALUES (?, '北路')"), {{QString(), QString::fromUtf8(name)}});
}

} // namespace

void tst_DBControls::comboChanges_data()
{
    QTest::addColumn<QString>("steps"); // t: type 丙, T: type 甲 (the text shown), p/P: pick 丙/甲, f: focus in, l: leave, n: next row
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("typing one key") << "t" << 1 << "丙";
    QTest::newRow("typing, then leaving") << "tl" << 1 << "丙";
    QTest::newRow("picking from the list") << "p" << 1 << "丙";
    QTest::newRow("picking, then leaving") << "pl" << 1 << "丙";
    QTest::newRow("typing, then picking the same") << "tp" << 1 << "丙";
    QTest::newRow("picking what is shown") << "P" << 0 << "甲";
    QTest::newRow("typing what is shown") << "T" << 0 << "甲";
    QTest::newRow("entering and leaving") << "fl" << 0 << "甲";
    QTest::newRow("another row shown, entered and left") << "nfl" << 0 << "乙";
    QTest::newRow("typing twice, leaving twice") << "tlPl" << 2 << "甲";
}

void tst_DBControls::comboChanges()
{
    QFETCH(QString, steps);
    QFETCH(int, changes);
    QFETCH(QString, shown);
    fx::TestDatabase db;
    seedDepots(db);
    vm::Tdm *d = db.createDm();
    d->ADO_depot->Open();
    Window w(d->ADO_depot);
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg));
    QCOMPARE(w.combo->currentText(), QStringLiteral("甲"));
    for (QChar step : steps) {
        switch (step.unicode()) {
        case u't': w.type(w.combo->lineEdit(), QStringLiteral("丙")); break;
        case u'T': w.type(w.combo->lineEdit(), QStringLiteral("甲")); break;
        case u'p': w.pick(2); break;
        case u'P': w.pick(0); break;
        case u'f': w.combo->lineEdit()->setFocus(); break;
        case u'l': w.leave(); break;
        case u'n': d->ADO_depot->Next(); break;
        }
    }
    QCOMPARE(w.comboChanges, changes);
    QCOMPARE(w.combo->currentText(), shown);
    // A change puts the row into edit state; nothing else does.
    QCOMPARE(d->ADO_depot->state(), changes ? vm::Dataset::dsEdit : vm::Dataset::dsBrowse);
}

void tst_DBControls::editChanges()
{
    fx::TestDatabase db;
    seedDepots(db);
    vm::Tdm *d = db.createDm();
    d->ADO_depot->Open();
    Window w(d->ADO_depot);
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg));
    w.edit->setFocus();
    w.leave();
    d->ADO_depot->Next();
    QCOMPARE(w.editChanges, 0);
    w.type(w.edit, QStringLiteral("南"));
    w.leave();
    QCOMPARE(w.editChanges, 1);
    w.type(w.edit, QStringLiteral("南")); // the same text again
    QCOMPARE(w.editChanges, 1);
    w.type(w.edit, QStringLiteral("路"), false);
    QCOMPARE(w.editChanges, 2);
    QCOMPARE(w.edit->text(), QStringLiteral("南路"));
}

QTEST_MAIN(tst_DBControls)
#include "tst_dbcontrols.moc"
