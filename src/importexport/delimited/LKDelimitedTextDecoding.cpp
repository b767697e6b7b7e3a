#include "importexport/delimited/LKDelimitedTextDecoding.h"

#include <QStringDecoder>

#include <array>

namespace lk {

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the five bytes it leaves undefined
// stand for the C1 control of the same number, as Windows reads them.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes 0x80 to 0xFF of Mac OS Roman (0xDB is the euro sign).
constexpr std::array<char16_t, 128> MacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : mark) {
        if (static_cast<unsigned char>(bytes.at(i++)) != b)
            return false;
    }
    return true;
}

bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Strict decoding: any invalid sequence (a truncated one at the end, an
// unpaired surrogate) refuses the whole text.
std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || hasUnpairedSurrogate(text))
        return std::nullopt;
    return text;
}

// Quotes, dashes, the ellipsis, the bullet and the euro sign: what the
// high bytes of ordinary text in either code page most often are besides
// letters.
bool isTypographic(QChar c)
{
    switch (c.unicode()) {
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2022:
    case 0x2026:
    case 0x20AC:
        return true;
    default:
        return false;
    }
}

} // namespace

QString decodeWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *out++ = (b >= 0x80 && b <= 0x9F) ? QChar(Windows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QString decodeMacRoman(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *out++ = b >= 0x80 ? QChar(MacRomanHigh[b - 0x80]) : QChar(b);
    }
    return text;
}

int plausibleLetterScore(QStringView decoded, const QByteArray &original)
{
    // Both single-byte decodings keep one character per byte, so positions match.
    int score = 0;
    const qsizetype n = decoded.size();
    for (qsizetype i = 0; i < n && i < original.size(); ++i) {
        if (static_cast<unsigned char>(original.at(i)) < 0x80)
            continue;
        const QChar c = decoded.at(i);
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) {
            score -= 10;
            continue;
        }
        if (isTypographic(c)) {
            ++score;
            continue;
        }
        if (!c.isLetter())
            continue;
        const QChar before = i > 0 ? decoded.at(i - 1) : QChar(u' ');
        const QChar after = i + 1 < n ? decoded.at(i + 1) : QChar(u' ');
        const bool letterBefore = before.isLetter();
        const bool letterAfter = after.isLetter();
        // A letter alone between non-letters says nothing: it is as often a
        // dash or a quote of the other code page as a one-letter word.
        if (!letterBefore && !letterAfter)
            continue;
        bool fits = false;
        if (c.isUpper())
            fits = !before.isLower();
        else if (letterBefore)
            fits = true; // inside or at the end of a word
        else
            fits = letterAfter && !after.isUpper(); // starts a lower-case word
        score += fits ? 1 : -1;
    }
    return score;
}

std::optional<DecodedDelimitedText> decodeDelimitedTextWithEncoding(const QByteArray &bytes)
{
    struct Marked
    {
        std::initializer_list<unsigned char> mark;
        QStringConverter::Encoding encoding;
        DelimitedTextEncoding ours;
    };
    // Longest marks first: FF FE 00 00 is UTF-32 LE, not UTF-16 LE.
    const Marked marks[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, QStringConverter::Utf32LE, DelimitedTextEncoding::Utf32LE},
        {{0x00, 0x00, 0xFE, 0xFF}, QStringConverter::Utf32BE, DelimitedTextEncoding::Utf32BE},
        {{0xEF, 0xBB, 0xBF}, QStringConverter::Utf8, DelimitedTextEncoding::Utf8},
        {{0xFF, 0xFE}, QStringConverter::Utf16LE, DelimitedTextEncoding::Utf16LE},
        {{0xFE, 0xFF}, QStringConverter::Utf16BE, DelimitedTextEncoding::Utf16BE},
    };
    std::optional<DecodedDelimitedText> result;
    for (const Marked &marked : marks) {
        if (!startsWith(bytes, marked.mark))
            continue;
        const QByteArrayView payload = QByteArrayView(bytes).sliced(qsizetype(marked.mark.size()));
        // A wide encoding's text is whole units; a stray byte at the end is a truncated file.
        const qsizetype unit =
            marked.encoding == QStringConverter::Utf8 ? 1
            : (marked.encoding == QStringConverter::Utf16LE || marked.encoding == QStringConverter::Utf16BE)
                ? 2
                : 4;
        if (payload.size() % unit != 0)
            return std::nullopt;
        std::optional<QString> text = decodeStrictly(marked.encoding, payload);
        if (!text)
            return std::nullopt;
        result = DecodedDelimitedText{std::move(*text), marked.ours};
        break;
    }
    if (!result) {
        if (std::optional<QString> utf8 = decodeStrictly(QStringConverter::Utf8, bytes)) {
            result = DecodedDelimitedText{std::move(*utf8), DelimitedTextEncoding::Utf8};
        } else {
            QString windows = decodeWindows1252(bytes);
            QString mac = decodeMacRoman(bytes);
            if (plausibleLetterScore(windows, bytes) > plausibleLetterScore(mac, bytes))
                result = DecodedDelimitedText{std::move(windows), DelimitedTextEncoding::Windows1252};
            else
                result = DecodedDelimitedText{std::move(mac), DelimitedTextEncoding::MacRoman};
        }
    }
    if (result->text.contains(QChar(u'\0')))
        return std::nullopt;
    return result;
}

} // namespace lk
