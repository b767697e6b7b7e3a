/*
 * Turns the bytes of an XML property list into nested QVariant values. Carriage returns in strings
 * and keys are first made into references, then Parser pulls tokens from the XML reader. A
 * container's start tag pushes a Frame; its end tag pops it and hands the finished list or map to
 * the frame below, while scalars are added straight to the open frame. The closing plist tag moves
 * the root into m_result, which is given out only if the rest of the document also reads without
 * error.
 */
#include "foundation/PropertyListXmlReader.h"

#include "foundation/PropertyListDates.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

namespace lk {

namespace {

enum class Container
{
    Plist,
    Array,
    Dict
};

// Another source file in namespace lk defines a Frame with different members; the unnamed
// namespace keeps the two apart, so this one must not move out of it.
struct Frame
{
    Container kind;
    int values = 0;
    bool keyPending = false; // a dict has read a key and waits for its value
    // The last key read. It stays here while a nested container is open above this frame and is
    // used when that one closes.
    QString key;
    QVariantList list;
    QVariantMap map;
    QVariant root;

    // Inserting under a key already in the map replaces its value. The root is assigned once,
    // since a second value is refused at its start tag.
    void add(QVariant value)
    {
        if (kind == Container::Array)
            list.append(std::move(value));
        else if (kind == Container::Dict)
            map.insert(key, std::move(value));
        else
            root = std::move(value);
    }

