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
    // Largest key first: each slice the rows below the last key read.
    bool descending = false;
    bool started = false;
    // A query's slices: its bound values, and the first slice sets the
    // columns from the result.
    Params params;
    bool ownColumns = false;
    // When span > 0 a slice is the next span keys, whatever number of rows
    // they hold, up to the largest key found at the start (down to the
    // smallest, descending); the slice after that reads to the end. lastKey
    // is then the far end of the range read.
    qint64 span = 0;
    qint64 minKey = 0;
    qint64 maxKey = 0;
    // The work of one slice read between two events, counted in what it reads
    // rather than timed: a busy machine stretches a slice's time, which then
    // says little of the next one. Rows and the bytes of their values bound a
    // slice; a filter's slice is also bounded by the keys it passes over. On
    // a quiet machine the budget reads in a few milliseconds, and the grid
    // paints once after each.
    static constexpr size_t kSliceRows = 2000;
    static constexpr size_t kSliceBytes = 256 * 1024;
    static constexpr qint64 kSliceKeys = 8000;
    size_t sliceRows = kSliceRows;
};

} // namespace vm
