/*
 * Routes message boxes, modal dialogs and error boxes through one replaceable Seam pointer, which
 * starts at an implementation built on QMessageBox. The free functions look the pointer up at each
 * call, so setSeam() takes effect from the next box. guarded() builds on them: it runs a handler
 * and turns an escaping exception into an error box through the same seam.
 */
#include "msgseam.h"

#include "database.h"
#include "dataerror.h"
#include "filedialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace ui {
namespace {

class RealSeam : public Seam {
public:
    int messageBox(QWidget *parent, const QString &text, const QString &caption, int flags) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        // The flags are packed by hex digit. 0x131, for instance, is a warning icon (0x30), OK and
        // Cancel (0x1) and Cancel as the default button (0x100).
        switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
        }
        if ((flags & 0xF) == MB_OKCANCEL) {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton((flags & MB_DEFBUTTON2) ? QMessageBox::Cancel : QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
        }
        // With OK alone, Qt makes that button the escape button too, so Esc also answers IDOK;
        // IDCANCEL comes from boxes that have a Cancel button.
        return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
    }
    int showModal(QDialog *dialog) override { return dialog->exec(); }
    void errorBox(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
        box.exec();
    }
};

RealSeam g_real;
Seam *g_seam = &g_real;

} // namespace

Seam *seam() { return g_seam; }
// Only the pointer is kept: the caller owns s and must keep it alive until another seam is set.
void setSeam(Seam *s) { g_seam = s ? s : &g_real; }

QString applicationTitle() { return QStringLiteral("Velmora"); }

int MessageBox(QWidget *parent, const QString &text, const QString &caption, int flags)
{
    return g_seam->messageBox(parent, text, caption, flags);
}

int PlainMessage(QWidget *parent, const QString &text) { return g_seam->messageBox(parent, text, applicationTitle(), MB_OK); }

int ShowModal(QDialog *dialog)
{
    guardFileDialogs(dialog);
    return g_seam->showModal(dialog);
}

void ErrorBox(QWidget *parent, const QString &text) { g_seam->errorBox(parent, text); }

bool guarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const vm::DataError &e) {
        // A Damaged error gets no box once damageTold() is true, but the handler still counts as
        // failed and false is returned.
        if (e.reason() != vm::DataError::Reason::Damaged || !vm::Database::damageTold())
            ErrorBox(parent, e.text());
    } catch (const std::exception &e) {
        ErrorBox(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorBox(parent, QStringLiteral("未知错误"));
    }
    return false;
}

} // namespace ui
