#pragma once
#include "schema.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringView>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

// Rows held in memory, one typed vector per column; repeated texts are stored
// once per column (unless a column's texts are nearly all different).
class ColumnStore {
public:
    explicit ColumnStore(FieldKind kind)
        : m_kind(kind), m_narrow(kind == FieldKind::Key || kind == FieldKind::Integer || kind == FieldKind::Flag || kind == FieldKind::Date)
    {
    }
    FieldKind kind() const { return m_kind; }
    QVariant get(size_t row) const;
    QString text(size_t row) const;         // Text columns only
    // A text to look for among the texts held, in both of their forms.
    struct Probe {
        explicit Probe(const QString &s);
        QString text;
        QByteArray utf8;
        bool wellFormed; // no lone surrogate: a text held may equal it
    };
    bool textEquals(size_t row, const Probe &p) const; // Text columns only
    bool textLess(size_t a, size_t b) const;            // as their QStrings compare
    bool isNull(size_t row) const;
    // Key, Integer, Flag, Date
    qint64 intAt(size_t row) const
    {
        if (m_narrow)
            return m_base + m_ints16[row];
        return m_wide ? m_ints[row] : m_ints32[row];
    }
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
        const quint32 id = findUtf8(bytes, size);
        m_textIds.push_back(id ? id : addUtf8(bytes, size, makeText()));
        if (!id)
            checkSharing(); // may move the texts held, the new one too
    }
    // Ends a load: gives back the spare room of the texts' index.
    void finishLoad();

private:
    quint32 intern(const QString &s);
    size_t valueCount() const;
    void pushNullFlag(bool null); // after a value was appended
    void pushInt(qint64 v, bool null = false);
    void putInt(size_t row, qint64 v, bool null = false);
    bool fitsNarrow(qint64 v);
    std::optional<quint16> narrowed(qint64 v, bool null);
    void widenNarrow(qint64 v);
    void widen();
    double numberAt(size_t row) const { return m_wide ? m_nums[row] : double(m_ints32[row]) / 100.0; }
    void pushNumber(double v);
    void putNumber(size_t row, double v);
    void widenNumbers();
    quint32 findUtf8(const char *bytes, size_t size) const;
    quint32 addUtf8(const char *bytes, size_t size, const QString &text);
    quint32 findOrAdd(const QString &text, const QByteArray &utf8);
    quint32 addIndexed(const char *bytes, size_t size, const QString &text);
    void dropUtf8Index();
    void growUtf8Slots();
    void checkSharing();
    quint32 addOwnUtf8(const char *bytes, size_t size);
    quint32 addOwn(const QString &text);
    QByteArrayView ownBytes(quint32 id) const;
    FieldKind m_kind;
    bool m_narrow; // m_ints16 holds the numbers
    // Key, Integer, Date (Julian day), Flag: in 16 bits above a base while
    // every value is within 65,535 of it (warehouse, product and supplier
    // numbers, days, flags), the base being set at the first value that is
    // not NULL, 32 below it; else in 32 bits while every value fits (most
    // ids); widened for good when one does not. A NULL row's number is
    // never read, so it takes whatever fits.
    std::vector<quint16> m_ints16;
    qint64 m_base = 0;
    bool m_baseSet = false;
    std::vector<qint32> m_ints32;
    std::vector<qint64> m_ints;
    bool m_wide = false;
    // Number: while every value is a whole number of hundredths within 32
    // bits (prices, quantities, payments), those hundredths in m_ints32, a
    // third of the memory; each gives back the very double stored. Turned
    // into doubles for good (m_wide) at the first value that is not such:
    // more decimals, too large, -0, not finite.
    std::vector<double> m_nums;
    std::vector<quint32> m_textIds; // Text: index into m_dict, 0 for NULL
    std::vector<QString> m_dict{QString()};
    // Whether equal texts are looked for at all: a column whose texts are
    // nearly all different (free-text notes, one-off names) keeps each as
    // it comes, without an index that would cost more than it saves.
    bool m_shared = true;
    bool m_judged = false;
    // The texts of such a column, back to back as the UTF-8 bytes read (well
    // formed: what is not is kept as it decodes), with no object, allocation
    // or decoding each: only the texts shown or asked for are decoded. They
    // fill blocks of fixed size that never move, so that a growing column is
    // never copied, and no text spans two blocks. Each text is led by its
    // length (one byte below 128, two below 16,384, else three); an id with
    // kOwn set says where that starts, the block in the high bits and the
    // offset in the low ones. A text too long for a block, or not valid
    // UTF-16, is kept in m_dict instead.
    static constexpr quint32 kOwn = 0x80000000u;
    static constexpr int kOffsetBits = 18;
    static constexpr size_t kBlock = size_t(1) << kOffsetBits; // bytes
    static constexpr size_t kMaxBlocks = size_t(1) << (31 - kOffsetBits);
    struct FreeBlock {
        void operator()(char *p) const;
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> m_blocks;
    size_t m_blockUsed = 0; // bytes used in the last block
    // Room for a text of the given length and its length, which is written
    // there: where the text goes, and its id (0 when it does not fit).
    char *ownRoom(size_t bytes, quint32 *id);
    // The index of m_dict: each text's UTF-8 bytes (as the text encodes, so
    // that every form read of a text finds the one id) and an open-addressing
    // table over them (ids, 0 for a free slot). A repeated text read costs
    // one hash and one compare of its bytes; kept after the load, so that a
    // row added later finds its text the same way, without a pass over the
    // column's texts.
    std::string m_utf8;
    std::vector<std::pair<quint32, quint32>> m_utf8At{{0, 0}}; // per id: offset, size
    static constexpr quint32 kUnindexed = 0xFFFFFFFFu; // size of a text held outside the index
    std::vector<quint32> m_utf8Slots;
    std::vector<QVariant> m_vars;   // Variant
    std::vector<bool> m_null;       // every kind but Text; empty while no value is NULL
};

} // namespace vm
