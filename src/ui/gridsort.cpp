/*
 * Works out the order in which a dataset's rows appear when sorted by one field, without moving
 * the rows. sortedRows turns each value into an unsigned 64-bit key whose plain comparison matches
 * the order of the values, so one sort serves numbers, dates, flags, keys and texts. Texts get
 * their key from TextRanks, which must have seen them all before it can rank them. Nulls and empty
 * texts are kept apart from the keys and joined on at the end.
 */
#include "gridsort.h"

#include "dataset.h"
#include "kindconversion.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cstring>

namespace ui {

namespace {

struct Keyed {
    quint64 key;
    int row;
};

quint64 orderedBits(double v)
{
    if (v == 0)
        v = 0; // -0 and 0 are one value
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return (b & (quint64(1) << 63)) ? ~b : b | (quint64(1) << 63);
}

// Flipping the sign bit puts negatives below zero: -1 becomes 0x7FFF...FF and 0 becomes
// 0x8000...00.
quint64 orderedBits(qint64 v) { return quint64(v) ^ (quint64(1) << 63); }

// Ranks of texts in the zh_CN collation: the collation key is made once per
// distinct text (ICU's keys are what costs; a column holds few distinct
// names however many rows it has).
class TextRanks {
public:
    TextRanks() : m_collator(QLocale(QLocale::Chinese, QLocale::China))
    {
        // Digits inside a text compare by their value, so item 2 comes before item 10.
        m_collator.setNumericMode(true);
    }
    // Slots are numbered in order of first appearance and say nothing about sorting; ranks() turns
    // them into an order.
    quint32 slot(const QString &s)
    {
        const auto it = m_ids.constFind(s);
        if (it != m_ids.cend())
            return it.value();
        const quint32 id = quint32(m_texts.size());
        m_texts.push_back(s);
        m_ids.insert(s, id);
        return id;
    }
    // The rank of each slot; equal texts get equal ranks.
    std::vector<quint32> ranks() const
    {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(m_texts.size());
        for (const QString &t : m_texts)
            keys.push_back(m_collator.sortKey(t));
        std::vector<quint32> idx(m_texts.size());
        for (quint32 i = 0; i < idx.size(); ++i)
            idx[i] = i;
        std::sort(idx.begin(), idx.end(), [&](quint32 a, quint32 b) {
            const int c = keys[a].compare(keys[b]);
            // Different texts can collate as equal. Comparing the strings then gives them a fixed
            // order and keeps their rows in separate groups.
            return c != 0 ? c < 0 : m_texts[a] < m_texts[b];
        });
        std::vector<quint32> rank(m_texts.size());
        quint32 r = 0;
        for (size_t i = 0; i < idx.size(); ++i) {
            if (i > 0 && m_texts[idx[i]] != m_texts[idx[i - 1]])
                ++r;
            // Indexed by slot: for B then A, in slots 0 and 1, idx is {1, 0} and the ranks are {1,
            // 0}.
            rank[idx[i]] = r;
        }
        return rank;
    }

private:
    QCollator m_collator;
    std::vector<QString> m_texts;
    QHash<QString, quint32> m_ids;
};

} // namespace

// Returns every row number once. Rows without a value come first ascending and last descending.
std::vector<int> sortedRows(const vm::Dataset &ds, int field, Qt::SortOrder order)
{
    const int n = ds.RecordCount();
    std::vector<int> nulls;
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(n));
    const vm::FieldKind kind = field >= 0 && field < ds.FieldCount() ? ds.column(field).kind : vm::FieldKind::Text;

    // Starts from empty lists, since the numeric attempt on a computed column may have filled them
    // partly before meeting a text.
    auto byText = [&] {
        keyed.clear();
        nulls.clear();
        TextRanks ranks;
        for (int r = 0; r < n; ++r) {
            const QString t = ds.displayText(r, field);
            if (t.isEmpty())
                nulls.push_back(r);
            else
                keyed.push_back({ranks.slot(t), r});
        }
        const std::vector<quint32> rank = ranks.ranks();
        // Until here key held the slot; the rank can be known only after the last text is in.
        for (Keyed &k : keyed)
            k.key = rank[k.key];
    };

    // An unknown field gives all rows the same key, so they keep their dataset order in either
    // direction.
    if (field < 0 || field >= ds.FieldCount()) {
        for (int r = 0; r < n; ++r)
            keyed.push_back({0, r});
    } else if (kind == vm::FieldKind::Text) {
        byText();
    } else if (kind == vm::FieldKind::Variant) {
        // A computed column: by value when every value is a number, else as text.
        bool numeric = true;
        // Stops at the first value that is no number. Nulls do not count against the column.
        for (int r = 0; r < n && numeric; ++r) {
            const QVariant v = ds.value(r, field);
            double d;
            if (v.isNull())
                nulls.push_back(r);
            else if (vm::numberValue(v, &d))
                keyed.push_back({orderedBits(d), r});
            else
                numeric = false;
        }
        if (!numeric)
            byText();
    } else {
        for (int r = 0; r < n; ++r) {
            const QVariant v = ds.value(r, field);
            if (v.isNull()) {
                nulls.push_back(r);
                continue;
            }
            quint64 key;
            switch (kind) {
            case vm::FieldKind::Number:
                key = orderedBits(v.toDouble());
                break;
            case vm::FieldKind::Date:
                // The time of day is dropped, so rows of one day tie and stay in row order.
                key = orderedBits(qint64(v.toDate().toJulianDay()));
                break;
            case vm::FieldKind::Flag:
                key = v.toBool() ? 1 : 0;
                break;
            default: {
                // Keys and key references hold integers; a text that is no
                // number sorts after every number.
                bool ok = false;
                const qint64 i = v.toLongLong(&ok);
                key = ok ? orderedBits(i) : ~quint64(0);
                break;
            }
            }
            keyed.push_back({key, r});
        }
    }

    // Ties go by ascending row in both directions, which std::sort alone would not promise.
    // Descending is therefore no mirror image: keys 5, 7, 5 give rows 0, 2, 1 ascending and 1, 0,
    // 2 descending.
    if (order == Qt::AscendingOrder)
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.key != b.key ? a.key < b.key : a.row < b.row;
        });
    else
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.key != b.key ? a.key > b.key : a.row < b.row;
        });

    std::vector<int> out;
    out.reserve(size_t(n));
    if (order == Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    for (const Keyed &k : keyed)
        out.push_back(k.row);
    if (order != Qt::AscendingOrder)
        out.insert(out.end(), nulls.begin(), nulls.end());
    return out;
}

} // namespace ui
