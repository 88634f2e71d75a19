#pragma once

class QDialog;

namespace ui {

// Every file dialog of the process, the print dialog's file box and the
// dialogs Qt opens from them, names files by their names only: Qt's own file
// dialog and its icons and types, never the platform's, and no file of a
// listed folder is opened to guess its type. Opening and closing the
// database file (or its -wal or -shm) anywhere in the process drops the
// POSIX locks SQLite holds on it, and another program may then take the
// write-ahead log away from under this one. Installed once for the
// application; a dialog given is guarded at once (one built before).
void guardFileDialogs(QDialog *dialog = nullptr);

} // namespace ui
