#pragma once
#include <Qt>
#include <vector>

namespace vm {
class Dataset;
}

namespace ui {

// The order in which a grid shows a dataset's rows when sorted by one field:
// numbers and keys by value, dates by day, texts in the zh_CN collation
// (pinyin for Chinese), a flag false before true. Empty values come first in
// ascending order and last in descending order; rows with equal values keep
// their dataset order in both directions. Reads only the rows held (the
// caller fetches the rest first); the dataset is not changed.
std::vector<int> sortedRows(const vm::Dataset &ds, int field, Qt::SortOrder order);

} // namespace ui
