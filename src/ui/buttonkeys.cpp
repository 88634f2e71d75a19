/*
 * Ties keys to widgets in two ways: window-wide shortcuts that click a button or close the window,
 * and event filters that catch Enter or Tab before the box they sit on handles it. Shortcuts are
 * children of the window and filters children of their box, so Qt deletes them with it.
 */
#include "buttonkeys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>

namespace ui {

void bindKeys(QAbstractButton *button, const QList<QKeySequence> &keys)
{
    // Looked up once, here: the button must already sit in its final window, as a button without a
    // parent is its own window and would get the shortcuts itself.
    QWidget *window = button->window();
    QStringList names;
    for (const QKeySequence &key : keys) {
        auto *s = new QShortcut(key, window);
        s->setContext(Qt::WindowShortcut);
        // With the button as context object the connection ends when the button is destroyed, so a
        // shortcut outliving it does nothing.
        QObject::connect(s, &QShortcut::activated, button, [button] {
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
        names << key.toString(QKeySequence::NativeText);
    }
    // A button without a tooltip lends its text: "Save" with Ctrl+S gives "Save（Ctrl+S）".
    QString tip = button->toolTip().isEmpty() ? button->text() : button->toolTip();
    button->setToolTip(QStringLiteral("%1（%2）").arg(tip, names.join(QStringLiteral("，"))));
}

QList<QKeySequence> newKeys() { return {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)}; }
QList<QKeySequence> editKeys() { return {QKeySequence(Qt::Key_F2)}; }
QList<QKeySequence> deleteKeys() { return {QKeySequence(Qt::Key_Delete)}; }
QList<QKeySequence> saveKeys() { return {QKeySequence(Qt::CTRL | Qt::Key_S)}; }

void bindCloseKey(QWidget *window)
{
    auto *s = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, window, &QWidget::close);
}

namespace {

class EnterPresses : public QObject {
public:
    EnterPresses(QAbstractButton *button, QObject *parent) : QObject(parent), m_button(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(e);
            // Enter on the number pad carries KeypadModifier, so that one is masked out; with
            // Ctrl, Shift or Alt, or while the button is disabled, the key goes on to the box.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_button->isEnabled()) {
                m_button->click();
                // Swallowed, so that the same press can't also reach the dialog's default button.
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QAbstractButton *m_button;
};

// Qt's date box takes Tab to move from part to part while a later part
// is left; standing on its last part (first, for Shift+Tab) it lets go.
class DateTabs : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Only moves the current part; the event then goes on to the box, which does the focus
        // change itself. With three parts, Tab first selects index 2, so no later part is left to
        // stop at. The cast requires that this filter is installed on date boxes only.
        if (e->type() == QEvent::KeyPress) {
            auto *box = static_cast<QDateTimeEdit *>(watched);
            const auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier)
                box->setCurrentSectionIndex(box->sectionCount() - 1);
            else if (k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && k->modifiers() == Qt::ShiftModifier))
                box->setCurrentSectionIndex(0);
        }
        return QObject::eventFilter(watched, e);
    }
};

} // namespace

void tabLeavesDateBox(QDateTimeEdit *box) { box->installEventFilter(new DateTabs(box)); }

void pressOnEnter(QWidget *box, QAbstractButton *button)
{
    auto *filter = new EnterPresses(button, box);
    box->installEventFilter(filter);
    // A spin box or date box types into an inner line edit, which sees the key first.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
        for (QLineEdit *edit : spin->findChildren<QLineEdit *>())
            edit->installEventFilter(filter);
    // So does an editable combo box's line edit.
    if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

} // namespace ui
