#include "ui/kit/slides/SlideTextDocument.h"

#include "ui/kit/FacetHtmlReader.h"
#include "ui/kit/slides/SlidePageStyle.h"

#include <QFontDatabase>
#include <QHash>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextOption>

#include <cmath>
#include <mutex>

namespace lk {

SlideTextDocument::SlideTextDocument()
{
    setDocumentMargin(0);
    setUndoRedoEnabled(false);
}

namespace {

QString lookUpFamily(const QString &family)
{
    const QStringList families = QFontDatabase::families();
    for (QString name : family.split(QLatin1Char(','))) {
        name = name.trimmed();
        if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\''))))
            name = name.mid(1, name.size() - 2).trimmed();
        if (name.isEmpty())
            continue;
        for (const QString &known : families) {
            if (known.compare(name, Qt::CaseInsensitive) == 0)
                return known;
        }
    }
    return SlidePageStyle::defaultFontFamily();
}

} // namespace

QString SlideTextDocument::installedFamily(const QString &family)
{
    // Listing the installed families costs more than laying out a facet;
    // the answers are kept for the run (fonts are not installed while the
    // program runs).
    static std::mutex mutex;
    static QHash<QString, QString> known;
    std::lock_guard lock(mutex);
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    const QString installed = lookUpFamily(family);
    if (known.size() < 256)
        known.insert(family, installed);
    return installed;
}

QString SlideTextDocument::withoutImages(QStringView html)
{
    using Token = FacetHtmlReader::Token;
    QString out;
    out.reserve(html.size());
    for (const Token &token : FacetHtmlReader::tokenize(html)) {
        switch (token.kind) {
        case Token::Kind::Text:
            out += token.text;
            break;
        case Token::Kind::StartTag:
            if (token.name == QLatin1String("img") || token.name == QLatin1String("image"))
                break;
            out += QLatin1Char('<') + token.name;
            for (const FacetHtmlReader::Attribute &attribute : token.attributes) {
                out += QLatin1Char(' ') + attribute.name;
                if (attribute.hasValue) {
                    QString value = attribute.value;
                    value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
                    out += QLatin1String("=\"") + value + QLatin1Char('"');
                }
            }
            out += token.selfClosing ? QLatin1String("/>") : QLatin1String(">");
            break;
        case Token::Kind::EndTag:
            if (token.name == QLatin1String("img") || token.name == QLatin1String("image"))
                break;
            out += QLatin1String("</") + token.name + QLatin1Char('>');
            break;
        case Token::Kind::Ignored:
            break;
        }
    }
    return out;
}

void SlideTextDocument::setFacetText(const QString &html, double fontSize, const QString &family,
                                     Qt::Alignment alignment)
{
    if (html == m_html && fontSize == m_fontSize && family == m_family && alignment == m_alignment)
        return;
    m_html = html;
    m_fontSize = fontSize;
    m_family = family;
    m_alignment = alignment;
    m_drawsTheSameWhenWider = -1;
    QFont font(installedFamily(family));
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A new default font or text option lays the whole document out again
    // at once: set them only when they change, and then on an empty
    // document, so that the only layout is the one of the new text.
    const QTextOption current = defaultTextOption();
    const bool optionChanged = current.alignment() != option.alignment() ||
                               current.wrapMode() != option.wrapMode() || current.flags() != option.flags() ||
                               current.textDirection() != option.textDirection();
    const bool fontChanged = defaultFont() != font;
    if (fontChanged || optionChanged) {
        clear();
        if (fontChanged)
            setDefaultFont(font);
        if (optionChanged)
            setDefaultTextOption(option);
    }
    if (isPlainText(html)) {
        // The HTML reader would make exactly this of it, at many times the
        // cost: for a short facet, parsing is most of its layout.
        // HTML drops the leading run and keeps one space of the trailing one.
        QString text = html.simplified();
        if (!text.isEmpty() && html.back().isSpace())
            text += QLatin1Char(' ');
        setPlainText(text);
        return;
    }
    setHtml(withoutImages(FacetHtmlReader::resolveFontSizes(html, fontSize)));
}

bool SlideTextDocument::isPlainText(QStringView html)
{
    for (const QChar c : html) {
        if (c == QLatin1Char('<') || c == QLatin1Char('&'))
            return false;
        // HTML makes one space of a run of these five only; simplified()
        // would also fold a no-break space and its kin.
        if (c.isSpace() && c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r') && c != QLatin1Char('\f'))
            return false;
    }
    return true;
}

void SlideTextDocument::layOutAtWidth(double width)
{
    if (textWidth() != width)
        setTextWidth(width);
}

bool SlideTextDocument::drawsTheSameWhenWider() const
{
    if (m_drawsTheSameWhenWider >= 0)
        return m_drawsTheSameWhenWider == 1;
    const auto check = [this] {
        const QTextFrame *root = rootFrame();
        const QTextFrameFormat frame = root->frameFormat();
        if (!root->childFrames().isEmpty() || frame.background().style() != Qt::NoBrush || frame.border() > 0)
            return false;
        const Qt::Alignment fallback = defaultTextOption().alignment();
        for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            if (format.background().style() != Qt::NoBrush ||
                format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) ||
                block.textDirection() != Qt::LeftToRight)
                return false;
            const Qt::Alignment alignment =
                (format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : fallback) &
                Qt::AlignHorizontal_Mask;
            if (alignment != Qt::AlignLeft && alignment != Qt::AlignLeading &&
                alignment != (Qt::AlignLeft | Qt::AlignAbsolute) && alignment != Qt::Alignment())
                return false;
        }
        return true;
    };
    m_drawsTheSameWhenWider = check() ? 1 : 0;
    return m_drawsTheSameWhenWider == 1;
}

} // namespace lk
