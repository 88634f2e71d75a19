// The module's one exported function and the interface it hands out.
#include "gridpages.h"
#include "host.h"
#include "stockchart.h"
#include "xlsxexport.h"

namespace output {

namespace {

// Value-initialised until velmora_output_module accepts a host; host() hands out a reference to
// this one object.
ui::OutputHost givenHost{};

// Holds no state: each call goes to a free function of this namespace or to a GridPages built for
// that call alone, so one const instance is enough.
class Module final : public ui::OutputModule {
public:
    ui::ExportOutcome exportXlsx(const ui::TableSource &table, const QString &path, const ui::ExportProgress &progress) const override
    {
        // The namespace must be spelled out: the bare name would find this member first, and it
        // would call itself without end.
        return output::exportXlsx(table, path, progress);
    }
    void chooseOrientation(const ui::TableSource &table, QPrinter *printer) const override
    {
        GridPages(table, {}).chooseOrientation(printer);
    }
    int pageCount(const ui::TableSource &table, const ui::PrintHeading &heading, QPrinter *printer) const override
    {
        return GridPages(table, heading).pageCount(printer);
    }
    bool print(const ui::TableSource &table, const ui::PrintHeading &heading, QPrinter *printer,
               const std::function<bool(int, int)> &progress) const override
    {
        return GridPages(table, heading).print(printer, progress);
    }
    void printWithDialogs(QWidget *parent, const ui::TableSource &table, const ui::PrintHeading &heading, bool preview) const override
    {
        output::printWithDialogs(parent, table, heading, preview);
    }
    std::unique_ptr<ui::StockChart> addStockChart(QDialog *window, const QString &title, const ui::TableSource &table,
                                                  bool lowMark) const override
    {
        return output::addStockChart(window, title, table, lowMark);
    }
};

} // namespace

const ui::OutputHost &host() { return givenHost; }

} // namespace output

extern "C" __attribute__((visibility("default"))) const ui::OutputModule *velmora_output_module(int interfaceVersion,
                                                                                                const ui::OutputHost *host)
{
    // The version is tested before the host is read, and a refusal leaves an earlier host in
    // place.
    if (interfaceVersion != ui::kOutputInterface || !host)
        return nullptr;
    // Copied, so the caller's struct need not outlive this call.
    output::givenHost = *host;
    // Built on the first accepted call; later calls return the same pointer, which the caller must
    // not delete.
    static const output::Module module;
    return &module;
}
