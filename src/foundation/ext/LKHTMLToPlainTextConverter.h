#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lk {

// The character data of a well-formed XHTML document, read with an XML
// stream reader: all text in document order, with a line break at the start
// of every "br" and "p" element (any capitalisation). A cheap stand-in for
// the rich-text reader where the input is known to be XML.
class LKHTMLToPlainTextConverter
{
public:
    explicit LKHTMLToPlainTextConverter(QByteArray htmlData);

    // The plain text, parsed once and then kept. A document that does not
    // parse answers no text, and the next request parses again.
    std::optional<QString> plainText();

    const QByteArray &htmlData() const { return m_htmlData; }

private:
    QByteArray m_htmlData;
    std::optional<QString> m_plainText;
};

} // namespace lk
