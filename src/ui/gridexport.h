#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace ui {

class TableSource;

// Writing a grid's rows to a file, in the order and with the columns shown.
// The file appears only when complete: the rows go to a temporary file in the
// same folder, renamed over the target at the end; a cancel or a failure
// (a full disk) removes it and leaves any earlier file alone.
struct ExportOutcome {
    enum Status { Written, Cancelled, Failed } status = Written;
    QString error; // Failed: why, in the operator's words
};

// Called every few hundred rows with the rows written and the total; returns
// false to cancel.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// CSV as spreadsheets read it: UTF-8 with a byte order mark, a header line,
// fields quoted when they hold a comma, quote or line break (RFC 4180), CRLF
// line ends. A text that a spreadsheet would take for a formula (beginning
// with =, +, -, @, a tab or a carriage return) is written with a leading
// apostrophe so that it stays text.
ExportOutcome exportCsv(const TableSource &table, const QString &path, const ExportProgress &progress = {});
// One CSV field as exportCsv writes it (text fields; numbers are never changed).
QString csvField(const QString &text, bool isText);

// XLSX: a bold, frozen header row; numbers, keys and references as numbers,
// dates as dates, texts as texts (never formulas). Memory stays flat whatever
// the row count.
ExportOutcome exportXlsx(const TableSource &table, const QString &path, const ExportProgress &progress = {});

// The name a save dialog proposes: the title and today's date.
QString exportFileName(const QString &title, const QString &suffix);

// The whole flow behind 导出…: a save dialog (XLSX or CSV), a progress dialog
// with a cancel button for long lists, and a message when it fails. After a
// written file, the window's foot says where it went (showExportNotice).
void exportWithDialogs(QWidget *parent, const TableSource &table, const QString &title);

// A line along the bottom of `area` (a grid or a window): "已导出到 <file>"
// and a link that opens the folder; it goes at a click on 关闭 or the next
// export. Returns the label, named "ExportNotice".
QWidget *showExportNotice(QWidget *area, const QString &path);

} // namespace ui
