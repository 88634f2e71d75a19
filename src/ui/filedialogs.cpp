#include "filedialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QPointer>

namespace ui {
namespace {

// Icons by kind and types by the name's extension: Qt's provider reads a
// file's first bytes when its name says nothing.
class NameOnlyIcons : public QFileIconProvider {
public:
    NameOnlyIcons() { setOptions(DontUseCustomDirectoryIcons); }
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(info.isRoot() ? Drive : Folder);
        return icon(File);
    }
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info); // by kind, from the name alone
        const QMimeType mime = m_mime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.isDefault() || mime.comment().isEmpty() ? QStringLiteral("文件") : mime.comment();
    }

private:
    QMimeDatabase m_mime;
};

class Guard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Both come before the listing is first drawn.
        if ((e->type() == QEvent::Polish || e->type() == QEvent::Show) && o->isWidgetType()) {
            if (auto *dialog = qobject_cast<QDialog *>(o))
                guard(dialog);
        }
        return false;
    }
    void guard(QDialog *dialog)
    {
        for (QFileSystemModel *m : dialog->findChildren<QFileSystemModel *>()) {
            if (m->iconProvider() != &m_icons)
                m->setIconProvider(&m_icons);
        }
    }

private:
    NameOnlyIcons m_icons;
};

} // namespace

void guardFileDialogs(QDialog *dialog)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<Guard> guard; // one for the application (a new one for a new application)
    if (!guard) {
        // A platform dialog runs code of its own in this process, out of reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        guard = new Guard(app);
        app->installEventFilter(guard);
    }
    if (dialog)
        guard->guard(dialog);
}

} // namespace ui
