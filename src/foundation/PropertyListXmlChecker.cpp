/*
 * Walks the XML token by token with a stack of open containers and stops at the first thing a
 * property list may not hold. Each start element is judged against the innermost frame, which
 * remembers whether a dictionary key awaits its value. Text elements and booleans are read through
 * to their end tag at once, so only plist, array and dict reach the stack. No values are kept; the
 * result is a verdict and a message.
 */
#include "foundation/PropertyListXmlChecker.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <vector>

namespace lk {

namespace {

enum class Container
{
    Plist,
    Array,
    Dict
};

struct Frame
{
    Container kind;
    int values = 0;
    bool keyPending = false; // a dict has read a key and waits for its value
};

bool isScalarTextElement(QStringView name)
{
    return name == u"string" || name == u"integer" || name == u"real" || name == u"date" || name == u"data";
}

bool isValueElement(QStringView name)
{
    return isScalarTextElement(name) || name == u"true" || name == u"false" || name == u"array" ||
           name == u"dict";
}

// Names without a syntax of their own fall through to the last return: string, and also key, whose
// text check() sends here too.
bool checkScalarText(QStringView name, const QString &text)
{
    if (name == u"integer")
        return PropertyListXmlChecker::isValidInteger(text);
    if (name == u"real")
        return PropertyListXmlChecker::isValidReal(text);
    if (name == u"date")
        return PropertyListXmlChecker::isValidDate(text);
    if (name == u"data")
        return PropertyListXmlChecker::isValidBase64(text);
    return true; // string
}

} // namespace

// Syntax first, then range: the value must fit a signed 64-bit integer, so 9223372036854775807
// passes and 9223372036854775808 fails in toLongLong.
bool PropertyListXmlChecker::isValidInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    trimmed.toLongLong(&ok);
    return ok;
}

// Syntax only, nothing is converted, so 1e999 passes. Digits may be missing on one side of the
// point but not on both: "5." and ".5" match, "." does not. Lower-casing lets NaN and INF match
// the list.
bool PropertyListXmlChecker::isValidReal(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed().toLower();
    static const QStringList specials = {
        QStringLiteral("nan"),      QStringLiteral("+nan"),      QStringLiteral("-nan"),
        QStringLiteral("inf"),      QStringLiteral("+inf"),      QStringLiteral("-inf"),
        QStringLiteral("infinity"), QStringLiteral("+infinity"), QStringLiteral("-infinity")};
    return specials.contains(trimmed) || pattern.match(trimmed).hasMatch();
}

// Tests digits, separators and the closing Z, not whether the month or hour exists.
bool PropertyListXmlChecker::isValidDate(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool PropertyListXmlChecker::isValidBase64(const QString &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        // Tested before the cast below, which keeps only the low byte: U+0141 would otherwise turn
        // into 0x41, the letter A.
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '+' || u == '/' || u == '=';
        if (!ok)
            return false;
        compact.append(char(u));
    }
    return QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors).decodingStatus ==
           QByteArray::Base64DecodingStatus::Ok;
}

bool PropertyListXmlChecker::check(const QByteArray &xml, QString *message) const
{
    QXmlStreamReader reader(xml);
    std::vector<Frame> stack;
    bool sawRoot = false;
    QString failure;

    // Returns false so that a caller can record and leave in one statement. The reason goes in by
    // the last arg call, so a percent sign copied from the document is not taken for a
    // placeholder.
    auto fail = [&](const QString &why) {
        failure = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(why);
        return false;
    };

    auto run = [&]() -> bool {
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::Invalid)
                break;
            if (token == QXmlStreamReader::StartDocument) {
                // libplist reads the bytes as UTF-8 whatever the
                // declaration says, so another encoding would give wrong text.
                const QStringView encoding = reader.documentEncoding();
                if (!encoding.isEmpty() && encoding.compare(u"UTF-8", Qt::CaseInsensitive) != 0)
                    return fail(QStringLiteral("encoding %1 is not supported; property lists are UTF-8")
                                    .arg(encoding));
                continue;
            }
            if (token == QXmlStreamReader::Characters) {
                // Text inside scalars and keys is consumed by readElementText below; what arrives
                // here stands between elements, where only whitespace is allowed.
                if (!reader.isWhitespace())
                    return fail(QStringLiteral("unexpected text"));
                continue;
            }
            if (token == QXmlStreamReader::EndElement) {
                const QStringView name = reader.name();
                // The stack cannot be empty here: the reader rejects unbalanced tags, and each end
                // tag that gets this far belongs to a pushed frame.
                if (name == u"dict" && stack.back().keyPending)
                    return fail(QStringLiteral("dictionary key without a value"));
                if (name == u"plist" && stack.back().values != 1)
                    return fail(QStringLiteral("a property list holds exactly one value"));
                stack.pop_back();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;

            const QStringView name = reader.name();
            if (stack.empty()) {
                if (sawRoot || name != u"plist")
                    return fail(QStringLiteral("the root element must be <plist>"));
                sawRoot = true;
                stack.push_back({Container::Plist});
                continue;
            }
            Frame &parent = stack.back();
            const bool isKey = name == u"key";
            if (parent.kind == Container::Dict) {
                // One comparison covers both mistakes: a key while one is pending, or a value
                // while none is.
                if (isKey == parent.keyPending)
                    return fail(isKey ? QStringLiteral("two keys in a row")
                                      : QStringLiteral("dictionary value without a key"));
            } else if (isKey) {
                return fail(QStringLiteral("<key> outside a dictionary"));
            } else if (parent.kind == Container::Plist && parent.values > 0) {
                return fail(QStringLiteral("a property list holds exactly one value"));
            }
            if (!isKey && !isValueElement(name))
                return fail(QStringLiteral("unknown element <%1>").arg(name));

            if (parent.kind == Container::Dict)
                parent.keyPending = isKey;
            if (!isKey)
                ++parent.values;

            if (name == u"array" || name == u"dict") {
                // The plist frame is on the stack too, so m_maxDepth counts arrays and dicts
                // alone: with a limit of 1, the outer array sees size 1 and passes, one inside it
                // sees 2 and fails.
                if (int(stack.size()) > m_maxDepth)
                    return fail(QStringLiteral("nested too deeply"));
                stack.push_back({name == u"array" ? Container::Array : Container::Dict});
            } else if (name == u"true" || name == u"false") {
                // Takes the end tag as well, so that the loop does not see it; even a comment
                // inside the element fails.
                if (reader.readNext() != QXmlStreamReader::EndElement)
                    return fail(QStringLiteral("<%1/> must be empty").arg(name));
            } else {
                const QString elementName = name.toString();
                const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                if (reader.hasError())
                    break;
                if (!checkScalarText(elementName, text))
                    return fail(QStringLiteral("invalid <%1> value \"%2\"").arg(elementName, text.left(40)));
            }
        }
        // Also covers a document that ends too early and a child element inside a scalar.
        if (reader.hasError())
            return fail(reader.errorString());
        if (!sawRoot)
            return fail(QStringLiteral("no <plist> element"));
        return true;
    };

    const bool ok = run();
    if (!ok && message)
        *message = failure;
    return ok;
}

} // namespace lk
