#pragma once

// Turns the bytes of a delimited-text file into text:
//
//     std::optional<QString> text = decodeDelimitedText(bytes);
//     if (!text)
//         return fail(301);   // not a text format we can read
//
// A byte-order mark decides (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE; checked
// longest first, so a UTF-32 LE mark is not taken for UTF-16 LE). Without
// one the bytes are UTF-8 when they are valid UTF-8; otherwise they are
// Windows-1252 or Mac OS Roman, whichever reads as more plausible letters
// (plausibleLetterScore), Mac OS Roman on a tie. Text that holds a NUL
// character, or bytes that are not valid in the encoding their mark names,
// are refused: a binary file renamed .csv must not import as garbage.
//
// Threads: pure functions; safe from any thread.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace lk {

enum class DelimitedTextEncoding
{
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
    Windows1252,
    MacRoman,
};

struct DecodedDelimitedText
{
    QString text;
    DelimitedTextEncoding encoding = DelimitedTextEncoding::Utf8;
};

std::optional<DecodedDelimitedText> decodeDelimitedTextWithEncoding(const QByteArray &bytes);
inline std::optional<QString> decodeDelimitedText(const QByteArray &bytes)
{
    std::optional<DecodedDelimitedText> decoded = decodeDelimitedTextWithEncoding(bytes);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->text);
}

// Each byte through one of the two single-byte tables.
QString decodeWindows1252(const QByteArray &bytes);
QString decodeMacRoman(const QByteArray &bytes);

// How much a single-byte decoding looks like words: each character that
// came from a byte above 0x7F counts +1 when it is a letter that fits its
// word (lower case inside or at the end of a word, or starting a word
// followed by a lower-case letter), -1 when it is a letter that does not
// (an upper-case letter after a lower-case one), 0 for a letter standing
// alone between non-letters,
// +1 for typographic punctuation (curly quotes, dashes, the ellipsis, the
// bullet, the euro sign), -10 for a C1 control (a byte the code page
// leaves undefined), and 0 for other punctuation and symbols. `original` holds the bytes decoded.
int plausibleLetterScore(QStringView decoded, const QByteArray &original);

} // namespace lk
