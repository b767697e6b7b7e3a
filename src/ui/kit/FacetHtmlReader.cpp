/*
 * Rewrites HTML fragments token by token, without building a tree. tokenize() cuts the text into a
 * flat list, and rewrite() walks that list, leaves out dropped elements and comments, passes the
 * remaining tags to two callbacks and writes them back. The start-tag callbacks run
 * sanitizeAttributes() before touching a style, because the index it answers counts the attributes
 * left after its removals. resolveFontSizes() keeps a list of open elements between its callbacks
 * to know each parent's size; cleanPastedHtml() needs no such state.
 */
#include "ui/kit/FacetHtmlReader.h"

#include <QLocale>

#include <cmath>

namespace lk {

namespace {

using Token = FacetHtmlReader::Token;
using Attribute = FacetHtmlReader::Attribute;

// ASCII letters only, so in "<3" or "a < b" the "<" does not open a tag and tokenize() keeps it as
// text.
bool isTagNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Serves tag names and attribute names alike. The excluded characters end a name, so parseTag()
// has to step over a stray one itself.
bool isNameChar(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('>') && c != QLatin1Char('/') && c != QLatin1Char('=') &&
           c != QLatin1Char('<') && c != QLatin1Char('"') && c != QLatin1Char('\'');
}

// Elements whose content is never shown or run in a facet: skipped whole.
bool isDroppedElement(const QString &name)
{
    // The comparison is case-sensitive and relies on parseTag() having lowered the name.
    static const QStringList names = {
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("iframe"),
        QStringLiteral("frame"),    QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("embed"),    QStringLiteral("applet"),   QStringLiteral("noscript"),
        QStringLiteral("template"), QStringLiteral("title"),    QStringLiteral("svg"),
        QStringLiteral("math"),
    };
    return names.contains(name);
}

// These elements have no end tag. If resolveFontSizes() listed one as open, it would stay there
// until an outer element closed, and what follows a sized <br> would take its size.
bool isVoidElement(const QString &name)
{
    static const QStringList names = {
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("hr"),     QStringLiteral("meta"),
        QStringLiteral("link"), QStringLiteral("input"), QStringLiteral("col"),    QStringLiteral("area"),
        QStringLiteral("base"), QStringLiteral("wbr"),   QStringLiteral("source"), QStringLiteral("param"),
    };
    return names.contains(name);
}

// Parses one tag starting at html[pos] == '<' followed by a letter or '/'.
// Answers the index after its '>' (or the end of the text).
qsizetype parseTag(QStringView html, qsizetype pos, Token &token)
{
    const qsizetype n = html.size();
    qsizetype i = pos + 1;
    token.kind = Token::Kind::StartTag;
    // Reading this character without a bounds check relies on tokenize(), which calls only after
    // seeing a letter or "/" behind the "<".
    if (html[i] == QLatin1Char('/')) {
        token.kind = Token::Kind::EndTag;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && isNameChar(html[i]))
        ++i;
    token.name = html.mid(nameStart, i - nameStart).toString().toLower();
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('>'))
            return i + 1;
        if (c == QLatin1Char('/')) {
            // Only a "/" directly before ">" marks the tag as self-closing; any other slash is
            // skipped like a space.
            if (i + 1 < n && html[i + 1] == QLatin1Char('>')) {
                token.selfClosing = true;
                return i + 2;
            }
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // An attribute: name [= value]
        const qsizetype attrStart = i;
        while (i < n && isNameChar(html[i]))
            ++i;
        // A "=" with no name before it ends up here too. Without the step forward the loop would
        // stay on the same character for good.
        if (i == attrStart) { // a stray quote or "<"
            ++i;
            continue;
        }
        Attribute attribute;
        attribute.name = html.mid(attrStart, i - attrStart).toString().toLower();
        // Looks ahead with a second index, because spaces may stand before the "=". In "<input
        // disabled checked>" no "=" follows, so i stays behind "disabled" and the outer loop reads
        // "checked" as its own attribute.
        qsizetype j = i;
        while (j < n && html[j].isSpace())
            ++j;
        if (j < n && html[j] == QLatin1Char('=')) {
            ++j;
            while (j < n && html[j].isSpace())
                ++j;
            attribute.hasValue = true;
            if (j < n && (html[j] == QLatin1Char('"') || html[j] == QLatin1Char('\''))) {
                const QChar quote = html[j];
                // A quote that is never closed takes the rest of the text as the value; the qMin
                // below then keeps i from passing the end.
                qsizetype end = html.indexOf(quote, j + 1);
                if (end < 0)
                    end = n;
                attribute.value = html.mid(j + 1, end - j - 1).toString();
                i = qMin(end + 1, n);
            } else {
                // An unquoted value ends only at a space or ">", so a slash belongs to it: "<a
                // href=x/>" gives the value "x/" and a tag that is not self-closing.
                const qsizetype valueStart = j;
                while (j < n && !html[j].isSpace() && html[j] != QLatin1Char('>'))
                    ++j;
                attribute.value = html.mid(valueStart, j - valueStart).toString();
                i = j;
            }
        }
        // Attributes of an end tag are still parsed, so that a ">" inside a quoted value does not
        // end the tag early, but they are not kept.
        if (token.kind == Token::Kind::StartTag)
            token.attributes.append(std::move(attribute));
    }
    return n;
}

struct Declaration
{
    QString property; // lower case
    QString value;
};

// Keeps order and duplicates, so the callers decide which of two equal properties counts. Each
// part is split at its first colon, and later colons stay in the value; a part without a colon or
// without a name is left out.
QList<Declaration> parseStyle(const QString &style)
{
    QList<Declaration> declarations;
    for (const QString &part : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        Declaration declaration{part.left(colon).trimmed().toLower(), part.mid(colon + 1).trimmed()};
        if (!declaration.property.isEmpty())
            declarations.append(std::move(declaration));
    }
    return declarations;
}

QString joinStyle(const QList<Declaration> &declarations)
{
    QStringList parts;
    for (const Declaration &declaration : declarations)
        parts.append(declaration.property + QStringLiteral(": ") + declaration.value);
    return parts.join(QStringLiteral("; "));
}

// "rgb(300, -1, x)" -> "rgb(255, 0, 0)": each of the three components a
// whole number clamped to 0-255, a missing or unreadable one 0. Qt drops
// an rgb() colour with a component out of range altogether.
QString clampedRgb(const QString &value)
{
    // Any other notation, "rgba(" included, is handed back exactly as it came.
    const QString trimmed = value.trimmed();
    if (!trimmed.startsWith(QLatin1String("rgb("), Qt::CaseInsensitive))
        return value;
    const qsizetype close = trimmed.indexOf(QLatin1Char(')'));
    // Without a closing bracket everything after "rgb(" is read, so "rgb(1, 2" becomes "rgb(1, 2,
    // 0)".
    const QStringList parts = trimmed.mid(4, close < 0 ? -1 : close - 4).split(QLatin1Char(','));
    int components[3] = {0, 0, 0};
    for (int k = 0; k < 3 && k < parts.size(); ++k) {
        bool ok = false;
        // Fractions are cut, not rounded: 12.9 gives 12. The bounds are applied before the
        // conversion to int, which would be undefined for a number too large for it.
        const double number = QLocale::c().toDouble(parts[k].trimmed(), &ok);
        if (ok && std::isfinite(number))
            components[k] = int(qBound(0.0, std::trunc(number), 255.0));
    }
    return QStringLiteral("rgb(%1, %2, %3)").arg(components[0]).arg(components[1]).arg(components[2]);
}

// "&" is left alone on purpose: values still hold their entities as written, and escaping it would
// turn "&amp;" into "&amp;amp;". The quote must be escaped because a value that stood in single
// quotes is written back in double ones.
QString escapeAttribute(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

// An href that would run something rather than go somewhere.
bool isScriptUrl(const QString &value)
{
    // A copy for comparison only, without spaces and control characters and in lower case, so
    // "Java Script:x" is compared as "javascript:x". The attribute itself is not changed.
    QString compact;
    for (const QChar c : value) {
        if (!c.isSpace() && c.unicode() >= 0x20)
            compact.append(c.toLower());
    }
    // Entity-encoded colons ("javascript&#58;") are decoded by the parser.
    compact.replace(QStringLiteral("&#58;"), QStringLiteral(":"));
    compact.replace(QStringLiteral("&colon;"), QStringLiteral(":"));
    return compact.startsWith(QStringLiteral("javascript:")) ||
           compact.startsWith(QStringLiteral("vbscript:")) || compact.startsWith(QStringLiteral("data:"));
}

// Values come out in double quotes however they were written. hasValue tells a bare "disabled"
// from alt="", which keeps its empty quotes.
void appendStartTag(QString &out, const Token &token)
{
    out.append(QLatin1Char('<')).append(token.name);
    for (const Attribute &attribute : token.attributes) {
        out.append(QLatin1Char(' ')).append(attribute.name);
        if (attribute.hasValue)
            out.append(QStringLiteral("=\""))
                .append(escapeAttribute(attribute.value))
                .append(QLatin1Char('"'));
    }
    if (token.selfClosing)
        out.append(QStringLiteral(" /"));
    out.append(QLatin1Char('>'));
}

// Drops handler attributes and script hrefs; answers the style attribute's
// index, or -1.
qsizetype sanitizeAttributes(Token &token)
{
    qsizetype styleIndex = -1;
    for (qsizetype k = 0; k < token.attributes.size();) {
        const Attribute &attribute = token.attributes[k];
        const bool handler = attribute.name.startsWith(QStringLiteral("on"));
        const bool scriptLink =
            (attribute.name == QLatin1String("href") || attribute.name == QLatin1String("src")) &&
            isScriptUrl(attribute.value);
        // After a removal the next attribute sits at k, so k must not advance, and the reference
        // above is no longer valid. A style index already found stays right, since only later
        // entries are removed.
        if (handler || scriptLink) {
            token.attributes.removeAt(k);
            continue;
        }
        if (attribute.name == QLatin1String("style"))
            styleIndex = k;
        ++k;
    }
    return styleIndex;
}

// Space before the unit is accepted ("150 %"), but a bare number or a bare unit gives nothing.
std::optional<double> parseNumberWithUnit(QStringView value, QLatin1String unit)
{
    QStringView trimmed = value.trimmed();
    if (!trimmed.endsWith(unit, Qt::CaseInsensitive))
        return std::nullopt;
    trimmed.chop(unit.size());
    trimmed = trimmed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Plain decimals only: no exponent, no hex, no sign but a leading one.
    for (const QChar c : trimmed) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return std::nullopt;
    }
    bool ok = false;
    // The character test above still lets through text such as "1-2"; this conversion is what
    // refuses it.
    const double number = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// Walks the tokens once, writing the markup back with `rewriteStyle`
// applied to every start tag's style attribute. The function gets the
// declarations and the open elements' context and answers the
// declarations to keep.
template <typename StartTag, typename EndTag>
QString rewrite(QStringView html, StartTag startTag, EndTag endTag)
{
    QString out;
    out.reserve(html.size());
    const QList<Token> tokens = FacetHtmlReader::tokenize(html);
    // Used as a flag, 0 or 1: start tags inside a dropped element do not raise it, and the first
    // end tag with droppedName clears it.
    int droppedDepth = 0;
    QString droppedName;
    // Taken by value because the start-tag callback edits the token before it is written.
    for (Token token : tokens) {
        switch (token.kind) {
        case Token::Kind::Ignored:
            break;
        case Token::Kind::Text:
            if (droppedDepth == 0)
                out.append(token.text);
            break;
        case Token::Kind::StartTag:
            if (droppedDepth > 0)
                break;
            if (isDroppedElement(token.name)) {
                // A self-closing tag has no content to skip, and tokenize() does not skip any for
                // it either. The two conditions must agree, or the markup after the tag would be
                // lost.
                if (!token.selfClosing) {
                    droppedDepth = 1;
                    droppedName = token.name;
                }
                break;
            }
            startTag(token);
            appendStartTag(out, token);
            break;
        case Token::Kind::EndTag:
            if (droppedDepth > 0) {
                if (token.name == droppedName)
                    droppedDepth = 0;
                break;
            }
            // An end tag left over from a dropped element, with no start tag before it, must not
            // reach the output either.
            if (isDroppedElement(token.name))
                break;
            endTag(token.name);
            out.append(QStringLiteral("</")).append(token.name).append(QLatin1Char('>'));
            break;
        }
    }
    return out;
}

} // namespace

QList<FacetHtmlReader::Token> FacetHtmlReader::tokenize(QStringView html)
{
    // Text is collected across stray "<" characters, so "a < b" becomes the single token "a &lt;
    // b". It is flushed before every other token, which keeps the list in document order.
    QList<Token> tokens;
    const qsizetype n = html.size();
    qsizetype i = 0;
    QString text;
    auto flushText = [&] {
        if (!text.isEmpty()) {
            Token token;
            token.kind = Token::Kind::Text;
            token.text = std::move(text);
            tokens.append(std::move(token));
            // A moved-from string has no guaranteed content; clearing it makes the next run start
            // empty.
            text.clear();
        }
    };
    while (i < n) {
        const QChar c = html[i];
        if (c != QLatin1Char('<')) {
            const qsizetype next = html.indexOf(QLatin1Char('<'), i);
            const qsizetype end = next < 0 ? n : next;
            text.append(html.mid(i, end - i));
            i = end;
            continue;
        }
        // Must come before the "<!" case below, which would end the comment "<!-- a > b -->" at
        // its first ">". The search starts behind the opening dashes so that they cannot count as
        // the closing ones.
        if (html.mid(i).startsWith(QLatin1String("<!--"))) {
            flushText();
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            tokens.append(Token{Token::Kind::Ignored, {}, {}, false, {}});
            continue;
        }
        if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
            flushText();
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            i = end < 0 ? n : end + 1;
            tokens.append(Token{Token::Kind::Ignored, {}, {}, false, {}});
            continue;
        }
        const bool tagStart =
            i + 1 < n && (isTagNameStart(html[i + 1]) ||
                          (html[i + 1] == QLatin1Char('/') && i + 2 < n && isTagNameStart(html[i + 2])));
        if (!tagStart) {
            text.append(QStringLiteral("&lt;"));
            ++i;
            continue;
        }
        flushText();
        Token token;
        i = parseTag(html, i, token);
        // Worked out, like the copy of the name, before the token is moved into the list.
        const bool skipContent =
            token.kind == Token::Kind::StartTag && !token.selfClosing && isDroppedElement(token.name);
        const QString name = token.name;
        tokens.append(std::move(token));
        // Keeps a "<" in a script from being read as a tag. With no end tag, the rest of the text
        // is skipped.
        if (skipContent) {
            // Raw content up to the matching end tag, which stays a token.
            const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    flushText();
    return tokens;
}

std::optional<double> FacetHtmlReader::parsePixelSize(QStringView value)
{
    const auto number = parseNumberWithUnit(value, QLatin1String("px"));
    if (!number || *number < MinimumPixelSize || *number > MaximumPixelSize)
        return std::nullopt;
    return number;
}

// Sets no upper limit, because only the product matters: 2000% of a 16 px parent is 320 px, which
// is allowed. resolveFontSizes() checks the result.
std::optional<double> FacetHtmlReader::parsePercentage(QStringView value)
{
    const auto number = parseNumberWithUnit(value, QLatin1String("%"));
    if (!number || *number <= 0.0)
        return std::nullopt;
    return number;
}

int FacetHtmlReader::wholePixelSize(double pixels, double containerPixelSize)
{
    const int nearest = int(std::lround(pixels));
    // Written as a negation so that a container size that is not a number also ends here, as zero
    // and negative ones do.
    if (!(containerPixelSize > 0.0))
        return nearest;
    // The writer gives trunc(px / container x 100) percent; prefer the pixel
    // that gives back the percentage this size came from.
    const double percent = std::trunc(pixels / containerPixelSize * 100.0 + 1e-9);
    // In an 80 px container, 53% is 42.4 px. The nearest pixel, 42, would be written as 52%, while
    // 43 gives 53.75, cut to 53%, so 43 is chosen. The small addend keeps a quotient that lands a
    // hair below a whole number from losing a percent.
    auto percentOf = [&](int px) { return std::trunc(px / containerPixelSize * 100.0 + 1e-9); };
    if (percentOf(nearest) == percent)
        return nearest;
    const int up = int(std::ceil(pixels - 1e-9));
    if (percentOf(up) == percent)
        return up;
    // In small containers one pixel is worth several percent and often neither candidate fits:
    // 110% of 16 is 17.6 px, and 18 px reads as 112%. The nearest pixel stands then.
    return nearest;
}

QString FacetHtmlReader::resolveFontSizes(QStringView html, double containerPixelSize)
{
    // The size is kept unrounded, so rounding does not add up through nested elements: 110% of
    // 110% of 16 is 19.36, shown as 19, whereas going on from a rounded 18 would give 19.8 and
    // show 20.
    struct Open
    {
        QString name;
        double pixels;
    };
    QList<Open> open;
    const double container = containerPixelSize > 0.0 ? containerPixelSize : 16.0;
    auto parentPixels = [&] { return open.isEmpty() ? container : open.constLast().pixels; };

    auto startTag = [&](Token &token) {
        // Starts from the parent's size, so an element with no usable font size still passes the
        // right one on to its children.
        double pixels = parentPixels();
        const qsizetype styleIndex = sanitizeAttributes(token);
        if (styleIndex >= 0) {
            QList<Declaration> declarations = parseStyle(token.attributes[styleIndex].value);
            for (qsizetype k = 0; k < declarations.size();) {
                if (declarations[k].property == QLatin1String("color"))
                    declarations[k].value = clampedRgb(declarations[k].value);
                if (declarations[k].property != QLatin1String("font-size")) {
                    ++k;
                    continue;
                }
                std::optional<double> size = parsePixelSize(declarations[k].value);
                if (!size) {
                    if (const auto percent = parsePercentage(declarations[k].value))
                        size = parentPixels() * *percent / 100.0;
                }
                // Checks the range again for percentages, whose product can leave it: 50% of a 1.5
                // px parent is 0.75 px and is dropped.
                if (!size || *size < MinimumPixelSize || *size > MaximumPixelSize) {
                    declarations.removeAt(k);
                    continue;
                }
                pixels = *size;
                // The markup gets the rounded size, measured against the container and not the
                // parent, while pixels keeps the exact one for the children.
                declarations[k].value =
                    QString::number(wholePixelSize(pixels, container)) + QStringLiteral("px");
                ++k;
            }
            if (declarations.isEmpty())
                token.attributes.removeAt(styleIndex);
            else
                token.attributes[styleIndex].value = joinStyle(declarations);
        }
        if (!token.selfClosing && !isVoidElement(token.name))
            open.append(Open{token.name, pixels});
    };
    auto endTag = [&](const QString &name) {
        // Searches from the innermost element outwards and also closes everything opened inside
        // the match: in "<div><span></div>" both go. An end tag without a match leaves the list as
        // it is.
        for (qsizetype k = open.size() - 1; k >= 0; --k) {
            if (open[k].name == name) {
                open.resize(k);
                return;
            }
        }
    };
    return rewrite(html, startTag, endTag);
}

QString FacetHtmlReader::cleanPastedHtml(QStringView html)
{
    auto startTag = [](Token &token) {
        const qsizetype styleIndex = sanitizeAttributes(token);
        if (styleIndex < 0)
            return;
        // Holds one declaration at most; a later colour replaces an earlier one, so "color: red;
        // color: blue" keeps blue.
        QList<Declaration> colour;
        for (const Declaration &declaration : parseStyle(token.attributes[styleIndex].value)) {
            if (declaration.property == QLatin1String("color"))
                colour = {Declaration{declaration.property, clampedRgb(declaration.value)}};
        }
        if (colour.isEmpty())
            token.attributes.removeAt(styleIndex);
        else
            token.attributes[styleIndex].value = joinStyle(colour);
    };
    return rewrite(html, startTag, [](const QString &) {});
}

} // namespace lk
