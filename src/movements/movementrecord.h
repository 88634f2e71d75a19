#pragma once

#include <QIcon>
#include <QString>

class QComboBox;

namespace movements {

// Re-reads the data module's cached inventory dataset, when it is open, so
// that it shows the committed state, the current row staying on the same
// inventory row where it still exists. Called after a commit, so it never
// fails: a dataset that cannot be read now is closed and read afresh by
// whoever opens it next.
void refreshCachedInventory();

// Reads an operator's number; the error names the text as typed.
double toFloat(const QString &text);

// Replaces the list of a combo box and keeps the text that its box shows.
void setItems(QComboBox *box, const QStringList &items);

} // namespace movements
