// Rows in memory: one typed vector per column, each text held once per column.
#include "columnstore.h"

#include <QDate>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace vm {

QVariant ColumnStore::get(size_t row) const
{
    switch (m_kind) {
    case FieldKind::Text: {
        const quint32 id = m_textIds[row];
        if (id & kOwn)
            return textView(row).toString();
        return id ? QVariant(m_dict[id]) : QVariant();
    }
    case FieldKind::Variant:
        return m_vars[row];
    default:
        break;
    }
    if (!m_null.empty() && m_null[row])
        return {};
    switch (m_kind) {
    case FieldKind::Number:
        return m_nums[row];
    case FieldKind::Date:
        return QDate::fromJulianDay(m_ints[row]);
    case FieldKind::Flag:
        return m_ints[row] != 0;
    default:
        return m_ints[row];
    }
}

QString ColumnStore::text(size_t row) const
{
    const quint32 id = m_textIds[row];
    return id & kOwn ? textView(row).toString() : m_dict[id];
}

QStringView ColumnStore::textView(size_t row) const
{
    const quint32 id = m_textIds[row];
    if (!(id & kOwn))
        return m_dict[id];
    const size_t i = id & ~kOwn;
    constexpr quint32 mask = (1u << kOffsetBits) - 1;
    const quint32 end = m_ownEnd[i];
    const quint32 before = i ? m_ownEnd[i - 1] : 0;
    const quint32 start = (before >> kOffsetBits) == (end >> kOffsetBits) ? (before & mask) : 0;
    return QStringView(m_blocks[end >> kOffsetBits].units.get() + start, qsizetype((end & mask) - start));
}

char16_t *ColumnStore::ownRoom(size_t units)
{
    // A block longer than the others holds its one text alone.
    if (m_blocks.empty() || m_blocks.back().size > kBlock || m_blockUsed + units > m_blocks.back().size) {
        if (m_blocks.size() >= kMaxBlocks)
            return nullptr;
        // Not value-initialised: the text is written over it at once.
        Block b;
        b.size = std::max(kBlock, units);
        b.units.reset(new char16_t[b.size]);
        m_blocks.push_back(std::move(b));
        m_blockUsed = 0;
    }
    return m_blocks.back().units.get() + m_blockUsed;
}

quint32 ColumnStore::ownAdded(size_t units)
{
    m_blockUsed += units;
    m_ownEnd.push_back(quint32((m_blocks.size() - 1) << kOffsetBits) | quint32(m_blockUsed));
    return quint32(m_ownEnd.size() - 1) | kOwn;
}

quint32 ColumnStore::addOwn(QStringView text)
{
    const size_t n = size_t(text.size());
    char16_t *at = n < (size_t(1) << kOffsetBits) ? ownRoom(n) : nullptr;
    if (!at) {
        m_dict.push_back(text.toString());
        return quint32(m_dict.size() - 1);
    }
    std::copy(text.utf16(), text.utf16() + n, at);
    return ownAdded(n);
}

quint32 ColumnStore::addOwnUtf8(const char *bytes, size_t size)
{
    // UTF-16 never takes more units than UTF-8 takes bytes.
    char16_t *at = size < (size_t(1) << kOffsetBits) ? ownRoom(size) : nullptr;
    if (!at)
        return addOwn(QString::fromUtf8(bytes, qsizetype(size)));
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar *begin = reinterpret_cast<QChar *>(at);
    const QChar *end = decode.appendToBuffer(begin, QByteArrayView(bytes, qsizetype(size)));
    return ownAdded(size_t(end - begin));
}

bool ColumnStore::isNull(size_t row) const
{
    if (m_kind == FieldKind::Text)
        return m_textIds[row] == 0;
    if (m_kind == FieldKind::Variant)
        return m_vars[row].isNull();
    return !m_null.empty() && m_null[row];
}

void ColumnStore::checkSharing()
{
    // Judged once, on the first few thousand rows read.
    constexpr size_t kSample = 4096;
    if (m_judged || m_textIds.size() < kSample)
        return;
    m_judged = true;
    if (m_dict.size() - 1 > m_textIds.size() * 3 / 4) {
        m_shared = false;
        m_ownEnd.reserve(m_textIds.capacity()); // a text a row from here on
        finishLoad();
        QHash<QString, quint32>().swap(m_ids);
        m_idsStale = false;
    }
}

