/*
 * Turns the rows of a TableSource into a CSV file here, or hands them to the output module for
 * XLSX, and runs the dialogs around either one. exportWithDialogs asks for a path, picks the
 * format from it, then passes both writers the same progress callback, which drives the progress
 * dialog and carries a cancel back as false. Both writers answer with an ExportOutcome, so
 * success, cancel and failure are told apart in one place. Only a written file leads to
 * showExportNotice.
 */
#include "gridexport.h"

#include "dataset.h"
#include "kindconversion.h"
#include "tablesource.h"
#include "msgseam.h"
#include "outputmodule.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace ui {

namespace {

// Rows between two progress calls. A table of 300 rows never reaches a multiple of 512 and gets
// only the closing call.
constexpr int ProgressEvery = 512;

bool isNumberValue(const QVariant &v)
{
    double ignored;
    return vm::numberValue(v, &ignored);
}

} // namespace

// The apostrophe goes in before the quoting, so it ends up inside the quotes: the text =A,B
// becomes "'=A,B" in the file. With isText false a leading minus is left alone, so -5 stays a
// number.
QString csvField(const QString &text, bool isText)
{
    QString t = text;
    if (isText && !t.isEmpty()) {
        const QChar c = t.at(0);
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
            c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            t.prepend(QLatin1Char('\''));
    }
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r')))
        t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t;
}

// Rows collect in buf as UTF-8 and reach the QSaveFile in blocks; the target changes only at
// commit(). Each return before that leaves an existing file as it was.
ExportOutcome exportCsv(const TableSource &table, const QString &path, const ExportProgress &progress)
{
    const qint64 total = table.rowCount();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {ExportOutcome::Failed, QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), f.errorString())};
    const int cols = table.columnCount();
    QByteArray buf("\xEF\xBB\xBF");
    QStringList cells;
    // Headers count as text, so a column title beginning with = gets the apostrophe too.
    for (int c = 0; c < cols; ++c)
        cells << csvField(table.header(c), true);
    buf += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (qint64 r = 0; r < total; ++r) {
        const int row = int(r);
        cells.clear();
        for (int c = 0; c < cols; ++c) {
            const vm::FieldKind kind = table.kind(c);
            if (kind == vm::FieldKind::Date) {
                // ISO dates: what every spreadsheet reads as a date, whatever its locale.
                const QVariant v = table.value(row, c);
                // Only a real date value is written as ISO. Anything else in a date column, such
                // as a string, goes out as its display text with the formula guard on.
                const QDate d = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime ? v.toDate() : QDate();
                cells << (d.isValid() ? d.toString(Qt::ISODate) : csvField(table.text(row, c), true));
                continue;
            }
            // Computed columns are judged cell by cell: one row may hold a number, written as it
            // is, and the next a text that needs the guard.
            bool isText = kind == vm::FieldKind::Text || kind == vm::FieldKind::Variant;
            if (kind == vm::FieldKind::Variant)
                isText = !isNumberValue(table.value(row, c));
            cells << csvField(table.text(row, c), isText);
        }
        buf += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
        // Flushing beyond 65536 bytes keeps memory bounded however many rows there are.
        if (buf.size() > (1 << 16)) {
            // A failed write only leaves the loop. QSaveFile remembers the error, so commit()
            // below returns false and the failure is reported there.
            if (f.write(buf) != buf.size())
                break;
            buf.clear();
        }
        if (progress && (r + 1) % ProgressEvery == 0 && !progress(r + 1, total)) {
            f.cancelWriting();
            return {ExportOutcome::Cancelled, {}};
        }
    }
    // Writes what is left since the last flush, which for a small table is the whole file.
    f.write(buf);
    if (!f.commit())
        return {ExportOutcome::Failed, QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), f.errorString())};
    // The file is already in place, so a cancel answered here is ignored.
    if (progress)
        progress(total, total);
    return {};
}

// A missing module becomes a Failed outcome, shown by the caller like a write error. Other
// exceptions pass through to the caller.
ExportOutcome exportXlsx(const TableSource &table, const QString &path, const ExportProgress &progress)
{
    try {
        return outputModule().exportXlsx(table, path, progress);
    } catch (const ModuleMissing &e) {
        return {ExportOutcome::Failed, e.text()};
    }
}

// Characters that file systems refuse, and control characters, become underscores: the title A/B
// with suffix csv gives A_B-, the date and .csv. A blank title falls back to a fixed name.
QString exportFileName(const QString &title, const QString &suffix)
{
    QString name = title.trimmed();
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : name)
        if (bad.contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("列表");
    return name + QLatin1Char('-') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('.') + suffix;
}

