// Rows in memory: one typed vector per column, each text held once per column.
#include "columnstore.h"

#include <limits>
#include <optional>

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace vm {

namespace {

// Whether bytes are UTF-8 that decodes and encodes back to the same bytes:
// no malformed or overlong sequence, surrogate, value past U+10FFFF or
// leading byte-order mark (which decoding drops). Equal texts then have
// equal bytes.
bool wellFormedUtf8(const char *text, size_t n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return false;
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            // A run of ASCII, eight bytes at a time.
            ++i;
            while (i + 8 <= n) {
                quint64 w;
                std::memcpy(&w, p + i, 8);
                if (w & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            continue;
        }
        // Three bytes led by E1-EC or EE-EF (most Chinese text): any two
        // continuation bytes make a character that is not a surrogate.
        if (c >= 0xE1 && c <= 0xEF && c != 0xED) {
            if (n - i < 3 || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
                return false;
            i += 3;
            continue;
        }
        const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (!len || n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        const unsigned c1 = p[i + 1];
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
            return false;
        i += len;
    }
    return true;
}

// Two well-formed UTF-8 texts in the order of their UTF-16 forms. Byte order
// is code point order, but UTF-16 puts the code points past U+FFFF (four
// bytes, led by F0-F4) before U+E000-U+FFFF (led by EE and EF), as their
// surrogates come first. The first differing bytes lead their characters in
// both texts or follow the same leading byte.
bool utf16Less(QByteArrayView a, QByteArrayView b)
{
    const size_t n = size_t(std::min(a.size(), b.size()));
    const auto *x = reinterpret_cast<const unsigned char *>(a.data());
    const auto *y = reinterpret_cast<const unsigned char *>(b.data());
    const size_t i = size_t(std::mismatch(x, x + n, y).first - x);
    if (i == n)
        return a.size() < b.size();
    const unsigned cx = x[i], cy = y[i];
    if (cx >= 0xF0 && (cy == 0xEE || cy == 0xEF))
        return true;
    if (cy >= 0xF0 && (cx == 0xEE || cx == 0xEF))
        return false;
    return cx < cy;
}

} // namespace

QVariant ColumnStore::get(size_t row) const
{
    switch (m_kind) {
    case FieldKind::Text: {
        const quint32 id = m_textIds[row];
        if (id & kOwn)
            return QString::fromUtf8(ownBytes(id));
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
        return numberAt(row);
    case FieldKind::Date:
        return QDate::fromJulianDay(intAt(row));
    case FieldKind::Flag:
        return intAt(row) != 0;
    default:
        return intAt(row);
    }
}

QString ColumnStore::text(size_t row) const
{
    const quint32 id = m_textIds[row];
    return id & kOwn ? QString::fromUtf8(ownBytes(id)) : m_dict[id];
}

ColumnStore::Probe::Probe(const QString &s) : text(s), utf8(s.toUtf8()), wellFormed(s.isValidUtf16()) {}

bool ColumnStore::textEquals(size_t row, const Probe &p) const
{
    const quint32 id = m_textIds[row];
    if (!(id & kOwn))
        return m_dict[id] == p.text;
    return p.wellFormed && ownBytes(id) == QByteArrayView(p.utf8);
}

bool ColumnStore::textLess(size_t a, size_t b) const
{
    const quint32 ia = m_textIds[a], ib = m_textIds[b];
    if ((ia & kOwn) && (ib & kOwn))
        return utf16Less(ownBytes(ia), ownBytes(ib));
    if (!(ia & kOwn) && !(ib & kOwn))
        return m_dict[ia] < m_dict[ib];
    return text(a) < text(b);
}

void ColumnStore::FreeBlock::operator()(char *p) const { std::free(p); }

QByteArrayView ColumnStore::ownBytes(quint32 id) const
{
    constexpr quint32 mask = (1u << kOffsetBits) - 1;
    const auto *p = reinterpret_cast<const unsigned char *>(m_blocks[(id & ~kOwn) >> kOffsetBits].get() + (id & mask));
    size_t n = p[0] & 0x7F, lead = 1;
    if (p[0] & 0x80) {
        n |= size_t(p[1] & 0x7F) << 7;
        lead = 2;
        if (p[1] & 0x80) {
            n |= size_t(p[2]) << 14;
            lead = 3;
        }
    }
    return QByteArrayView(reinterpret_cast<const char *>(p + lead), qsizetype(n));
}

char *ColumnStore::ownRoom(size_t bytes, quint32 *id)
{
    const size_t lead = bytes < 0x80 ? 1 : bytes < 0x4000 ? 2 : 3;
    if (lead + bytes > kBlock)
        return nullptr;
    if (m_blocks.empty() || m_blockUsed + lead + bytes > kBlock) {
        if (m_blocks.size() >= kMaxBlocks)
            return nullptr;
        // Its pages are mapped in one call: it fills at once, and taken one
        // fault at a time they cost more than the texts' copying.
        auto *block = static_cast<char *>(std::aligned_alloc(4096, kBlock));
        if (!block)
            throw std::bad_alloc();
#ifdef MADV_POPULATE_WRITE
        madvise(block, kBlock, MADV_POPULATE_WRITE); // a hint: without it the pages come as written
#endif
        m_blocks.emplace_back(block);
        m_blockUsed = 0;
    }
    *id = kOwn | quint32((m_blocks.size() - 1) << kOffsetBits) | quint32(m_blockUsed);
    auto *p = reinterpret_cast<unsigned char *>(m_blocks.back().get() + m_blockUsed);
    p[0] = (bytes & 0x7F) | (lead > 1 ? 0x80 : 0);
    if (lead > 1)
        p[1] = ((bytes >> 7) & 0x7F) | (lead > 2 ? 0x80 : 0);
    if (lead > 2)
        p[2] = (bytes >> 14) & 0xFF;
    m_blockUsed += lead + bytes;
    return reinterpret_cast<char *>(p + lead);
}

quint32 ColumnStore::addOwn(const QString &text)
{
    // Kept as UTF-8 only when its bytes decode to it again: decoding would
    // drop a leading byte-order mark.
    if (text.isValidUtf16() && !text.startsWith(QChar(0xFEFF))) {
        const QByteArray b = text.toUtf8();
        quint32 id = 0;
        if (char *at = ownRoom(size_t(b.size()), &id)) {
            std::memcpy(at, b.constData(), size_t(b.size()));
            return id;
        }
    }
    m_dict.push_back(text);
    return quint32(m_dict.size() - 1);
}

quint32 ColumnStore::addOwnUtf8(const char *bytes, size_t size)
{
    quint32 id = 0;
    char *at = wellFormedUtf8(bytes, size) ? ownRoom(size, &id) : nullptr;
    if (!at)
        return addOwn(QString::fromUtf8(bytes, qsizetype(size)));
    std::memcpy(at, bytes, size);
    return id;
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
        dropUtf8Index();
        // The texts read so far join the others: a QString each would cost
        // more than the text.
        std::vector<QString> dict;
        dict.swap(m_dict);
        m_dict.assign(1, QString());
        std::vector<quint32> moved(dict.size(), 0);
        for (size_t i = 1; i < dict.size(); ++i)
            moved[i] = addOwn(dict[i]);
        for (quint32 &id : m_textIds)
            id = moved[id];
    }
}

quint32 ColumnStore::intern(const QString &s)
{
    if (!m_shared)
        return addOwn(s);
    return findOrAdd(s, s.toUtf8());
}

quint32 ColumnStore::findOrAdd(const QString &text, const QByteArray &utf8)
{
    // Half a surrogate pair has no UTF-8 of its own, and a leading byte-order
    // mark is dropped when bytes are decoded: such a text could be taken for
    // another, so it is held by itself, outside the index.
    if (!text.isValidUtf16() || text.startsWith(QChar(0xFEFF))) {
        m_dict.push_back(text);
        m_utf8At.emplace_back(0, kUnindexed);
        return quint32(m_dict.size() - 1);
    }
    if (const quint32 id = findUtf8(utf8.constData(), size_t(utf8.size())))
        return id;
    return addIndexed(utf8.constData(), size_t(utf8.size()), text);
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
        if (n == kUnindexed)
            continue;
        size_t i = utf8Hash(m_utf8.data() + offset, n) & mask;
        while (table[i])
            i = (i + 1) & mask;
        table[i] = id;
    }
    m_utf8Slots.swap(table);
}

quint32 ColumnStore::addUtf8(const char *bytes, size_t size, const QString &text)
{
    // Bytes that are not the text's own UTF-8 (malformed, or led by a
    // byte-order mark) are looked for as the text they decode to.
    if (!wellFormedUtf8(bytes, size))
        return findOrAdd(text, text.toUtf8());
    return addIndexed(bytes, size, text);
}

quint32 ColumnStore::addIndexed(const char *bytes, size_t size, const QString &text)
{
    const quint32 id = quint32(m_dict.size());
    m_dict.push_back(text);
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
    m_utf8.shrink_to_fit();
}

void ColumnStore::dropUtf8Index()
{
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
        pushNumber(0.0);
        break;
    default:
        pushInt(0, true);
        break;
    }
    pushNullFlag(true);
}

bool ColumnStore::fitsNarrow(qint64 v)
{
    if (!m_baseSet) {
        m_base = v > std::numeric_limits<qint64>::min() + 32768 ? v - 32768 : v;
        m_baseSet = true;
    }
    return v >= m_base && quint64(v) - quint64(m_base) <= 0xFFFFu;
}

// v as held in 16 bits, when the column still holds them so and v fits
// (a NULL's number is never read: any fits); else the column is widened.
std::optional<quint16> ColumnStore::narrowed(qint64 v, bool null)
{
    if (!m_narrow)
        return std::nullopt;
    if (null)
        return quint16(0);
    if (fitsNarrow(v))
        return quint16(quint64(v) - quint64(m_base));
    widenNarrow(v);
    return std::nullopt;
}

void ColumnStore::pushInt(qint64 v, bool null)
{
    if (const std::optional<quint16> d = narrowed(v, null)) {
        m_ints16.push_back(*d);
        return;
    }
    if (!m_wide && v != qint32(v))
        widen();
    if (m_wide)
        m_ints.push_back(v);
    else
        m_ints32.push_back(qint32(v));
}

void ColumnStore::putInt(size_t row, qint64 v, bool null)
{
    if (const std::optional<quint16> d = narrowed(v, null)) {
        m_ints16[row] = *d;
        return;
    }
    if (!m_wide && v != qint32(v))
        widen();
    if (m_wide)
        m_ints[row] = v;
    else
        m_ints32[row] = qint32(v);
}

// From 16 bits to 32 when the numbers held and v fit there, else to 64.
void ColumnStore::widenNarrow(qint64 v)
{
    const qint64 top = m_base + 0xFFFF;
    const bool fit32 = v == qint32(v) && m_base == qint32(m_base) && top == qint32(top);
    const size_t room = std::max(m_ints16.capacity(), m_ints16.size() + 1);
    if (fit32) {
        m_ints32.reserve(room);
        for (quint16 d : m_ints16)
            m_ints32.push_back(qint32(m_base + d));
    } else {
        m_ints.reserve(room);
        for (quint16 d : m_ints16)
            m_ints.push_back(m_base + d);
        m_wide = true;
    }
    std::vector<quint16>().swap(m_ints16);
    m_narrow = false;
}

void ColumnStore::widen()
{
    m_ints.reserve(std::max(m_ints32.capacity(), m_ints32.size() + 1));
    m_ints.assign(m_ints32.begin(), m_ints32.end());
    std::vector<qint32>().swap(m_ints32);
    m_wide = true;
}

namespace {

// The hundredths that give back exactly this double, when they fit 32 bits.
// Division by 100 rounds correctly, so a decimal of at most two places comes
// back as the same double it was read as; anything else is caught by the
// comparison (and -0 by its sign).
bool exactHundredths(double v, qint32 *out)
{
    const double scaled = v * 100.0;
    if (!(scaled > -2147483648.5 && scaled < 2147483647.5)) // NaN too
        return false;
    const auto h = qint32(std::lrint(scaled));
    if (double(h) / 100.0 != v || (h == 0 && std::signbit(v)))
        return false;
    *out = h;
    return true;
}

} // namespace

void ColumnStore::pushNumber(double v)
{
    qint32 h = 0;
    if (!m_wide && !exactHundredths(v, &h))
        widenNumbers();
    if (m_wide)
        m_nums.push_back(v);
    else
        m_ints32.push_back(h);
}

void ColumnStore::putNumber(size_t row, double v)
{
    qint32 h = 0;
    if (!m_wide && !exactHundredths(v, &h))
        widenNumbers();
    if (m_wide)
        m_nums[row] = v;
    else
        m_ints32[row] = h;
}

void ColumnStore::widenNumbers()
{
    m_nums.reserve(std::max(m_ints32.capacity(), m_ints32.size() + 1));
    for (qint32 h : m_ints32)
        m_nums.push_back(double(h) / 100.0);
    std::vector<qint32>().swap(m_ints32);
    m_wide = true;
}

void ColumnStore::appendInt(qint64 v)
{
    pushInt(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

void ColumnStore::appendNumber(double v)
{
    pushNumber(v);
    if (!m_null.empty())
        m_null.push_back(false);
}

size_t ColumnStore::valueCount() const
{
    if (m_narrow)
        return m_ints16.size();
    if (!m_wide)
        return m_ints32.size();
    return m_kind == FieldKind::Number ? m_nums.size() : m_ints.size();
}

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
        pushNumber(v.isNull() ? 0.0 : v.toDouble());
        break;
    case FieldKind::Date:
        pushInt(v.isNull() ? 0 : v.toDate().toJulianDay(), v.isNull());
        break;
    case FieldKind::Flag:
        pushInt(v.isNull() ? 0 : (v.toBool() ? 1 : 0), v.isNull());
        break;
    default:
        pushInt(v.isNull() ? 0 : v.toLongLong(), v.isNull());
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
        putNumber(row, v.isNull() ? 0.0 : v.toDouble());
        break;
    case FieldKind::Date:
        putInt(row, v.isNull() ? 0 : v.toDate().toJulianDay(), v.isNull());
        break;
    case FieldKind::Flag:
        putInt(row, v.isNull() ? 0 : (v.toBool() ? 1 : 0), v.isNull());
        break;
    default:
        putInt(row, v.isNull() ? 0 : v.toLongLong(), v.isNull());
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
        if (m_wide)
            m_nums.erase(m_nums.begin() + qsizetype(row));
        else
            m_ints32.erase(m_ints32.begin() + qsizetype(row));
        break;
    default:
        if (m_narrow)
            m_ints16.erase(m_ints16.begin() + qsizetype(row));
        else if (m_wide)
            m_ints.erase(m_ints.begin() + qsizetype(row));
        else
            m_ints32.erase(m_ints32.begin() + qsizetype(row));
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
    keepVector(m_ints16, drop);
    keepVector(m_ints, drop);
    keepVector(m_ints32, drop);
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
    permuteVector(m_ints16, order);
    permuteVector(m_ints, order);
    permuteVector(m_ints32, order);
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
        if (m_wide)
            m_nums.reserve(n);
        else
            m_ints32.reserve(n);
        break;
    default:
        if (m_narrow)
            m_ints16.reserve(n);
        else if (m_wide)
            m_ints.reserve(n);
        else
            m_ints32.reserve(n);
        break;
    }
}

size_t ColumnStore::memoryBytes() const
{
    size_t b = m_ints16.capacity() * sizeof(quint16) + m_ints.capacity() * sizeof(qint64) + m_ints32.capacity() * sizeof(qint32)
        + m_nums.capacity() * sizeof(double)
        + m_textIds.capacity() * sizeof(quint32) + m_vars.capacity() * sizeof(QVariant) + m_null.capacity() / 8;
    b += m_blocks.size() * kBlock;
    for (const QString &s : m_dict)
        b += sizeof(QString) + size_t(s.capacity()) * 2 + 16;
    b += m_utf8.capacity() + m_utf8At.capacity() * sizeof(m_utf8At[0]) + m_utf8Slots.capacity() * sizeof(quint32);
    return b;
}

} // namespace vm
