/*
 * Scans delimited text into rows and passes each one to an optional delegate. The entry points
 * form a chain: the file path reads bytes, bytes are decoded to text, and the text is scanned row
 * by row, so a caller may join at whichever stage it has data for. Begin is announced only by the
 * two entry points that take a file or bytes. A failure stores its error before the delegate hears
 * of it. The scan position lives in the object, so one parser runs one parse at a time.
 */
#include "importexport/delimited/LKDelimitedColumnsParser.h"

#include "importexport/delimited/LKDelimitedTextDecoding.h"

#include <QFile>
#include <QObject>

namespace lk {

namespace {

const QString ErrorDomain = QStringLiteral("LKErrorDomain");

} // namespace

LKDelimitedColumnsParser::LKDelimitedColumnsParser(QString path) : m_path(std::move(path)) {}

Error LKDelimitedColumnsParser::unreadableTextError()
{
    return Error::withDescription(
        ErrorDomain, UnreadableTextError,
        QObject::tr("The chosen file could not be read. It is not in a text format that Larkspan can read."),
        QObject::tr(
            "Check that the file is a text file, preferably in UTF-8 format, before importing again."));
}

// Vertical tab, form feed, NEL and the Unicode line and paragraph separators count too, so an
// unquoted one inside a cell ends the row.
bool LKDelimitedColumnsParser::isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The tab is tested by itself because its Unicode category is control, not space; the no-break
// space passes through the category test.
bool LKDelimitedColumnsParser::isPlainSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// During a row's callback the position is already past that row and its newlines. An empty text
// counts as fully scanned, which also avoids dividing by zero.
double LKDelimitedColumnsParser::fractionScanned() const
{
    return m_length > 0 ? double(m_position) / double(m_length) : 1.0;
}

// Only raises a flag: the loop in parseText tests it between rows, then stores its own error under
// the same code.
void LKDelimitedColumnsParser::stopParsing()
{
    m_parseShouldEnd = true;
    m_parserError = Error::withDescription(ErrorDomain, StoppedError,
                                           QObject::tr("The parser was prematurely terminated."));
}

void LKDelimitedColumnsParser::fail(const Error &error)
{
    m_parserError = error;
    if (m_delegate)
        m_delegate->delimitedColumnsParserDidFail(*this);
}

bool LKDelimitedColumnsParser::parse()
{
    m_parseShouldEnd = false;
    m_parserError = Error();
    if (m_delegate)
        m_delegate->delimitedColumnsParserDidBegin(*this);
    QFile file(m_path);
    // The size is tested before readAll, so an oversized file is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumFileSize) {
        fail(unreadableTextError());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own; without this check a partly read file would be
    // imported as if complete.
    if (file.error() != QFileDevice::NoError) {
        fail(unreadableTextError());
        return false;
    }
    file.close();
    return decodeAndParse(bytes);
}

bool LKDelimitedColumnsParser::parseBytes(const QByteArray &bytes)
{
    m_parseShouldEnd = false;
    m_parserError = Error();
    if (m_delegate)
        m_delegate->delimitedColumnsParserDidBegin(*this);
    if (bytes.size() > MaximumFileSize) {
        fail(unreadableTextError());
        return false;
    }
    return decodeAndParse(bytes);
}

bool LKDelimitedColumnsParser::decodeAndParse(const QByteArray &bytes)
{
    // The decoded string is held here for the whole scan, because parseText only views it.
    std::optional<QString> text = decodeDelimitedText(bytes);
    if (!text) {
        fail(unreadableTextError());
        return false;
    }
    return parseText(*text);
}

// Consumes one row from `position` and leaves it at the start of the next. For example, `"a,b", c`
// gives the two fields `a,b` and `c`: the first comma falls inside quotes and is kept, the second
// ends the field.
QStringList LKDelimitedColumnsParser::scanRow(QStringView text, qsizetype &position) const
{
    const qsizetype n = text.size();
    const QChar quote = QLatin1Char('"');
    QStringList fields;
    QString field;
    bool quoting = false;
    // Where the current field began, to recognise a field that is only "".
    qsizetype fieldStart = position;
    while (true) {
        qsizetype run = position;
        while (run < n) {
            const QChar c = text[run];
            if (c == quote || c == m_delimiter || isNewline(c))
                break;
            ++run;
        }
        field.append(text.sliced(position, run - position));
        position = run;
        if (position >= n) {
            // An empty last field is dropped, so `a,,` gives `a` and one empty field, not three.
            if (!field.isEmpty())
                fields.append(field);
            return fields;
        }
        const QChar c = text[position];
        if (isNewline(c)) {
            qsizetype end = position;
            while (end < n && isNewline(text[end]))
                ++end;
            // Inside quotes the run of newlines belongs to the field and is copied unchanged, CRLF
            // included.
            if (quoting) {
                field.append(text.sliced(position, end - position));
                position = end;
                continue;
            }
            position = end;
            if (!field.isEmpty())
                fields.append(field);
            return fields;
        }
        if (c == quote) {
            if (position + 1 < n && text[position + 1] == quote) {
                // A field that is nothing but "" is empty, not a quote.
                const qsizetype after = position + 2;
                // In `"",x` the pair fills the field and adds nothing. In `"""a"""` a third quote
                // follows the first pair, so that pair yields a literal quote and the field
                // becomes `"a"`.
                const bool lone = !quoting && position == fieldStart &&
                                  (after >= n || text[after] == m_delimiter || isNewline(text[after]));
                if (!lone)
                    field.append(quote);
                position = after;
            } else {
                quoting = !quoting;
                ++position;
            }
            continue;
        }
        // The delimiter.
        ++position;
        if (quoting) {
            field.append(c);
            continue;
        }
        fields.append(field);
        field.clear();
        while (position < n && text[position] != m_delimiter && isPlainSpace(text[position]))
            ++position;
        // Set after the skipped spaces, so the pair in `a, ""` still counts as a whole empty
        // field.
        fieldStart = position;
    }
}

bool LKDelimitedColumnsParser::parseText(QStringView text)
{
    m_parseShouldEnd = false;
    m_position = 0;
    m_length = text.size();
    // scanRow consumes at least one character while text remains, so the loop ends.
    while (m_position < m_length && !m_parseShouldEnd) {
        const QStringList fields = scanRow(text, m_position);
        if (m_delegate)
            m_delegate->delimitedColumnsParserDidParseColumns(*this, fields);
    }
    // A stop requested during the last row also ends as a failure, though no text is left.
    if (m_parseShouldEnd) {
        fail(Error::withDescription(ErrorDomain, StoppedError,
                                    QObject::tr("File parsing requested to end prematurely.")));
        return false;
    }
    if (m_delegate)
        m_delegate->delimitedColumnsParserDidFinish(*this);
    return true;
}

QList<QStringList> LKDelimitedColumnsParser::rowsOfText(QStringView text, QChar delimiter)
{
    struct Collector : LKDelimitedColumnsParserDelegate
    {
        QList<QStringList> rows;
        void delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &, const QStringList &f) override
        {
            rows.append(f);
        }
    } collector;
    // The path stays unused, since parseText opens no file.
    LKDelimitedColumnsParser parser{QString()};
    parser.setDelimiter(delimiter);
    parser.setDelegate(&collector);
    parser.parseText(text);
    return collector.rows;
}

} // namespace lk
