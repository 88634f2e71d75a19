#pragma once
#include <QFont>
#include <QString>

class QPrinter;

namespace output {

// The font printouts draw text with: Simplified Chinese glyphs (the CJK fonts
// hold Japanese forms too), the usual fallbacks for letters and symbols such
// as ² and µ, and no glyph substitution: a substituted glyph (the CJK fonts
// swap digits beside letters) has no character in the font and would vanish
// from the text of a PDF.
QFont printFont(qreal points);

// Makes the text of a PDF that Qt's PDF engine wrote read back as it was
// drawn. Qt maps each embedded glyph back to the lowest code point that the
// font draws with it, so the CJK fonts' shared glyphs come back as radicals
// (⽇ for 日, ⻚ for 页) and a space as a tab; and it names each embedded font
// without the tag that marks a subset. This rewrites the fonts' ToUnicode
// maps and names. False, with the file untouched, when the file is not one it
// can read or write.
bool repairPdfText(const QString &path);

// After a printout has ended: repairs the file when the printer wrote a PDF.
void repairPrintedPdf(const QPrinter *printer);

} // namespace output
