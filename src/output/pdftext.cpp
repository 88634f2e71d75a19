/*
 * Supplies the printout font and edits a finished PDF as plain bytes. repairPdfText cuts the file
 * into objects along its cross-reference table, sends each uncompressed ToUnicode stream through
 * rewriteCMap, and joins the objects again in file order under a new table. One RadicalMap is
 * handed down through rewriteCMap to fixedText, so its glyph table is built at most once per file.
 * Structure that does not fit ends the work before the file is opened for writing.
 */
#include "pdftext.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>

namespace output {

// RadicalMap reads its glyphs from this font too, so a change of families here also changes which
// radicals can be resolved.
QFont printFont(qreal points)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

namespace {

// The ideograph that a CJK radical is drawn as. The Kangxi radicals decompose
// to it; the supplement's simplified forms (⻚ for 页) do not, and are found
// by the glyph the font shares between the two.
class RadicalMap {
public:
    char32_t ideograph(char32_t radical)
    {
        // Compatibility normalisation does the work here: U+2F47 becomes U+65E5. A code point
        // without a decomposition comes back as itself.
        if (radical >= 0x2F00 && radical <= 0x2FDF) {
            const QString n = QString::fromUcs4(&radical, 1).normalized(QString::NormalizationForm_KC);
            return n.size() == 1 ? n.at(0).unicode() : radical;
        }
        // Ordinary characters leave here, so the glyph table is not built for a text without
        // supplement radicals.
        if (radical < 0x2E80 || radical > 0x2EFF)
            return radical;
        if (m_byGlyph.isEmpty())
            build();
        const QList<quint32> g = m_font.glyphIndexesForString(QString::fromUcs4(&radical, 1));
        // Glyph 0 means that the font lacks the character. That case, and a glyph no ideograph
        // shares, give the radical back unchanged.
        return g.size() == 1 && g.first() != 0 ? m_byGlyph.value(g.first(), radical) : radical;
    }

private:
    void build()
    {
        m_font = QRawFont::fromFont(printFont(9));
        QString all;
        // These code points all fit in one UTF-16 unit, so glyph i below belongs to character i of
        // the string.
        for (char32_t c = 0x4E00; c <= 0x9FFF; ++c)
            all += QChar(char16_t(c));
        const QList<quint32> glyphs = m_font.glyphIndexesForString(all);
        // When several ideographs share a glyph, the first and so lowest code point is kept.
        for (qsizetype i = 0; i < glyphs.size() && i < all.size(); ++i)
            if (glyphs.at(i) != 0 && !m_byGlyph.contains(glyphs.at(i)))
                m_byGlyph.insert(glyphs.at(i), all.at(i).unicode());
        m_byGlyph.insert(0, 0); // built, even when the font is missing
    }
    QRawFont m_font;
    QHash<quint32, char32_t> m_byGlyph;
};

QString fixedText(const QString &drawn, RadicalMap &radicals)
{
    QString out;
    // Goes by whole code points, so that a surrogate pair is not split.
    for (char32_t c : drawn.toUcs4()) {
        if (c == 0x09 || c == 0x0A || c == 0x0D)
            c = 0x20; // the space glyph
        else
            c = radicals.ideograph(c);
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Reads the digits as big-endian UTF-16 units: "65E50041" gives 日 and A. An odd byte at the end is
// dropped.
QString fromHex(QByteArrayView hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s += QChar(char16_t((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1))));
    return s;
}

// The inverse of fromHex: four upper-case digits for each UTF-16 unit, high byte first.
QByteArray toHex(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b += char(c.unicode() >> 8);
        b += char(c.unicode() & 0xFF);
    }
    return b.toHex().toUpper();
}

// A ToUnicode map as Qt writes it (bfrange lines with one target or an array
// of targets, bfchar lines), written again as bfchar lines with the right
// characters. Empty when the map is not one of those.
QByteArray rewriteCMap(const QByteArray &cmap, RadicalMap &radicals)
{
    const qsizetype begin = cmap.indexOf("endcodespacerange");
    const qsizetype end = cmap.indexOf("endcmap");
    // This also covers a missing "endcmap", whose -1 is less than any valid begin.
    if (begin < 0 || end < begin)
        return {};
    QMap<uint, QString> map;
    static const QRegularExpression range(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[[^\]]*\]))"));
    static const QRegularExpression single(QStringLiteral(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>)"));
    static const QRegularExpression hexItem(QStringLiteral(R"(<([0-9A-Fa-f]+)>)"));
    const QString body = QString::fromLatin1(cmap.mid(begin, end - begin));
    // Cutting at each "N begin" leaves sections such as "bfrange … endbfrange", so the closing
    // word tells which pattern to apply. Sections with neither word are skipped.
    const QStringList sections = body.split(QRegularExpression(QStringLiteral(R"(\d+\s+begin)")));
    for (const QString &section : sections) {
        const bool isRange = section.contains(QLatin1String("endbfrange"));
        const bool isChar = section.contains(QLatin1String("endbfchar"));
        if (isRange) {
            for (auto m = range.globalMatch(section); m.hasNext();) {
                const auto r = m.next();
                const uint lo = r.captured(1).toUInt(nullptr, 16);
                const uint hi = r.captured(2).toUInt(nullptr, 16);
                const QString target = r.captured(3);
                // The order is tested first because the unsigned difference would wrap round. One
                // bad range gives up the whole map, and the caller then keeps the original stream.
                if (hi < lo || hi - lo > 0xFFFF)
                    return {};
                // With an array each code has its own target: <0003> <0005> [<65E5> <6708>] maps 3
                // and 4 and leaves 5 unmapped. Targets beyond the last code are ignored.
                if (target.startsWith(QLatin1Char('['))) {
                    uint code = lo;
                    for (auto t = hexItem.globalMatch(target); t.hasNext() && code <= hi; ++code)
                        map.insert(code, fromHex(t.next().captured(1).toLatin1()));
                } else {
                    // With a single target the last UTF-16 unit goes up by one per code: <0003>
                    // <0005> <0041> maps 3, 4 and 5 to A, B and C.
                    QString first = fromHex(target.mid(1, target.size() - 2).toLatin1());
                    for (uint code = lo; code <= hi; ++code) {
                        map.insert(code, first);
                        if (!first.isEmpty())
                            first.back() = QChar(char16_t(first.back().unicode() + 1));
                    }
                }
            }
        } else if (isChar) {
            for (auto m = single.globalMatch(section); m.hasNext();) {
                const auto r = m.next();
                map.insert(r.captured(1).toUInt(nullptr, 16), fromHex(r.captured(2).toLatin1()));
            }
        }
    }
    if (map.isEmpty())
        return {};
    QByteArray lines;
    int inBlock = 0;
    QByteArray block;
    // A block's heading states its number of entries, so the entries are gathered first and the
    // heading is written once they are counted.
    const auto flush = [&] {
        if (inBlock)
            lines += QByteArray::number(inBlock) + " beginbfchar\n" + block + "endbfchar\n";
        block.clear();
        inBlock = 0;
    };
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The map is sorted, so codes come out in ascending order, padded to four digits: code 3
        // becomes <0003>.
        block += '<' + QByteArray::number(it.key(), 16).rightJustified(4, '0').toUpper() + "> <"
               + toHex(fixedText(it.value(), radicals)) + ">\n";
        // A CMap block may hold at most 100 entries: 250 entries become blocks of 100, 100 and 50,
        // the last written by the flush after the loop.
        if (++inBlock == 100)
            flush();
    }
    flush();
    // begin points at the start of the keyword, so its length is added to keep it in the head. The
    // tail starts with "endcmap" itself.
    const QByteArray head = cmap.left(begin + qsizetype(qstrlen("endcodespacerange"))) + '\n';
    return head + lines + cmap.mid(end);
}

