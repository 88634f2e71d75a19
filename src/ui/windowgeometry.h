#pragma once

class QWidget;

namespace ui {

// Window sizes are given as outer sizes, frame and title bar included. Before
// a window is shown the window system cannot tell its frame, so the usual
// decoration (4 pixels around, a 23-pixel title bar) is taken; each time the
// window system reports another frame, the client area is corrected so that
// the outer size stays as it was. Call once, on a top-level window.
void setOuterSize(QWidget *window, int width, int height);

// Centres a top-level window, frame included, on its screen when it shows,
// and again when the window system reports its real frame.
void centreOnScreen(QWidget *window);

} // namespace ui
