#pragma once
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace ui {

// The flags and answers that the windows speak (the values of the Windows API).
enum : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

// The one seam through which every message box and every modal showing goes.
// The real one shows QMessageBox / QDialog::exec(); tests install a scripted
// one that records each box and answers it.
class Seam {
public:
    virtual ~Seam() = default;
    virtual int messageBox(QWidget *parent, const QString &text, const QString &caption, int flags) = 0;
    virtual int showModal(QDialog *dialog) = 0;
    virtual void errorBox(QWidget *parent, const QString &text) = 0;
};

Seam *seam();
void setSeam(Seam *s); // nullptr restores the real one

// Application.MessageBox: returns IDOK or IDCANCEL.
int MessageBox(QWidget *parent, const QString &text, const QString &caption, int flags);
// A box with the application's title and no icon.
int PlainMessage(QWidget *parent, const QString &text);
int ShowModal(QDialog *dialog);
// The application-wide error box for an unexpected error in a handler.
void ErrorBox(QWidget *parent, const QString &text);

// Runs a handler; an error escaping it goes to the error box and the program
// goes on with the next event. Returns false when the handler failed.
bool guarded(QWidget *parent, const std::function<void()> &handler);

QString applicationTitle(); // "Velmora"

} // namespace ui
