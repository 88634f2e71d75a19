#pragma once

// Makes the application's style the program's own when it is Qt's Fusion
// style of Qt 6.4: Fusion in every look, with the group box's frame drawn
// from Fusion's picture read directly by the PNG reader. Fusion itself reads
// that picture with its format left to guess, and Qt then loads every image
// plugin into the process to ask each whether it reads the file (the SVG
// module among them): some 3 ms of the start, in the login window's first
// paint. Any other style, or another Qt, is left as it is. Call it after the
// application object exists and before the first window.
void useProgramStyle();
