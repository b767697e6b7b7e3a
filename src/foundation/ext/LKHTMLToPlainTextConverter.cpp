/*
 * Turns XHTML bytes into text by walking the parser's tokens once: character data is copied, "br"
 * and "p" start tags add a line break, and other tokens add nothing. Only a parse that ends
 * without an error is cached.
 */
#include "foundation/ext/LKHTMLToPlainTextConverter.h"

#include <QXmlStreamReader>

namespace lk {

LKHTMLToPlainTextConverter::LKHTMLToPlainTextConverter(QByteArray htmlData) : m_htmlData(std::move(htmlData))
{
}

std::optional<QString> LKHTMLToPlainTextConverter::plainText()
{
    if (m_plainText)
        return m_plainText;

    // The reader resolves only the predefined and internally declared
    // entities, never external ones, and bounds entity expansion.
    QXmlStreamReader reader(m_htmlData);
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (reader.name().compare(QLatin1String("br"), Qt::CaseInsensitive) == 0 ||
                reader.name().compare(QLatin1String("p"), Qt::CaseInsensitive) == 0)
                text.append(QLatin1Char('\n'));
            break;
        case QXmlStreamReader::Characters:
            text.append(reader.text());
            break;
        default:
            break;
        }
    }
    // Malformed markup also ends the loop, because atEnd() turns true on an error. The text
    // gathered up to then is dropped, not returned in part.
    if (reader.hasError())
        return std::nullopt;
    m_plainText = text;
    return m_plainText;
}

} // namespace lk
