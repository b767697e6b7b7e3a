/*
 * Turns a text document into a compact HTML fragment and loads such a fragment back. Writing goes
 * block by block: consecutive blocks of one list are wrapped together, and a block's text is
 * walked fragment by fragment, with a stack of open tags carried from one fragment to the next.
 * Escaping and white space are settled per character, with the whole block's text at hand to look
 * at the neighbours. Loading resolves the font sizes first, lets QTextDocument parse the result,
 * then trims one trailing line break per block.
 */
#include "editor/FacetHtmlWriter.h"

#include "ui/kit/FacetHtmlReader.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cmath>

namespace lk {

namespace {

constexpr QChar LineSeparator(0x2028);
constexpr QChar NoBreakSpace(0x00A0);
// Stands in the text for an embedded object such as an image; inlineMarkup() skips it.
constexpr QChar ObjectReplacement(0xFFFC);

// The inline tags of one fragment, outermost first.
QStringList inlineTags(const QTextCharFormat &format, double containerPixelSize, const QColor &linkColor)
{
    // The order of the tags must stay fixed: inlineMarkup() compares this list with the open tags
    // from the outside in, and keeps only a common beginning open.
    QStringList tags;
    const bool anchor = format.isAnchor() && !format.anchorHref().isEmpty();
    if (anchor) {
        QString href = format.anchorHref().toHtmlEscaped();
        tags.append(QStringLiteral("<a href=\"") + href + QStringLiteral("\">"));
    }
    if (format.fontWeight() > QFont::Medium)
        tags.append(QStringLiteral("<b>"));
    if (format.fontItalic())
        tags.append(QStringLiteral("<i>"));
    if (format.fontUnderline() && !anchor)
        tags.append(QStringLiteral("<u>"));
    QStringList style;
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush) {
        const QColor color = format.foreground().color().toRgb();
        if (color.isValid() && !(anchor && color == linkColor))
            style.append(QStringLiteral("color: ") +
                         FacetHtmlWriter::cssColor(color.red(), color.green(), color.blue()));
    }
    // Only a size set in pixels is written, and only against a positive container size, which also
    // rules out a division by zero.
    if (format.hasProperty(QTextFormat::FontPixelSize) && containerPixelSize > 0.0) {
        const int pixels = format.intProperty(QTextFormat::FontPixelSize);
        // The small addend keeps a quotient that lands just under a whole number from losing 1 in
        // the truncation: 29 px in a 100 px container computes as 28.999999999999996 and must give
        // 29%.
        const auto percent = qint64(std::trunc(pixels / containerPixelSize * 100.0 + 1e-9));
        style.append(QStringLiteral("font-size: ") + QString::number(percent) + QLatin1Char('%'));
    }
    if (!style.isEmpty())
        tags.append(QStringLiteral("<span style=\"") + style.join(QStringLiteral("; ")) +
                    QStringLiteral("\">"));
    return tags;
}

QString closingTag(const QString &openTag)
{
    // The tag's name is the run of letters after the "<", so "<span style=...>" gives "</span>"
    // and the attributes are dropped.
    qsizetype end = 1;
    while (end < openTag.size() && openTag[end].isLetter())
        ++end;
    return QStringLiteral("</") + openTag.mid(1, end - 1) + QLatin1Char('>');
}

// The block's text and formats as inline markup; empty when nothing of it
// is written.
QString inlineMarkup(const QTextBlock &block, double containerPixelSize, const QColor &linkColor)
{
    QString out;
    QStringList open;
    const QString blockText = block.text();
    qsizetype position = 0; // in blockText
    bool wroteSomething = false;
    auto closeTo = [&](qsizetype keep) {
        while (open.size() > keep)
            out.append(closingTag(open.takeLast()));
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QString text = fragment.text();
        const QStringList tags = inlineTags(fragment.charFormat(), containerPixelSize, linkColor);
        // Tags shared with the previous fragment stay open. With <b><i> open and a fragment that
        // wants only <b>, common is 1: </i> is written and <b> runs on.
        qsizetype common = 0;
        while (common < open.size() && common < tags.size() && open[common] == tags[common])
            ++common;
        // Tags are opened at the first character that is really written, so a fragment holding
        // only an image leaves no empty pair of tags behind.
        bool tagsOpened = false;
        // position also advances over skipped characters, so that it keeps pointing at c in
        // blockText; the look at the neighbours below depends on it.
        for (qsizetype k = 0; k < text.size(); ++k, ++position) {
            const QChar c = text[k];
            if (c == ObjectReplacement)
                continue;
            if (!tagsOpened) {
                closeTo(common);
                for (qsizetype t = common; t < tags.size(); ++t) {
                    out.append(tags[t]);
                    open.append(tags[t]);
                }
                tagsOpened = true;
            }
            wroteSomething = true;
            if (c == LineSeparator) {
                out.append(QStringLiteral("<br>"));
            } else if (c == QLatin1Char('&')) {
                out.append(QStringLiteral("&amp;"));
            } else if (c == QLatin1Char('<')) {
                out.append(QStringLiteral("&lt;"));
            } else if (c == QLatin1Char('>')) {
                out.append(QStringLiteral("&gt;"));
            } else if (c == NoBreakSpace) {
                out.append(QStringLiteral("&nbsp;"));
            } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
                // HTML folds a run of white space into one space and drops
                // it at a line's ends; such a space is written unbreakable.
                const QChar before = position > 0 ? blockText[position - 1] : LineSeparator;
                // Beyond the block's ends a line separator is assumed, so leading and trailing
                // spaces count as swallowed. In "a  b" the first space stays plain and the second,
                // which follows a space, becomes &nbsp;.
                const QChar after = position + 1 < blockText.size() ? blockText[position + 1] : LineSeparator;
                const bool swallowed = before == QLatin1Char(' ') || before == NoBreakSpace ||
                                       before == QLatin1Char('\t') || before == LineSeparator ||
                                       after == LineSeparator;
                out.append(swallowed ? QStringLiteral("&nbsp;") : QStringLiteral(" "));
            } else {
                out.append(c);
            }
        }
    }
    closeTo(0);
    // A line break at the very end shows no line of its own in HTML.
    if (blockText.endsWith(LineSeparator))
        out.append(QStringLiteral("<br>"));
    return wroteSomething ? out : QString();
}

