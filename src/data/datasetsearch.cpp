// Locate, Lookup and the sort order over the rows held.
#include "dataset.h"

#include <numeric>

namespace vm {

// Searches and sorts the rows held in memory by reading the column stores directly, row number by
// row number. Locate, Lookup and SetSort first have FetchAll read what a progressive open still
// owes, since their result depends on the whole set. Locate moves the current row to the first
// match, while Lookup returns a value and leaves the current row alone. SetSort moves the rows
// themselves and follows the current record to its new place.
bool Dataset::Locate(const QString &fields, const QStringList &values)
{
    checkBrowseMode();
    FetchAll();
    const QStringList names = fields.split(QLatin1Char(';'));
    if (names.size() != values.size())
        fail(QStringLiteral("Locate: %1 field(s) but %2 value(s)").arg(names.size()).arg(values.size()));
    std::vector<int> idx;
    for (const QString &n : names) {
        const int i = FieldIndex(n.trimmed());
        if (i < 0)
            fail(QStringLiteral("Field '%1' not found").arg(n.trimmed()));
        idx.push_back(i);
    }
    std::vector<ColumnStore::Probe> probes;
    for (const QString &v : values)
        probes.emplace_back(v);
    for (size_t r = 0; r < m_count; ++r) {
        bool all = true;
        for (size_t k = 0; k < idx.size() && all; ++k) {
            const ColumnStore &s = m_store[size_t(idx[k])];
            // A column that is not text compares through valueToText, so the value sought must be
            // spelled exactly as that function writes it. A null there reads as empty text and is
            // matched by an empty value.
            all = s.kind() == FieldKind::Text ? s.textEquals(r, probes[k]) : valueToText(s.kind(), s.get(r)) == values[qsizetype(k)];
        }
        if (all) {
            // A match stands on a real row, so both end marks are cleared even when that row is
            // already current and setCurrent is skipped.
            m_bof = m_eof = false;
            if (int(r) != m_cur)
                setCurrent(int(r));
            return true;
        }
    }
    return false;
}

QVariant Dataset::Lookup(const QString &keyField, const QString &keyValue, const QString &resultField) const
{
    checkActive();
    const_cast<Dataset *>(this)->FetchAll(); // reads the rest of the rows, which the result depends on
    const int k = FieldIndex(keyField);
    const int res = FieldIndex(resultField);
    if (k < 0)
        fail(QStringLiteral("Field '%1' not found").arg(keyField));
    if (res < 0)
        fail(QStringLiteral("Field '%1' not found").arg(resultField));
    const ColumnStore &s = m_store[size_t(k)];
    const ColumnStore::Probe probe(keyValue);
    for (size_t r = 0; r < m_count; ++r) {
        if (s.kind() == FieldKind::Text ? s.textEquals(r, probe) : valueToText(s.kind(), s.get(r)) == keyValue)
            return m_store[size_t(res)].get(r);
    }
    // No match gives an invalid QVariant, which isNull() does not tell apart from a null found in
    // the result column.
    return {};
}

void Dataset::SetSort(const QString &field)
{
    checkBrowseMode();
    FetchAll();
    m_sort = field;
    // An empty field only forgets the sort name; the rows keep their present order.
    if (field.isEmpty())
        return;
    const int k = FieldIndex(field);
    if (k < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field));
    const ColumnStore &s = m_store[size_t(k)];
    std::vector<int> order(m_count);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](int a, int b) {
        const bool na = s.isNull(size_t(a)), nb = s.isNull(size_t(b));
        // Nulls sort first. Two nulls compare as equal, which keeps the ordering strict as
        // stable_sort requires.
        if (na || nb)
            return na && !nb;
        switch (s.kind()) {
        case FieldKind::Text:
            return s.textLess(size_t(a), size_t(b));
        case FieldKind::Number:
            return s.get(size_t(a)).toDouble() < s.get(size_t(b)).toDouble();
        default:
            return QVariant::compare(s.get(size_t(a)), s.get(size_t(b))) == QPartialOrdering::Less;
        }
    };
    // order[i] is the old number of the row that goes to place i. Values 30, 10, 20 give 1, 2, 0,
    // so a current row 0 becomes row 2. Equal values keep their earlier order.
    std::stable_sort(order.begin(), order.end(), less);
    int newCur = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == m_cur)
            newCur = int(i);
    // Each column takes the same permutation, or values of different records would end up in one
    // row.
    for (ColumnStore &c : m_store)
        c.permute(order);
    m_cur = newCur;
    emit layoutReset();
    emit currentRowChanged();
    emit recordChanged(-1);
}

} // namespace vm
