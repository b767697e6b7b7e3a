#pragma once

// Reads a comma- or tab-separated file and hands each row's fields to a
// delegate:
//
//     LKDelimitedColumnsParser parser(path);
//     parser.setDelimiter(QLatin1Char('\t'));
//     parser.setDelegate(&importer);
//     if (!parser.parse())
//         return fail(parser.parserError());   // 301 unreadable, 500 stopped
//
// The file is decoded by LKDelimitedTextDecoding.h. The scan, per row:
// a run of newline characters outside quotes ends the row (the whole run,
// so blank lines and CRLF never make extra rows); a double quote switches
// quoting, a pair of them stands for one literal quote, and a field that
// is nothing but a pair of quotes is an empty field; the delimiter outside
// quotes ends a field (kept even when empty) and the plain white space
// after it is skipped (never the delimiter itself, so tabs survive in TSV).
// The last field of a row is kept only when it is not empty. A text that
// ends inside quotes ends the field there. Every row is reported, also an
// empty one.
//
// Threads: synchronous; the delegate is called on the thread that runs
// parse().

#include "foundation/Error.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lk {

class LKDelimitedColumnsParser;

// Every operation is optional.
class LKDelimitedColumnsParserDelegate
{
public:
    virtual ~LKDelimitedColumnsParserDelegate() = default;
    virtual void delimitedColumnsParserDidBegin(LKDelimitedColumnsParser &) {}
    virtual void delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &, const QStringList &) {}
    virtual void delimitedColumnsParserDidFinish(LKDelimitedColumnsParser &) {}
    virtual void delimitedColumnsParserDidFail(LKDelimitedColumnsParser &) {}
};

class LKDelimitedColumnsParser
{
public:
    // Error codes in LKErrorDomain.
    enum ErrorCode
    {
        UnreadableTextError = 301,
        StoppedError = 500,
    };
    // Files above this size are refused as unreadable rather than read
    // whole into memory.
    static constexpr qint64 MaximumFileSize = qint64(1) << 30;

    explicit LKDelimitedColumnsParser(QString path);

    QString path() const { return m_path; }
    QChar delimiter() const { return m_delimiter; }
    void setDelimiter(QChar delimiter) { m_delimiter = delimiter; }
    void setDelegate(LKDelimitedColumnsParserDelegate *delegate) { m_delegate = delegate; }

    // Reads the whole file and reports every row; false with parserError()
    // set when the file is not readable text or a delegate stopped it.
    bool parse();
    // The same on the file's bytes already read (a file held in memory).
    bool parseBytes(const QByteArray &bytes);
    // The same on text already decoded (the scan alone).
    bool parseText(QStringView text);
    // Asks a running parse to end after the current row (from within
    // delimitedColumnsParserDidParseColumns).
    void stopParsing();

    const Error &parserError() const { return m_parserError; }
    // The part of the text scanned so far, 0 to 1.
    double fractionScanned() const;

    // The rows of a text, as a parse would report them.
    static QList<QStringList> rowsOfText(QStringView text, QChar delimiter = QLatin1Char(','));

    static Error unreadableTextError();
    static bool isNewline(QChar c);
    static bool isPlainSpace(QChar c);

private:
    bool decodeAndParse(const QByteArray &bytes);
    QStringList scanRow(QStringView text, qsizetype &position) const;
    void fail(const Error &error);

    QString m_path;
    QChar m_delimiter = QLatin1Char(',');
    LKDelimitedColumnsParserDelegate *m_delegate = nullptr;
    Error m_parserError;
    bool m_parseShouldEnd = false;
    qsizetype m_position = 0;
    qsizetype m_length = 0;
};

} // namespace lk
