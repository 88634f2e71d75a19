#pragma once
#include "dataset.h"

namespace vm {

// The rest of a table opened progressively: read in slices by its key, each
// slice the rows after the last key read, in key order. Each slice is one
// statement run to its end, so that no statement (and on SQLite no read
// snapshot) stays open while the operator works between slices.
struct Dataset::KeySlices {
    QString select; // "SELECT <columns> FROM <table>"
    QString key;
    size_t keyIndex = 0;
    qint64 lastKey = 0;
    bool started = false;
    // Rows of the next slice read between events; measured as they come.
    static constexpr double kSliceNs = 20e6;
    size_t sliceRows = 2000;
};

} // namespace vm
