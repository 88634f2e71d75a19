#pragma once
#include <QIcon>
#include <QString>

class QWidget;

namespace users {

// A 16 x 16 button picture from ":/images/buttons/<name>.png" with its greyed
// twin "<name>_disabled.png" for the disabled state. A missing file gives no
// picture rather than an empty placeholder.
QIcon buttonIcon(const QString &name);

// The forms' fonts, given at 96 dpi in pixels: the window font (11 px) and
// the label font (12 px, a Song face). The Windows families come first; the
// installed CJK faces stand in where they are missing.
void setWindowFont(QWidget *window);
void setLabelFont(QWidget *label);

} // namespace users
