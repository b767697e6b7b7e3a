/*
 * Exports notes as delimited text, one line per note and one field per facet, in facet order.
 * Cases are first flattened to their notes, then the whole output is built in memory as UTF-16 and
 * written to the destination in one go. Progress is reported while the text is built, not during
 * the write.
 */
#include "importexport/delimited/LKDelimitedTextExporter.h"

#include "foundation/ext/StringExtensions.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"

#include <QObject>
#include <QSaveFile>

namespace lk {

QStringList LKDelimitedTextExporter::exportFileTypes()
{
    return {QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt")};
}

// Derived from the delimiter alone; anything but a comma or tab counts as plain text.
QString LKDelimitedTextExporter::exportType() const
{
    if (m_delimiter == QLatin1Char(','))
        return QStringLiteral("csv");
    if (m_delimiter == QLatin1Char('\t'))
        return QStringLiteral("tsv");
    return QStringLiteral("txt");
}

bool LKDelimitedTextExporter::exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context,
                                          const QString &path, Error *error)
{
    return exportNotes(allNotesForExportInCases(cases), context, path, error);
}

// Null notes are skipped without a line, while a note without facets still gives an empty one.
QByteArray LKDelimitedTextExporter::encodedNotes(const QList<LKNote *> &notes) const
{
    QString text;
    qint64 facetsWritten = 0;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        LKNote *note = notes.at(i);
        if (!note)
            continue;
        const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
        for (qsizetype f = 0; f < facets.size(); ++f) {
            // The count runs across notes. Three notes of 150 facets report at facets 0, 100, 200,
            // 300 and 400, as 1/3, 1/3, 2/3, 1 and 1.
            if (facetsWritten++ % 100 == 0)
                reportProgress(double(i + 1) / double(notes.size()));
            const LKScalableText *scalable = facets.at(f)->scalableText();
            QString field;
            // A facet without text leaves the field empty but keeps its delimiter, so later
            // columns stay in place. The qualified call picks the generated class's htmlString,
            // bypassing any override.
            if (scalable)
                field = m_textIsHTML ? scalable->generated::LKScalableText::htmlString()
                                     : scalable->plainString();
            text += StringExtensions::stringByQuotingDelimitedTextWithDelimiter(field, m_delimiter);
            if (f + 1 < facets.size())
                text += m_delimiter;
        }
        text += QLatin1Char('\n');
    }
    QByteArray bytes;
    bytes.reserve(2 + text.size() * 2);
    // The byte-order mark FF FE, by which decodeDelimitedText recognises UTF-16 LE.
    bytes.append(char(0xFF));
    bytes.append(char(0xFE));
    // Little-endian UTF-16, whatever the machine's byte order.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    } else {
        for (QChar c : std::as_const(text)) {
            const char16_t unit = c.unicode();
            // Low byte first: U+20AC becomes AC 20.
            bytes.append(char(unit & 0xFF));
            bytes.append(char(unit >> 8));
        }
    }
    return bytes;
}

bool LKDelimitedTextExporter::exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *,
                                          const QString &path, Error *error)
{
    reportProgress(0.0);
    const QByteArray bytes = encodedNotes(notes);
    reportProgress(1.0);
    // QSaveFile replaces the destination only on commit, which a failed open or short write never
    // reaches, so an existing file then stays as it was.
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = Error::withDescription(
                QStringLiteral("LKErrorDomain"), 0,
                QObject::tr("The file \u201c%1\u201d could not be written.").arg(path), file.errorString());
        return false;
    }
    return true;
}

} // namespace lk
