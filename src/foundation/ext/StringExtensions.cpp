/*
 * Pure string and geometry helpers, apart from the drawing call and the HTML reader. Escaping ends
 * by passing its result through the space normaliser, so both share one rule for spaces. The way
 * back from HTML is either a plain scan that cuts out tags or a full parse in a
 * SealedTextDocument. Most return a new string; trimming alone changes its argument.
 */
#include "foundation/ext/StringExtensions.h"

#include "foundation/Error.h"
#include "foundation/ext/SealedTextDocument.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lk::StringExtensions {

namespace {

// The entity as six characters of markup. A real U+00A0 character in the text does not match it
// and passes through the normaliser unchanged.
const QString Nbsp = QStringLiteral("&nbsp;");

// Line breaks in the sense of delimited text: the vertical white space
// characters, without the plain horizontal ones.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString relativePathFromDirectoryToAbsolutePath(const QString &directory, const QString &absolutePath)
{
    QStringList ups;
    // The leading slash gives one ".." of its own, because the split below drops the empty part
    // before it. "/a//b/" gives three, "a/b" only two.
    if (directory.startsWith(QLatin1Char('/')))
        ups.append(QStringLiteral(".."));
    const QStringList components = directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i)
        ups.append(QStringLiteral(".."));
    // No separator is put before absolutePath, so it must bring its own leading slash. An empty
    // directory returns it unchanged.
    return ups.join(QLatin1Char('/')) + absolutePath;
}

QRect centeredTextRect(const QRectF &rect, const QSizeF &textSize)
{
    // Rounding the inset down leaves spare room around the text. A 101 x 20 rectangle at the
    // origin and text of 40 x 11 give dx = floor(30.5) = 30 and dy = floor(4.5) = 4, so the result
    // is 41 x 12 at (30, 4).
    const float dx = std::floor((float(rect.width()) - float(textSize.width())) / 2.0f);
    const float dy = std::floor((float(rect.height()) - float(textSize.height())) / 2.0f);
    const QRectF inset = rect.adjusted(dx, dy, -dx, -dy);
    // Outward to whole pixels: the smallest integer rectangle containing it.
    const int left = int(std::floor(inset.left()));
    const int top = int(std::floor(inset.top()));
    const int right = int(std::ceil(inset.right()));
    const int bottom = int(std::ceil(inset.bottom()));
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

void drawCenteredInRect(QPainter &painter, const QString &text, const QRectF &rect)
{
    // Measured for the painter's own device, so that the size fits its resolution. The flags are 0
    // both here and in drawText, so the text is laid out the same way twice; the centring comes
    // from the rectangle alone.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const QSizeF size = metrics.size(0, text);
    painter.drawText(centeredTextRect(rect, size), 0, text);
}

bool isEmpty(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString stringByEscapingForEmbeddingInHTML(const QString &text)
{
    // The ampersand goes first so that the entities made later are not
    // escaped again; the two-character line endings go before the single
    // ones so that each becomes one break.
    QString html = text;
    html.replace(QLatin1String("&"), QLatin1String("&amp;"));
    html.replace(QLatin1String("<"), QLatin1String("&lt;"));
    html.replace(QLatin1String(">"), QLatin1String("&gt;"));
    html.replace(QLatin1String("\""), QLatin1String("&quot;"));
    html.replace(QLatin1String("'"), QLatin1String("&apos;"));
    html.replace(QLatin1String("\n\r"), QLatin1String("<br />"));
    html.replace(QLatin1String("\r\n"), QLatin1String("<br />"));
    html.replace(QLatin1String("\n"), QLatin1String("<br />"));
    html.replace(QLatin1String("\r"), QLatin1String("<br />"));
    // Must come before the normalising, which breaks up the three spaces: "a\tb" becomes "a &nbsp;
    // b".
    html.replace(QLatin1String("\t"), QLatin1String("   "));
    return stringByNormalizingSpacesInHTML(html);
}

QString stringByNormalizingSpacesInHTML(const QString &html)
{
    QString source = html;
    // Folding the entities back first lets runs that mix both kinds be counted as one, and makes a
    // second pass over the result change nothing.
    source.replace(Nbsp, QLatin1String(" "));

    QString result;
    result.reserve(source.size() + 20);
    const QChar space(QLatin1Char(' '));
    qsizetype i = 0;
    while (i < source.size()) {
        if (source.at(i) != space) {
            result.append(source.at(i));
            ++i;
            continue;
        }
        // Decided once per run, from the character before it in the source. The lone space in "<br
        // />" follows a letter, so it stays plain and the tag stays intact.
        const bool nbspFirst = i == 0 || source.at(i - 1) == QLatin1Char('>');
        for (qsizetype position = 0; i < source.size() && source.at(i) == space; ++i, ++position) {
            const bool evenPosition = position % 2 == 0;
            // Even positions take the kind the run starts with, odd ones the other. Two spaces
            // after a tag become "&nbsp; ", two between words " &nbsp;".
            if (evenPosition == nbspFirst)
                result.append(Nbsp);
            else
                result.append(space);
        }
    }
    return result;
}

QString stringByStrippingTags(const QString &html)
{
    QString result;
    result.reserve(html.size());
    bool inTag = false;
    // A ">" outside a tag is ordinary text and stays, and entities are copied undecoded: "1 > 0
    // <b>&amp;</b>" gives "1 > 0 &amp;".
    for (QChar c : html) {
        if (inTag) {
            if (c == QLatin1Char('>'))
                inTag = false;
        } else if (c == QLatin1Char('<')) {
            inTag = true;
        } else {
            result.append(c);
        }
    }
    return result;
}

QString stringByConvertingHTMLToPlainText(const QString &html)
{
    // The rich-text reader needs fonts, and so a GUI application; failing
    // plainly beats Qt's abort when there is none.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw LKException(QStringLiteral("Converting HTML to plain text needs a GUI application"));
    const QString page = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                        "charset=UTF-8\" /></head><body>") +
                         html + QStringLiteral("</body></html>");
    return SealedTextDocument::plainTextFromHtml(page);
}

QString stringByQuotingDelimitedTextWithDelimiter(const QString &field, QChar delimiter)
{
    const bool needsQuotes = std::any_of(field.cbegin(), field.cend(), [delimiter](QChar c) {
        return c == delimiter || c == QLatin1Char('"') || isLineBreak(c);
    });
    if (!needsQuotes)
        return field;
    QString quoted = field;
    // Quotes are doubled before the outer pair is added, so that pair stays single: a"b becomes
    // "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString abbreviatedStringWithMaximumLength(const QString &text, qsizetype maximumLength)
{
    if (text.size() <= maximumLength)
        return text;
    // The dots count towards the maximum: with a maximum of 10, a longer text keeps 7 characters.
    // If the seventh is the first half of a surrogate pair, 6 are kept and the result has 9. The
    // test for keep > 0 prevents a read before the start.
    qsizetype keep = std::max<qsizetype>(maximumLength - 3, 0);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QLatin1String("...");
}

void trimLastCharacter(QString &text)
{
    if (!text.isEmpty())
        text.chop(1);
}

} // namespace lk::StringExtensions