quint32 ColumnStore::intern(const QString &s)
{
    if (!m_shared)
        return addOwn(s);
    if (m_idsStale) {
        m_ids.clear();
        m_ids.reserve(qsizetype(m_dict.size()));
        for (size_t i = 1; i < m_dict.size(); ++i)
            m_ids.insert(m_dict[i], quint32(i));
        m_idsStale = false;
    }
    finishLoad(); // texts added from here on are not in the UTF-8 index
    auto it = m_ids.constFind(s);
    if (it != m_ids.constEnd())
        return it.value();
    const quint32 id = quint32(m_dict.size());
    m_dict.push_back(s);
    m_ids.insert(s, id);
    return id;
}

static size_t utf8Hash(const char *bytes, size_t size) { return qHashBits(bytes, size, 0); }

quint32 ColumnStore::findUtf8(const char *bytes, size_t size) const
{
    if (m_utf8Slots.empty())
        return 0;
    const size_t mask = m_utf8Slots.size() - 1;
    for (size_t i = utf8Hash(bytes, size) & mask;; i = (i + 1) & mask) {
        const quint32 id = m_utf8Slots[i];
        if (!id)
            return 0;
        const auto &[offset, n] = m_utf8At[id];
        if (n == size && std::memcmp(m_utf8.data() + offset, bytes, size) == 0)
            return id;
    }
}

void ColumnStore::growUtf8Slots()
{
    // At most half full, however many texts were indexed at once.
    size_t size = std::max<size_t>(256, m_utf8Slots.size());
    while (size < 2 * m_utf8At.size())
        size *= 2;
    std::vector<quint32> table(size, 0);
    const size_t mask = table.size() - 1;
    for (quint32 id = 1; id < quint32(m_utf8At.size()); ++id) {
        const auto &[offset, n] = m_utf8At[id];
        size_t i = utf8Hash(m_utf8.data() + offset, n) & mask;
        while (table[i])
            i = (i + 1) & mask;
        table[i] = id;
    }
    m_utf8Slots.swap(table);
}

quint32 ColumnStore::addUtf8(const char *bytes, size_t size, const QString &text)
{
    if (m_utf8At.size() != m_dict.size()) {
        // Texts were added by value since the index was dropped: index them all.
        m_utf8.clear();
        m_utf8At.assign(1, {0, 0});
        for (size_t i = 1; i < m_dict.size(); ++i) {
            const QByteArray b = m_dict[i].toUtf8();
            m_utf8At.emplace_back(quint32(m_utf8.size()), quint32(b.size()));
            m_utf8.append(b.constData(), size_t(b.size()));
        }
        m_utf8Slots.clear();
    }
    const quint32 id = quint32(m_dict.size());
    m_dict.push_back(text);
    m_idsStale = true;
    m_utf8At.emplace_back(quint32(m_utf8.size()), quint32(size));
    m_utf8.append(bytes, size);
    if (m_utf8Slots.size() < 2 * m_utf8At.size())
        growUtf8Slots(); // indexes the new text too
    else {
        const size_t mask = m_utf8Slots.size() - 1;
        size_t i = utf8Hash(bytes, size) & mask;
        while (m_utf8Slots[i])
            i = (i + 1) & mask;
        m_utf8Slots[i] = id;
    }
    return id;
}

void ColumnStore::finishLoad()
{
    if (m_utf8At.size() <= 1 && m_utf8Slots.empty())
        return;
    std::string().swap(m_utf8);
    std::vector<std::pair<quint32, quint32>>{{0, 0}}.swap(m_utf8At);
    std::vector<quint32>().swap(m_utf8Slots);
}

void ColumnStore::appendNull()
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.push_back(0);
        return;
    case FieldKind::Variant:
        m_vars.emplace_back();
        return;
    case FieldKind::Number:
        m_nums.push_back(0.0);
        break;
    default:
        m_ints.push_back(0);
        break;
    }
    pushNullFlag(true);
}

