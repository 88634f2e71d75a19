#pragma once
#include "dataerror.h"

#include <QString>

namespace dt {

// The text of the DataError that f raises; empty when it raises none.
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const vm::DataError &e) {
        return e.text().isEmpty() ? QStringLiteral("(empty error text)") : e.text();
    }
    return {};
}

} // namespace dt

// Asserts that expr raises DataError and that its text contains part.
#define VERIFY_ERROR_CONTAINS(expr, part)                                                          \
    do {                                                                                           \
        const QString err_ = dt::errorOf([&] { expr; });                                           \
        QVERIFY2(!err_.isEmpty(), #expr " raised no error");                                       \
        QVERIFY2(err_.contains(part), qPrintable(QStringLiteral("unexpected error text: ") + err_)); \
    } while (0)
