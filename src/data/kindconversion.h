#pragma once
#include <QtGlobal>

namespace vm {

// The Julian day of exactly "yyyy-MM-dd" naming a real day.
bool isoDay(const unsigned char *p, int n, qint64 *day);

} // namespace vm
