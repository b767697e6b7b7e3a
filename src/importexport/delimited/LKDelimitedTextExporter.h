#pragma once

// Writes notes as delimited text: one row per note ended by a line feed
// (also after the last), one field per facet in facet order (plain text, or
// the facet's HTML when textIsHTML is set), joined by the delimiter; a
// field holding the delimiter, a double quote or a line break is quoted
// with its quotes doubled. Media are not written. The file is UTF-16
// little-endian with a byte-order mark, written whole and atomically: a
// failed write leaves the old destination as it was and fails the export.
//
//     LKDelimitedTextExporter exporter;
//     exporter.setDelimiter(QLatin1Char('\t'));    // exportType() "tsv"
//     exporter.exportCases(cases, context, path, &error);
//
// Threads: the export queue's thread, with objects of its context.

#include "importexport/LKExporter.h"

#include <QByteArray>
#include <QChar>

namespace lk {

class LKDelimitedTextExporter : public LKExporter
{
public:
    static QStringList exportFileTypes();

    QString exportType() const override;
    QStringList exportTypes() const override { return exportFileTypes(); }

    QChar delimiter() const { return m_delimiter; }
    void setDelimiter(QChar delimiter) { m_delimiter = delimiter; }
    bool textIsHTML() const { return m_textIsHTML; }
    void setTextIsHTML(bool html) { m_textIsHTML = html; }

    bool exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context, const QString &path,
                     Error *error) override;
    bool exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context, const QString &path,
                     Error *error) override;

    // The file's bytes for the notes (byte-order mark included).
    QByteArray encodedNotes(const QList<LKNote *> &notes) const;

private:
    QChar m_delimiter = QLatin1Char(',');
    bool m_textIsHTML = false;
};

} // namespace lk
