#pragma once
#include <QString>

namespace vm {

// What the operator reads when another copy changed or deleted the record
// between reading and writing it: the dataset's writes, the stock operations
// and the editors say it alike.
inline QString overtakenText() { return QStringLiteral("记录已被其他用户修改或删除，未能保存。请关闭窗口后重新打开。"); }
inline QString deletedMeanwhileText() { return QStringLiteral("记录已被其他用户删除。请关闭窗口后重新打开。"); }

} // namespace vm
