#pragma once

// Writes cases or notes as a study archive (".studyarch", the layout of
// LKStudyArchiveParser.h): each case a folder named after its title inside
// "Archive/Groups", a collection holding the folders of its selected child
// cases, any other case a "Data.csv" of its notes (UTF-16 with a mark,
// comma-separated, a header row of "N Kind" columns) with the notes' media
// beside it; notes exported without cases go into "Exported Notes".
//
// Folder names: the title, "Untitled" when empty, every "/" (and NUL) as
// ":", cut to at most 255 bytes in UTF-8 without splitting a character;
// when the name is taken in its folder (".." and "." always are) it becomes
// "<title> - 1", "- 2" ... A case without notes gets a Data.csv without
// rows, so that it reads back as an empty stack rather than a collection.
// Media are hard-linked from the library's cached files, or copied when a
// link cannot be made.
//
// The tree is built in a unique work folder of the private temporary
// folder, removed on every way out. A folder, a data file or a medium that
// cannot be written, and a zip that cannot be written, each fail the
// export with that error; the destination is replaced only by a complete
// archive.
//
// Threads: the export queue's thread, with objects of its context.

#include "importexport/LKExporter.h"

#include <QSet>

namespace lk {

class LKNoteFacet;

class LKStudyArchiveExporter : public LKExporter
{
public:
    static QStringList exportFileTypes() { return {QStringLiteral("studyarch")}; }
    static constexpr int MaximumNameBytes = 255;

    QString exportType() const override { return QStringLiteral("studyarch"); }
    QStringList exportTypes() const override { return exportFileTypes(); }

    bool includeHTML() const { return m_includeHTML; }
    void setIncludeHTML(bool include) { m_includeHTML = include; }

    bool exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context, const QString &path,
                     Error *error) override;
    bool exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context, const QString &path,
                     Error *error) override;

    // A free folder name in the folder for the title (see above).
    static QString uniqueDirectoryInDirectory(const QString &folder, const QString &title);

private:
    bool exportSelectedDescendentsOfCase(LKCase *aCase, const QString &folder, const QSet<LKCase *> &selected,
                                         int depth, Error *error);
    bool exportNotesToDirectory(const QList<LKNote *> &notes, const QString &folder, Error *error);
    bool linkMediaFile(const QString &source, const QString &folder, QString *name, Error *error);
    bool writeArchive(ManagedObjectContext *context, const QString &path,
                      const std::function<bool(const QString &groups, Error *error)> &fill, Error *error);

    bool m_includeHTML = false;
    qint64 m_notesWritten = 0;
    qint64 m_notesToWrite = 0;
};

} // namespace lk
