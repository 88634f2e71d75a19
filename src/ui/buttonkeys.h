#pragma once
#include <QKeySequence>
#include <QList>

class QAbstractButton;
class QDateTimeEdit;
class QWidget;

namespace ui {

// Keys for a window's button: pressing one anywhere in the window clicks the
// button while it is enabled and shown (a box that takes the key itself, as
// an edit box takes Delete, keeps it). The button's tooltip names the keys.
void bindKeys(QAbstractButton *button, const QList<QKeySequence> &keys);

// The keys of a list window's buttons, the same in every window.
QList<QKeySequence> newKeys();    // Insert, Ctrl+N
QList<QKeySequence> editKeys();   // F2
QList<QKeySequence> deleteKeys(); // Delete
QList<QKeySequence> saveKeys();   // Ctrl+S

// Ctrl+W closes the window (Esc does too, as in every dialog).
void bindCloseKey(QWidget *window);

// Enter or Return in the last box of an editor clicks its OK button.
void pressOnEnter(QWidget *box, QAbstractButton *button);

// Tab and Shift+Tab leave a date box for the next or previous control in one
// press, as they leave any other box; the arrow keys move between its parts.
void tabLeavesDateBox(QDateTimeEdit *box);

} // namespace ui