    QVariant take()
    {
        return kind == Container::Array ? QVariant(std::move(list)) : QVariant(std::move(map));
    }
};

bool isValueElement(QStringView name)
{
    return name == u"string" || name == u"integer" || name == u"real" || name == u"date" || name == u"data" ||
           name == u"true" || name == u"false" || name == u"array" || name == u"dict";
}

// An invalid QVariant stands for bad text, including digits that overflow qint64, such as
// 9223372036854775808.
QVariant readInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return {};
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? QVariant(value) : QVariant();
}

QVariant readReal(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    QString trimmed = text.trimmed().toLower();
    // The sign is split off only to match the named values: "-inf" gives negative and "inf". NaN
    // comes back the same with either sign.
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    const QString unsignedText = trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'))
                                     ? trimmed.mid(1)
                                     : trimmed;
    if (unsignedText == u"nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (unsignedText == u"inf" || unsignedText == u"infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Past this test the text is plain ASCII and a whole decimal number, so Latin-1 loses nothing
    // and strtod needs no end pointer to detect leftovers.
    if (!pattern.match(trimmed).hasMatch())
        return {};
    // strtod rather than QString::toDouble: an exponent beyond the range
    // is infinity (or zero), as peers read it, not a failure. Always in
    // the C locale, whatever the application's.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray latin = trimmed.toLatin1();
    return strtod_l(latin.constData(), nullptr, cLocale);
}

QVariant readData(const QString &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '+' || u == '/' || u == '=';
        if (!ok)
            return {};
        compact.append(char(u));
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return {};
    return QVariant(std::move(decoded.decoded));
}

// The value of a text element; invalid and *why set when the text is not one.
QVariant readScalar(QStringView name, const QString &text, QString *why)
{
    QVariant value;
    if (name == u"string") {
        value = text;
    } else if (name == u"integer") {
        value = readInteger(text);
    } else if (name == u"real") {
        value = readReal(text);
    } else if (name == u"data") {
        value = readData(text);
    } else {
        // Only date is left: the caller has already dealt with containers, booleans and keys. The
        // date helpers receive why themselves, so the general message below is skipped.
        qint64 ms = 0;
        if (!plist_dates::parseIsoText(text, &ms, why))
            return {};
        return plist_dates::dateOf(ms, why);
    }
    if (!value.isValid())
        *why = QStringLiteral("invalid <%1> value \"%2\"").arg(name, text.left(40));
    return value;
}

// The tag begins with its angle bracket, which is skipped. The character after the name decides: a
// tag called strings has an s there and is no match for string, and an end tag fails earlier on
// its slash. The size test keeps that index inside the tag: a bare string tag has 8 bytes, more
// than 6 + 1.
bool isTagNamed(QByteArrayView tag, QByteArrayView name)
{
    if (tag.size() <= name.size() + 1 || !tag.sliced(1).startsWith(name))
        return false;
    const char next = tag.at(name.size() + 1);
    return next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

// XML readers turn every carriage return in text into a line feed (the
// standard's end-of-line handling), but a property-list string keeps its
// carriage returns: writers put them in raw and peers read them back as
// they were. So a carriage return in the text of <string> or <key> becomes
// a character reference, which that handling leaves alone.
QByteArray keepCarriageReturns(const QByteArray &xml)
{
    if (!xml.contains('\r'))
        return xml;
    QByteArray out;
    out.reserve(xml.size() + 64);
    bool inText = false;
    qsizetype i = 0;
    const qsizetype n = xml.size();
    // A missing terminator gives -1 and copies everything left unchanged, so the XML reader meets
    // the broken markup itself and reports it.
    auto copyThrough = [&](qsizetype end, qsizetype endLength) {
        const qsizetype stop = end < 0 ? n : end + endLength;
        out.append(xml.constData() + i, stop - i);
        i = stop;
    };
    while (i < n) {
        const char c = xml.at(i);
        if (c != '<') {
            if (c == '\r' && inText)
                out.append("&#13;");
            else
                out.append(c);
            ++i;
            continue;
        }
        const QByteArrayView rest = QByteArrayView(xml).sliced(i);
        // Comments are passed over whole, so a string tag written inside one does not switch
        // inText.
        if (rest.startsWith("<!--")) {
            copyThrough(xml.indexOf("-->", i), 3);
        } else if (rest.startsWith("<![CDATA[")) {
            // Copied as it stands: a character reference is not expanded inside CDATA and would
            // come out as literal text. inText keeps its value for the text that follows.
            copyThrough(xml.indexOf("]]>", i), 3);
        } else if (rest.startsWith("<?")) {
            copyThrough(xml.indexOf("?>", i), 2);
        } else {
            const qsizetype end = xml.indexOf('>', i);
            const QByteArrayView tag = rest.first(end < 0 ? rest.size() : end - i + 1);
            // An end tag also lands here and switches inText off, because its slash keeps
            // isTagNamed from matching. A self-closing tag has no text to protect.
            inText = (isTagNamed(tag, "string") || isTagNamed(tag, "key")) && !tag.endsWith("/>");
            copyThrough(end, 1);
        }
    }
    return out;
}

// One reading of a document: a stack of open containers, each value added
// to the container it closes into.
class Parser
{
public:
    Parser(const QByteArray &xml, int maxDepth) : m_reader(keepCarriageReturns(xml)), m_maxDepth(maxDepth) {}

    // The value, or invalid with *message set.
    QVariant read(QString *message)
    {
        if (!run()) {
            if (message)
                *message = m_failure;
            return {};
        }
        return m_result;
    }

private:
    // What the loop does after a token: go on, stop reading (the reader's
    // own error then decides), or fail (already recorded).
    enum class Step
    {
        Next,
        Stop,
        Fail
    };

    Step fail(const QString &why)
    {
        m_failure = QStringLiteral("line %1: %2").arg(m_reader.lineNumber()).arg(why);
        return Step::Fail;
    }

    bool run()
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::Invalid)
                break;
            Step step = Step::Next;
            if (token == QXmlStreamReader::StartDocument)
                step = startDocument();
            else if (token == QXmlStreamReader::Characters)
                step = m_reader.isWhitespace() ? Step::Next : fail(QStringLiteral("unexpected text"));
            else if (token == QXmlStreamReader::EndElement)
                step = endElement();
            else if (token == QXmlStreamReader::StartElement)
                step = startElement();
            if (step == Step::Fail)
                return false;
            if (step == Step::Stop)
                break;
        }
        // Reached by Stop, by an invalid token and by the normal end; in the first two the reader
        // holds the error. fail is called for its message alone.
        if (m_reader.hasError())
            fail(m_reader.errorString());
        else if (!m_sawRoot)
            fail(QStringLiteral("no <plist> element"));
        else
            return true;
        return false;
    }

