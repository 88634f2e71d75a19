// Our side of the walk: the stock-in list's dataset opened and every field
// of every row read.
#include "workerkit.h"

#include "datam.h"
#include "datasource.h"

namespace bench {

int walk()
{
    auto module = openModule();
    vm::Dataset *ds = vm::dm->ADO_stock;
    Clock c;
    ds->Open();
    const double opened = c.ms();
    qint64 values = 0;
    const int n = ds->FieldCount();
    for (ds->First(); !ds->Eof(); ds->Next())
        for (int i = 0; i < n; ++i)
            values += ds->FieldByIndex(i).Value().isNull() ? 0 : 1;
    const double ms = c.ms();
    report(ms, QStringLiteral("open_ms=%1 rows=%2 values=%3 store_kb=%4").arg(opened, 0, 'f', 1).arg(ds->RecordCount()).arg(values).arg(ds->memoryBytes() / 1024));
    return 0;
}

} // namespace bench
