/*
 * Writes a table to an .xlsx workbook with libxlsxwriter: a frozen bold heading row, then one
 * sheet row per table row, with cell types chosen by column kind. The work goes to a temporary
 * file, which is renamed to the target only after the workbook has closed without error. Failure
 * and cancellation remove the temporary file and leave an earlier target as it was.
 */
#include "xlsxexport.h"

#include "kindconversion.h"
#include "tablesource.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace output {

using ui::ExportOutcome;
using ui::ExportProgress;
using ui::TableSource;

namespace {

// Rows between two progress calls: 1200 rows report at 512 and 1024, then once more at the end.
constexpr int XlsxProgressEvery = 512;

// Variant is not listed here, because its cells are judged one by one with isNumberCell.
bool isNumberKind(vm::FieldKind k)
{
    return k == vm::FieldKind::Number || k == vm::FieldKind::Integer || k == vm::FieldKind::Key;
}

bool isNumberCell(const QVariant &v)
{
    double ignored;
    return vm::numberValue(v, &ignored);
}

// Creates the file in the target's own folder, since a rename cannot cross file systems. An empty
// result means failure, with *error filled in.
QString tempPathBeside(const QString &path, QString *error)
{
    const QFileInfo fi(path);
    QTemporaryFile t(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
    // The file has to survive this object; the caller must rename or remove it.
    t.setAutoRemove(false);
    if (!t.open()) {
        *error = QStringLiteral("无法写入文件夹“%1”：%2").arg(QDir::toNativeSeparators(fi.absolutePath()), t.errorString());
        return {};
    }
    return t.fileName();
}

} // namespace

ExportOutcome exportXlsx(const TableSource &table, const QString &path, const ExportProgress &progress)
{
    const qint64 total = table.rowCount();
    QString error;
    const QString temp = tempPathBeside(path, &error);
    if (temp.isEmpty())
        return {ExportOutcome::Failed, error};
    // Kept in named variables because the library calls below take pointers into their bytes.
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    // In this mode a row can no longer be changed once a later one is begun, so cells must be
    // written row by row, headings first.
    options.constant_memory = LXW_TRUE; // rows go to disk as written
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(tempName.constData(), &options);
    if (!wb) {
        QFile::remove(temp);
        return {ExportOutcome::Failed, QStringLiteral("无法创建文件“%1”。").arg(QDir::toNativeSeparators(path))};
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy/m/d");
    const int cols = table.columnCount();
    worksheet_freeze_panes(ws, 1, 0);
    for (int c = 0; c < cols; ++c) {
        const bool wide = table.kind(c) == vm::FieldKind::Text;
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), wide ? 18 : 12, nullptr);
    }
    for (int c = 0; c < cols; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), table.header(c).toUtf8().constData(), bold);
    lxw_error failed = LXW_NO_ERROR;
    // The first error stops both loops and is kept for the message. Sheet row 0 holds the
    // headings, so table row r goes to r + 1.
    for (qint64 r = 0; r < total && failed == LXW_NO_ERROR; ++r) {
        const int row = int(r);
        const lxw_row_t at = lxw_row_t(r + 1);
        lxw_format *rowFormat = table.totalsRow(row) ? bold : nullptr; // the totals line, in bold
        for (int c = 0; c < cols && failed == LXW_NO_ERROR; ++c) {
            const QVariant v = table.value(row, c);
            if (v.isNull())
                continue;
            const vm::FieldKind kind = table.kind(c);
            if (kind == vm::FieldKind::Date) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                // A cell takes one format, so a date keeps the date format even in the totals
                // line.
                failed = worksheet_write_datetime(ws, at, lxw_col_t(c), &dt, dateFormat);
            } else if (kind == vm::FieldKind::Flag) {
                failed = worksheet_write_boolean(ws, at, lxw_col_t(c), v.toBool() ? 1 : 0, rowFormat);
            } else if ((isNumberKind(kind) || (kind == vm::FieldKind::Variant && isNumberCell(v))) &&
                       v.canConvert<double>()) {
                // A value that fails to convert, such as "n/a" in a number column, is written as
                // its text, not as 0.
                bool ok = false;
                const double d = v.toDouble(&ok);
                failed = ok ? worksheet_write_number(ws, at, lxw_col_t(c), d, rowFormat)
                            : worksheet_write_string(ws, at, lxw_col_t(c), table.text(row, c).toUtf8().constData(), rowFormat);
            } else {
                // Written as a string cell, which a spreadsheet never runs as a formula.
                failed = worksheet_write_string(ws, at, lxw_col_t(c), table.text(row, c).toUtf8().constData(), rowFormat);
            }
        }
        // The callback also decides whether to go on: false cancels.
        if (progress && (r + 1) % XlsxProgressEvery == 0 && !progress(r + 1, total)) {
            // Closing frees the workbook and finishes its file, so it comes before the removal.
            workbook_close(wb);
            QFile::remove(temp);
            return {ExportOutcome::Cancelled, {}};
        }
    }
    // Closing assembles the file and can fail by itself. It also runs after a failed cell, to free
    // the workbook, but that earlier error is the one reported.
    const lxw_error closed = workbook_close(wb);
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        QFile::remove(temp);
        return {ExportOutcome::Failed, QStringLiteral("无法写入文件“%1”：%2")
                                           .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(failed)))};
    }
    // rename() replaces an earlier file in one step.
    if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        // Read at once, because the removal below may change errno.
        const QString why = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(temp);
        return {ExportOutcome::Failed, QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), why)};
    }
    // Reports the end for any row count, even 0. The answer is ignored, as the file is already in
    // place.
    if (progress)
        progress(total, total);
    return {};
}

} // namespace output
