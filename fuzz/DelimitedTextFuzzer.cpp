// Delimited-text decoding and scanning on arbitrary bytes: the byte-order
// marks, the strict UTF decoders, the code-page guess and the quote and
// line rules of the row scan, with both delimiters.

#include "importexport/delimited/LKDelimitedColumnsParser.h"
#include "importexport/delimited/LKDelimitedTextDecoding.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = lk::decodeDelimitedText(bytes);
    if (!text)
        return 0;
    for (QChar delimiter : {QLatin1Char(','), QLatin1Char('\t')}) {
        qsizetype fields = 0;
        for (const QStringList &row : lk::LKDelimitedColumnsParser::rowsOfText(*text, delimiter))
            fields += row.size();
        // Every field but an empty one ends at a delimiter it consumed.
        if (fields > text->size() + 1)
            std::abort();
    }
    return 0;
}
