#pragma once
#include <QString>

class QWidget;

namespace users {

// The forms' fonts, given at 96 dpi in pixels: the window font (11 px) and
// the label font (12 px, a Song face). The Windows families come first; the
// installed CJK faces stand in where they are missing.
void setWindowFont(QWidget *window);
void setLabelFont(QWidget *label);

} // namespace users