bool isOrdered(const QTextList *list)
{
    switch (list->format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

} // namespace

QString FacetHtmlWriter::cssColor(int red, int green, int blue)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
}

QString FacetHtmlWriter::write(const QTextDocument &document, double containerPixelSize)
{
    const QColor linkColor = QGuiApplication::palette().link().color().toRgb();
    QString out;
    bool first = true;
    QTextBlock block = document.begin();
    // A document of one empty block is written as an empty string, not as <div><br></div>.
    const bool single = document.blockCount() == 1;
    while (block.isValid()) {
        if (QTextList *list = block.textList()) {
            const QString tag = isOrdered(list) ? QStringLiteral("ol") : QStringLiteral("ul");
            out.append(QLatin1Char('<') + tag + QLatin1Char('>'));
            // Comparing the list objects keeps two adjacent lists apart even when their style is
            // the same. The inner loop has already moved block past the list, so the outer loop
            // must continue without another next().
            while (block.isValid() && block.textList() == list) {
                const QString markup = inlineMarkup(block, containerPixelSize, linkColor);
                out.append(QStringLiteral("<li>") + (markup.isEmpty() ? QStringLiteral("<br>") : markup) +
                           QStringLiteral("</li>"));
                block = block.next();
            }
            out.append(QStringLiteral("</") + tag + QLatin1Char('>'));
            first = false;
            continue;
        }
        const QString markup = inlineMarkup(block, containerPixelSize, linkColor);
        // Only the first block can go bare. An empty one followed by "b" gives
        // <div><br></div><div>b</div>, which keeps the empty line from vanishing.
        if (first && (!markup.isEmpty() || single))
            out.append(markup);
        else
            out.append(QStringLiteral("<div>") + (markup.isEmpty() ? QStringLiteral("<br>") : markup) +
                       QStringLiteral("</div>"));
        first = false;
        block = block.next();
    }
    return out;
}

void FacetHtmlWriter::load(QTextDocument &document, const QString &html, double containerPixelSize)
{
    document.setHtml(FacetHtmlReader::resolveFontSizes(html, containerPixelSize));
    // "<div><br></div>" and "a<br></div>": the last line break of a block
    // only holds the line open in HTML; QTextDocument would show a second,
    // empty line.
    QTextCursor cursor(&document);
    // Removing one character inside a block leaves the block itself in place, so the walk can go
    // on. Only one break is taken: a block loaded from "a<br><br>" keeps the other, which matches
    // the extra <br> that inlineMarkup() adds.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.endsWith(LineSeparator)) {
            cursor.setPosition(block.position() + int(text.size()) - 1);
            cursor.deleteChar();
        }
    }
}

} // namespace lk