    Step startDocument()
    {
        // Property lists are UTF-8; peers' readers take the bytes as UTF-8
        // whatever the declaration says, so a file declaring another
        // encoding would read differently there.
        const QStringView encoding = m_reader.documentEncoding();
        if (!encoding.isEmpty() && encoding.compare(u"UTF-8", Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("encoding %1 is not supported; property lists are UTF-8").arg(encoding));
        return Step::Next;
    }

    Step endElement()
    {
        // Ends of scalars and booleans are consumed where they start, so this tag closes the top
        // frame and the stack is not empty.
        const QStringView name = m_reader.name();
        if (name == u"dict" && m_stack.back().keyPending)
            return fail(QStringLiteral("dictionary key without a value"));
        if (name == u"plist" && m_stack.back().values != 1)
            return fail(QStringLiteral("a property list holds exactly one value"));
        // The frame must leave the stack before its value is delivered, since back() then names
        // the parent. For a dict with key a and an empty array, the array's end tag pops the array
        // frame and inserts an empty list under a. The plist frame lies at the bottom, so any
        // other frame has a parent.
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        if (done.kind == Container::Plist)
            m_result = std::move(done.root);
        else
            m_stack.back().add(done.take());
        return Step::Next;
    }

    Step startElement()
    {
        const QStringView name = m_reader.name();
        if (m_stack.empty()) {
            if (m_sawRoot || name != u"plist")
                return fail(QStringLiteral("the root element must be <plist>"));
            m_sawRoot = true;
            m_stack.push_back({Container::Plist});
            return Step::Next;
        }
        Frame &parent = m_stack.back();
        const bool isKey = name == u"key";
        if (parent.kind == Container::Dict) {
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
            // The plist frame counts in size() but not in the limit: with m_maxDepth 2, an array
            // in an array passes at size 2, a third level fails at 3.
            if (int(m_stack.size()) > m_maxDepth)
                return fail(QStringLiteral("nested too deeply"));
            // `parent` is not used past this point: the push may move it.
            m_stack.push_back({name == u"array" ? Container::Array : Container::Dict});
            return Step::Next;
        }
        if (name == u"true" || name == u"false") {
            const bool value = name == u"true";
            // Copied because name is a view into the reader, which the next read may overwrite.
            const QString elementName = name.toString();
            if (m_reader.readNext() != QXmlStreamReader::EndElement)
                return fail(QStringLiteral("<%1/> must be empty").arg(elementName));
            parent.add(value);
            return Step::Next;
        }
        return textElement(parent, isKey);
    }

    Step textElement(Frame &parent, bool isKey)
    {
        const QString elementName = m_reader.name().toString();
        const QString text = m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_reader.hasError())
            return Step::Stop;
        if (isKey) {
            // Kept exactly as read, without trimming, and not yet in the map: the pair is inserted
            // when the value comes.
            parent.key = text;
            return Step::Next;
        }
        QString why;
        QVariant value = readScalar(elementName, text, &why);
        if (!value.isValid())
            return fail(why);
        parent.add(std::move(value));
        return Step::Next;
    }

    QXmlStreamReader m_reader;
    const int m_maxDepth;
    std::vector<Frame> m_stack;
    // Set at the closing plist tag, before trailing content is checked, so read() returns it only
    // after run() succeeds.
    QVariant m_result;
    bool m_sawRoot = false;
    QString m_failure;
};

} // namespace

QVariant PropertyListXmlReader::read(const QByteArray &xml, QString *message) const
{
    return Parser(xml, m_maxDepth).read(message);
}

} // namespace lk
