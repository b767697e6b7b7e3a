/*
 * Decodes the escaped text of a card-set service and encodes text for its URLs. The decoder copies
 * ordinary characters and hands what stands between & and ; to decodeReference; one refusal makes
 * the whole result nullopt, so no half-decoded text comes out.
 */
#include "cardstore/service/ServerStringExtensions.h"

#include <QUrl>

namespace lk::cardstore {

namespace {

bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<char32_t> decodeReference(QStringView body)
{
    if (body == u"amp")
        return U'&';
    if (body == u"lt")
        return U'<';
    if (body == u"gt")
        return U'>';
    if (body == u"quot")
        return U'"';
    if (body == u"apos")
        return U'\'';
    if (body.size() < 2 || body[0] != u'#')
        return std::nullopt;
    QStringView digits = body.mid(1);
    int base = 10;
    if (digits[0] == u'x') {
        base = 16;
        digits = digits.mid(1);
    }
    // Eight digits fit a 32-bit uint in both bases (99999999 or FFFFFFFF). "#x" alone leaves no
    // digits and is refused.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    for (const QChar c : digits) {
        // The ASCII test must come first: isDigit() also accepts the digits of other scripts, and
        // isxdigit() is undefined beyond the unsigned char range.
        if (c.unicode() > 127 || (base == 10 ? !c.isDigit() : !isxdigit(c.unicode())))
            return std::nullopt;
    }
    bool ok = false;
    const uint code = digits.toUInt(&ok, base);
    if (!ok || !isXmlCharacter(code))
        return std::nullopt;
    return char32_t(code);
}

} // namespace

std::optional<QString> stringByConvertingEscapedServerStringToPlainText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'<')
            return std::nullopt;
        if (c != u'&') {
            result += c;
            ++i;
            continue;
        }
        const qsizetype end = text.indexOf(u';', i + 1);
        if (end < 0 || end - i > 12)
            return std::nullopt;
        const auto code = decodeReference(QStringView(text).mid(i + 1, end - i - 1));
        if (!code)
            return std::nullopt;
        const char32_t value = *code;
        result += QString::fromUcs4(&value, 1);
        // Decoded text is not scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
        i = end + 1;
    }
    return result;
}

QString escapedUrlComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace lk::cardstore