void exportWithDialogs(QWidget *parent, const TableSource &table, const QString &title)
{
    QSettings settings;
    QString dir = settings.value(QStringLiteral("export/folder")).toString();
    // The remembered folder may have been removed since, or its drive unplugged.
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString xlsx = QStringLiteral("Excel 工作簿 (*.xlsx)");
    const QString csv = QStringLiteral("CSV 文件，UTF-8 (*.csv)");
    QString filter = xlsx;
    QFileDialog files(parent, QStringLiteral("导出"));
    files.setObjectName(QStringLiteral("exportFileDialog"));
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setFileMode(QFileDialog::AnyFile);
    files.setNameFilters({xlsx, csv});
    files.selectFile(QDir(dir).filePath(exportFileName(title, QStringLiteral("xlsx"))));
    if (ShowModal(&files) != QDialog::Accepted || files.selectedFiles().isEmpty())
        return;
    QString path = files.selectedFiles().constFirst();
    filter = files.selectedNameFilter();
    // An extension typed by the operator wins over the chosen filter: list.csv is written as CSV
    // even under the Excel filter. The filter decides for other names, so plain list under the CSV
    // filter becomes list.csv.
    const bool asCsv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ||
                       (filter == csv && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive));
    if (QFileInfo(path).suffix().isEmpty())
        path += asCsv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    settings.setValue(QStringLiteral("export/folder"), QFileInfo(path).absolutePath());

    QProgressDialog dlg(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, 100, parent);
    dlg.setWindowTitle(QStringLiteral("导出"));
    dlg.setWindowModality(Qt::WindowModal);
    dlg.setMinimumDuration(500);
    // Without these two, reaching 100 would reset and hide the dialog by itself; it is closed
    // explicitly after the export.
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    // Runs on the export's own thread, between rows. Processing events here lets a click on the
    // cancel button arrive before wasCanceled() is read. For 512 of 2000 rows the bar shows 25.
    const ExportProgress progress = [&dlg](qint64 done, qint64 total) {
        dlg.setValue(total > 0 ? int(done * 100 / total) : 100);
        dlg.setLabelText(QStringLiteral("正在导出… %1 / %2 条记录").arg(done).arg(total));
        QApplication::processEvents();
        return !dlg.wasCanceled();
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExportOutcome out;
    const bool ran = guarded(parent, [&] { out = asCsv ? exportCsv(table, path, progress) : exportXlsx(table, path, progress); });
    QApplication::restoreOverrideCursor();
    dlg.close();
    // out starts as Written, so ran has to be checked first, or a run that never assigned it would
    // pass for a success. A cancel shows nothing.
    if (ran && out.status == ExportOutcome::Failed)
        MessageBox(parent, out.error, QStringLiteral("导出"), MB_ICONERROR);
    else if (ran && out.status == ExportOutcome::Written)
        showExportNotice(parent, path);
}

QWidget *showExportNotice(QWidget *area, const QString &path)
{
    // At most one notice per area. Only direct children are searched, so a notice inside a nested
    // widget stays.
    delete area->findChild<QLabel *>(QStringLiteral("ExportNotice"), Qt::FindDirectChildrenOnly);
    auto *notice = new QLabel(area);
    notice->setObjectName(QStringLiteral("ExportNotice"));
    const QFileInfo file(path);
    const QString folder = QUrl::fromLocalFile(file.absolutePath()).toString();
    // Both values go into one arg() call, so a %2 within a file name is not taken for a
    // placeholder. Escaping keeps & and < in a path from being read as markup.
    notice->setText(QStringLiteral("已导出到 %1　<a href=\"%2\">打开文件夹</a>　<a href=\"close:\">关闭</a>")
                        .arg(QDir::toNativeSeparators(file.absoluteFilePath()).toHtmlEscaped(), folder.toHtmlEscaped()));
    notice->setTextFormat(Qt::RichText);
    notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard | Qt::TextSelectableByMouse);
    notice->setAutoFillBackground(true);
    notice->setFrameShape(QFrame::StyledPanel);
    notice->setContentsMargins(6, 2, 6, 2);
    // The label is still emitting this signal, so it is removed with deleteLater() and not deleted
    // on the spot.
    QObject::connect(notice, &QLabel::linkActivated, notice, [notice](const QString &link) {
        if (link == QLatin1String("close:"))
            notice->deleteLater();
        else
            QDesktopServices::openUrl(QUrl(link));
    });
    notice->adjustSize();
    // Placed by hand over the bottom edge, outside any layout, and no wider than the area.
    notice->setGeometry(0, qMax(0, area->height() - notice->height()), qMin(area->width(), notice->width()), notice->height());
    notice->show();
    notice->raise();
    return notice;
}

} // namespace ui