struct PdfObject {
    int number = 0;
    QByteArray text; // from "N 0 obj" to the end of its "endobj" line
};

} // namespace

bool repairPdfText(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pdf = in.readAll();
    in.close();
    // The cross-reference table gives where each object starts; one object
    // ends where the next begins.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return false;
    bool ok = false;
    // Skips the nine letters of "startxref" and takes the first line after it as the byte offset
    // of the table.
    const qsizetype xref = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    // The word "xref" must stand at that offset, so a file with a cross-reference stream is turned
    // down here.
    if (!ok || xref <= 0 || xref >= pdf.size() || !pdf.mid(xref).startsWith("xref"))
        return false;
    const qsizetype trailer = pdf.indexOf("trailer", xref);
    if (trailer < 0)
        return false;
    const QList<QByteArray> xrefLines = pdf.mid(xref, trailer - xref).split('\n');
    if (xrefLines.size() < 3)
        return false;
    const QList<QByteArray> subsection = xrefLines.at(1).trimmed().split(' ');
    if (subsection.size() != 2 || subsection.at(0) != "0")
        return false;
    const int count = subsection.at(1).toInt();
    // Keyed by offset, not by object number, because neighbours in the file are needed to find
    // where each object ends.
    QMap<qsizetype, int> byOffset;
    for (int i = 1; i < count; ++i) {
        // An entry in use reads like "0000001234 00000 n", its first ten digits being the offset.
        // Free entries and missing lines are passed over.
        const QByteArray line = xrefLines.value(2 + i).trimmed();
        if (!line.endsWith(" n"))
            continue;
        byOffset.insert(line.left(10).toLongLong(), i);
    }
    if (byOffset.isEmpty())
        return false;
    QList<PdfObject> objects;
    for (auto it = byOffset.cbegin(); it != byOffset.cend(); ++it) {
        const auto next = std::next(it);
        // The last object has no successor and ends at the cross-reference table.
        const qsizetype stop = next == byOffset.cend() ? xref : next.key();
        // Offsets ascend, so this can only fail for the last object, when it lies at or past the
        // table.
        if (it.key() >= stop)
            return false;
        objects.append({it.value(), pdf.mid(it.key(), stop - it.key())});
    }

    // Subset tags from the font descriptors: /FontName /ABCDEF+Name.
    QHash<QByteArray, QByteArray> tagged;
    static const QRegularExpression fontName(QStringLiteral(R"(/FontName /([A-Z]{6})\+([^\s/\]>]+))"));
    for (const PdfObject &o : objects)
        for (auto m = fontName.globalMatch(QString::fromLatin1(o.text)); m.hasNext();) {
            const auto r = m.next();
            tagged.insert(r.captured(2).toLatin1(), r.captured(1).toLatin1() + '+' + r.captured(2).toLatin1());
        }

    RadicalMap radicals;
    bool changed = false;
    for (PdfObject &o : objects) {
        if (o.text.contains("/BaseFont /")) {
            for (auto it = tagged.cbegin(); it != tagged.cend(); ++it) {
                const QByteArray plain = "/BaseFont /" + it.key();
                qsizetype at = o.text.indexOf(plain);
                if (at >= 0) {
                    // The name must end here, or "NotoSans" would also match the start of
                    // "NotoSans-Bold". The end of the object counts as a line break.
                    const char after = at + plain.size() < o.text.size() ? o.text.at(at + plain.size()) : '\n';
                    if (QByteArrayView("\r\n /]>").contains(after)) {
                        o.text.replace(at, plain.size(), "/BaseFont /" + it.value());
                        changed = true;
                    }
                }
            }
        }
        // Compressed streams are left alone, because the map is searched as plain text.
        if (!o.text.contains("/CIDInit /ProcSet findresource") || o.text.contains("/Filter"))
            continue;
        const qsizetype s = o.text.indexOf("stream\n");
        const qsizetype e = o.text.lastIndexOf("endstream");
        if (s < 0 || e < s)
            continue;
        const QByteArray cmap = rewriteCMap(o.text.mid(s + 7, e - s - 7), radicals);
        if (cmap.isEmpty())
            continue;
        // The stream has a new size, so its dictionary is written anew with the matching /Length.
        // The line break before "endstream" is not counted in it.
        o.text = QByteArray::number(o.number) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap
               + "\nendstream\nendobj\n";
        changed = true;
    }
    // Nothing to correct counts as success, and the file is not written.
    if (!changed)
        return true;

    // The file again: the same objects at their new places.
    QByteArray out = pdf.left(byOffset.firstKey());
    // Indexed by object number; -1 marks a number without an object, which is written as a free
    // entry below.
    QList<qsizetype> offsets(count, -1);
    for (const PdfObject &o : objects) {
        // The offset is taken before the text is appended, so it is the object's first byte.
        offsets[o.number] = out.size();
        out += o.text;
    }
    const qsizetype newXref = out.size();
    // Each entry must be exactly 20 bytes, as readers find entries by multiplication; the blank
    // before the line break is part of that.
    out += "xref\n0 " + QByteArray::number(count) + "\n0000000000 65535 f \n";
    for (int i = 1; i < count; ++i)
        out += offsets.at(i) < 0 ? QByteArray("0000000000 65535 f \n")
                                 : QByteArray::number(offsets.at(i)).rightJustified(10, '0') + " 00000 n \n";
    // Object numbers have not changed, so the old trailer's references still hold and it is copied
    // as it stands.
    out += pdf.mid(trailer, sx - trailer) + "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    // QSaveFile writes beside the target and replaces it only in commit(), so a failed write
    // leaves the printed PDF in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return false;
    return f.commit();
}

void repairPrintedPdf(const QPrinter *printer)
{
    // Does nothing for paper or without a file name. The result is dropped: a PDF that cannot be
    // repaired stays as it was printed.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        repairPdfText(printer->outputFileName());
}

} // namespace output