void ColumnStore::appendInt(qint64 v)
{
    m_ints.push_back(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

void ColumnStore::appendNumber(double v)
{
    m_nums.push_back(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

size_t ColumnStore::valueCount() const { return m_kind == FieldKind::Number ? m_nums.size() : m_ints.size(); }

void ColumnStore::pushNullFlag(bool null)
{
    // No flags are kept until the first NULL: most columns never hold one.
    if (!null) {
        if (!m_null.empty())
            m_null.push_back(false);
        return;
    }
    if (m_null.empty())
        m_null.assign(valueCount() - 1, false);
    m_null.push_back(true);
}

void ColumnStore::append(const QVariant &v)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.push_back(v.isNull() ? 0 : intern(v.toString()));
        return;
    case FieldKind::Variant:
        m_vars.push_back(v);
        return;
    case FieldKind::Number:
        m_nums.push_back(v.isNull() ? 0.0 : v.toDouble());
        break;
    case FieldKind::Date:
        m_ints.push_back(v.isNull() ? 0 : v.toDate().toJulianDay());
        break;
    case FieldKind::Flag:
        m_ints.push_back(v.isNull() ? 0 : (v.toBool() ? 1 : 0));
        break;
    default:
        m_ints.push_back(v.isNull() ? 0 : v.toLongLong());
        break;
    }
    pushNullFlag(v.isNull());
}

void ColumnStore::set(size_t row, const QVariant &v)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds[row] = v.isNull() ? 0 : intern(v.toString());
        return;
    case FieldKind::Variant:
        m_vars[row] = v;
        return;
    case FieldKind::Number:
        m_nums[row] = v.isNull() ? 0.0 : v.toDouble();
        break;
    case FieldKind::Date:
        m_ints[row] = v.isNull() ? 0 : v.toDate().toJulianDay();
        break;
    case FieldKind::Flag:
        m_ints[row] = v.isNull() ? 0 : (v.toBool() ? 1 : 0);
        break;
    default:
        m_ints[row] = v.isNull() ? 0 : v.toLongLong();
        break;
    }
    if (v.isNull() && m_null.empty())
        m_null.assign(valueCount(), false);
    if (!m_null.empty())
        m_null[row] = v.isNull();
}

void ColumnStore::erase(size_t row)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.erase(m_textIds.begin() + qsizetype(row));
        return;
    case FieldKind::Variant:
        m_vars.erase(m_vars.begin() + qsizetype(row));
        return;
    case FieldKind::Number:
        m_nums.erase(m_nums.begin() + qsizetype(row));
        break;
    default:
        m_ints.erase(m_ints.begin() + qsizetype(row));
        break;
    }
    if (!m_null.empty())
        m_null.erase(m_null.begin() + qsizetype(row));
}

template <typename T>
static void keepVector(std::vector<T> &v, const std::vector<bool> &drop)
{
    if (v.empty())
        return;
    size_t to = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (!drop[i])
            v[to++] = std::move(v[i]);
    v.resize(to);
}

void ColumnStore::eraseRows(const std::vector<bool> &drop)
{
    keepVector(m_ints, drop);
    keepVector(m_nums, drop);
    keepVector(m_textIds, drop);
    keepVector(m_vars, drop);
    if (!m_null.empty()) {
        size_t to = 0;
        for (size_t i = 0; i < m_null.size(); ++i)
            if (!drop[i])
                m_null[to++] = m_null[i];
        m_null.resize(to);
    }
}

template <typename T>
static void permuteVector(std::vector<T> &v, const std::vector<int> &order)
{
    if (v.empty())
        return;
    std::vector<T> out;
    out.reserve(v.size());
    for (int i : order)
        out.push_back(v[size_t(i)]);
    v.swap(out);
}

void ColumnStore::permute(const std::vector<int> &order)
{
    permuteVector(m_ints, order);
    permuteVector(m_nums, order);
    permuteVector(m_textIds, order);
    permuteVector(m_vars, order);
    if (!m_null.empty()) {
        std::vector<bool> out;
        out.reserve(m_null.size());
        for (int i : order)
            out.push_back(m_null[size_t(i)]);
        m_null.swap(out);
    }
}

void ColumnStore::clear()
{
    *this = ColumnStore(m_kind);
}

void ColumnStore::reserve(size_t n)
{
    switch (m_kind) {
    case FieldKind::Text:
        m_textIds.reserve(n);
        return;
    case FieldKind::Variant:
        m_vars.reserve(n);
        return;
    case FieldKind::Number:
        m_nums.reserve(n);
        break;
    default:
        m_ints.reserve(n);
        break;
    }
}

size_t ColumnStore::memoryBytes() const
{
    size_t b = m_ints.capacity() * sizeof(qint64) + m_nums.capacity() * sizeof(double)
        + m_textIds.capacity() * sizeof(quint32) + m_vars.capacity() * sizeof(QVariant) + m_null.capacity() / 8;
    for (const Block &block : m_blocks)
        b += block.size * sizeof(char16_t);
    b += m_ownEnd.capacity() * sizeof(quint32);
    for (const QString &s : m_dict)
        b += sizeof(QString) + size_t(s.capacity()) * 2 + 16;
    b += size_t(m_ids.capacity()) * (sizeof(QString) + sizeof(quint32) + 8);
    return b;
}

} // namespace vm
