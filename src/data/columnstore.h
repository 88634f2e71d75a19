#pragma once
#include "schema.h"

#include <QHash>
#include <QStringView>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vm {

// Rows held in memory, one typed vector per column; repeated texts are stored
// once per column (unless a column's texts are nearly all different).
class ColumnStore {
public:
    explicit ColumnStore(FieldKind kind) : m_kind(kind) {}
    FieldKind kind() const { return m_kind; }
    QVariant get(size_t row) const;
    QString text(size_t row) const;         // Text columns only
    QStringView textView(size_t row) const; // the same, valid until the column changes
    bool isNull(size_t row) const;
    qint64 intAt(size_t row) const { return m_ints[row]; } // Key, Integer, Flag, Date
    void append(const QVariant &v);
    void set(size_t row, const QVariant &v);
    void erase(size_t row);
    // Drops the rows marked, in one pass (drop.size() == the rows held).
    void eraseRows(const std::vector<bool> &drop);
    void permute(const std::vector<int> &order);
    void clear();
    void reserve(size_t n);
    size_t memoryBytes() const;

    // Typed appends for readers that take values straight from the database,
    // without a QVariant per value.
    void appendNull();
    void appendInt(qint64 v);   // Key, Integer, Flag (0/1), Date (Julian day)
    void appendNumber(double v);
    // A text given as UTF-8 bytes; makeText() gives its QString, called only
    // for a text not held yet.
    template <typename MakeText>
    void appendUtf8(const char *bytes, size_t size, MakeText makeText)
    {
        if (!m_shared) {
            m_textIds.push_back(addOwnUtf8(bytes, size));
            return;
        }
        quint32 id = findUtf8(bytes, size);
        if (!id) {
            id = addUtf8(bytes, size, makeText());
            checkSharing();
        }
        m_textIds.push_back(id);
    }
    // Ends a load: drops what only typed appends need.
    void finishLoad();

private:
    quint32 intern(const QString &s);
    size_t valueCount() const;
    void pushNullFlag(bool null); // after a value was appended
    quint32 findUtf8(const char *bytes, size_t size) const;
    quint32 addUtf8(const char *bytes, size_t size, const QString &text);
    void growUtf8Slots();
    void checkSharing();
    quint32 addOwnUtf8(const char *bytes, size_t size);
    quint32 addOwn(QStringView text);
    FieldKind m_kind;
    std::vector<qint64> m_ints;     // Key, Integer, Date (Julian day), Flag
    std::vector<double> m_nums;     // Number
    std::vector<quint32> m_textIds; // Text: index into m_dict, 0 for NULL
    std::vector<QString> m_dict{QString()};
    QHash<QString, quint32> m_ids;  // m_dict's index; rebuilt when stale
    bool m_idsStale = false;
    // Whether equal texts are looked for at all: a column whose texts are
    // nearly all different (free-text notes, one-off names) keeps each as
    // it comes, without an index that would cost more than it saves.
    bool m_shared = true;
    bool m_judged = false;
    // The texts of such a column, back to back in UTF-16, with no object or
    // allocation each. They fill blocks of fixed size that never move, so
    // that a growing column is never copied, and no text spans two blocks.
    // An id with kOwn set indexes m_ownEnd: where its text ends (block in the
    // high bits, offset in the low ones); it starts where the text before it
    // ends, or at its block's start when that one ends in another block.
    // A text too long for the offset bits is kept in m_dict instead.
    static constexpr quint32 kOwn = 0x80000000u;
    static constexpr int kOffsetBits = 19;
    static constexpr size_t kBlock = size_t(1) << 17; // UTF-16 units
    static constexpr size_t kMaxBlocks = size_t(1) << (32 - kOffsetBits);
    struct Block {
        std::unique_ptr<char16_t[]> units;
        size_t size = 0;
    };
    std::vector<Block> m_blocks;
    size_t m_blockUsed = 0; // units used in the last block
    std::vector<quint32> m_ownEnd;
    char16_t *ownRoom(size_t units); // room at the end of the last block, a new one when needed
    quint32 ownAdded(size_t units);  // the id of the text just written there
    // While loading: the texts' UTF-8 bytes and an open-addressing index over
    // them (ids, 0 for a free slot), so that a repeated text costs one hash
    // and one compare of its bytes.
    std::string m_utf8;
    std::vector<std::pair<quint32, quint32>> m_utf8At{{0, 0}}; // per id: offset, size
    std::vector<quint32> m_utf8Slots;
    std::vector<QVariant> m_vars;   // Variant
    std::vector<bool> m_null;       // every kind but Text; empty while no value is NULL
};

} // namespace vm
