#pragma once
// Printing, PDF, XLSX and charts live in a module of their own
// (velmora-output.so, src/output), loaded at the first print, XLSX export or
// chart: the libraries they need (Qt Print Support and Charts, with the
// OpenGL ones Charts brings, libxlsxwriter with minizip and libcrypto) then
// cost the start nothing. The program reaches the module only through
// OutputModule; the module reaches the program only through OutputHost, so
// that it links none of our static libraries and shares the one seam for
// message boxes and modal dialogs (tests script it) with the program.
// Called from the user-interface thread only.
#include "gridexport.h"
#include "gridprint.h"

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QDialog;
class QPrinter;
class QWidget;

namespace ui {

class TableSource;

// What the module calls in the program.
struct OutputHost {
    int (*messageBox)(QWidget *parent, const QString &text, const QString &caption, int flags);
    int (*showModal)(QDialog *dialog);
    bool (*guarded)(QWidget *parent, const std::function<void()> &handler);
    QWidget *(*showExportNotice)(QWidget *area, const QString &path);
    QString (*exportFileName)(const QString &title, const QString &suffix);
};

// A stock report's chart in its window, as the window's buttons save or print it.
class StockChart {
public:
    virtual ~StockChart() = default;
    virtual bool saveImage(const QString &path) const = 0;
    virtual bool print(QPrinter *printer) const = 0;
};

// What the module does; gridprint.h, gridexport.h and the reports' chart
// window say how each behaves.
class OutputModule {
public:
    virtual ExportOutcome exportXlsx(const TableSource &table, const QString &path, const ExportProgress &progress) const = 0;
    virtual void chooseOrientation(const TableSource &table, QPrinter *printer) const = 0;
    virtual int pageCount(const TableSource &table, const PrintHeading &heading, QPrinter *printer) const = 0;
    virtual bool print(const TableSource &table, const PrintHeading &heading, QPrinter *printer,
                       const std::function<bool(int, int)> &progress) const = 0;
    virtual void printWithDialogs(QWidget *parent, const TableSource &table, const PrintHeading &heading, bool preview) const = 0;
    // Fills `window` with the chart of a report's table (key, name, spec,
    // unit, mark, total) and its 保存图片… and 打印… buttons; lowMark: the
    // short-stock report's colours.
    virtual std::unique_ptr<StockChart> addStockChart(QDialog *window, const QString &title, const TableSource &table,
                                                      bool lowMark) const = 0;

protected:
    ~OutputModule() = default;
};

// Raised with every change of OutputModule or OutputHost: a module built
// against another version refuses to start instead of misbehaving.
inline constexpr int kOutputInterface = 1;
// The module's one exported function: the module, or nullptr when it was
// built for another interface version.
inline constexpr char kOutputEntry[] = "velmora_output_module";
using OutputEntry = const OutputModule *(*)(int interfaceVersion, const OutputHost *host);

// The module could not be loaded; what() says which file and why, in the
// operator's words (UTF-8).
class ModuleMissing : public std::runtime_error {
public:
    explicit ModuleMissing(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The module, loaded on the first call and kept. The file is
// $VELMORA_OUTPUT_MODULE when set, else the one in lib/.../velmora/ under the
// program's prefix (<bin>/..), as installed, or under the nearest folder
// above the program that has it, as the build tree lays it out. Throws
// ModuleMissing; a later call tries again.
const OutputModule &outputModule();

} // namespace ui
