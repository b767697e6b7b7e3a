#pragma once

// Walks an unpacked study archive and reports groups, documents, notes and
// facet values to a delegate:
//
//     LKStudyArchiveParser parser(unpackedFolder);   // holds "Archive"
//     parser.setDelegate(&importer);
//     if (!parser.parse())
//         return fail(parser.parserError());          // 302
//
// Layout below the folder: "Archive/Ungrouped" (a document whose notes
// belong to no case) and "Archive/Groups", whose sub-folders are documents
// (a folder holding "Data.csv" or, without it, "Data.tsv": a manual case)
// or groups (any other folder: a collection case of its sub-folders).
// Sibling folders are walked in the order of their names; symbolic links
// are never followed, and a tree deeper than MaximumDepth is refused.
//
// A data file's first row is its header: one column per field, each "N
// Kind" with N from 1 to MaximumFacetNumber and Kind one of Text, HTML,
// Image, Audio, Video (any case). Anything else stops the walk with error
// 302. Later rows are notes; a row with more fields than columns is
// skipped. Media fields name files relative to the document's folder and
// count only when they name a regular file inside it reached through no
// link (LKMediaReference.h); other names count as missing media.
//
// The walk reads the folder as it is, so it can be run more than once on
// one unpacked archive (the importer counts, then builds). Given the
// contents of an extraction that kept the data files in memory
// (LKStudyArchiveContents), it walks those instead and reads only media
// from the folder.
//
// Threads: synchronous; the delegate is called on the thread that runs
// parse().

#include "foundation/Error.h"
#include "importexport/ZipArchive.h"
#include "importexport/delimited/LKDelimitedColumnsParser.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lk {

class LKStudyArchiveParser;

// Every operation is optional. A document without a name is "Ungrouped".
class LKStudyArchiveParserDelegate
{
public:
    virtual ~LKStudyArchiveParserDelegate() = default;
    virtual void studyArchiveParserDidBegin(LKStudyArchiveParser &) {}
    virtual void studyArchiveParserDidFinish(LKStudyArchiveParser &) {}
    virtual void studyArchiveParserDidBeginGroup(LKStudyArchiveParser &, const QString &) {}
    virtual void studyArchiveParserDidFinishGroup(LKStudyArchiveParser &, const QString &) {}
    virtual void studyArchiveParserDidBeginDocument(LKStudyArchiveParser &, const QString &) {}
    virtual void studyArchiveParserDidFinishDocument(LKStudyArchiveParser &, const QString &) {}
    virtual void studyArchiveParserDidBeginNote(LKStudyArchiveParser &) {}
    virtual void studyArchiveParserDidFinishNote(LKStudyArchiveParser &) {}
    virtual void studyArchiveParserDidParseText(LKStudyArchiveParser &, const QString &, int) {}
    virtual void studyArchiveParserDidParseHTML(LKStudyArchiveParser &, const QString &, int) {}
    virtual void studyArchiveParserDidParseImageFile(LKStudyArchiveParser &, const QString &, int) {}
    virtual void studyArchiveParserDidParseAudioFile(LKStudyArchiveParser &, const QString &, int) {}
    virtual void studyArchiveParserDidParseVideoFile(LKStudyArchiveParser &, const QString &, int) {}
    virtual void studyArchiveParserDidFail(LKStudyArchiveParser &) {}
    // Asked before each note: true stops the walk there (a failure).
    virtual bool studyArchiveParserShouldStop(LKStudyArchiveParser &) { return false; }
};

// The tree of an archive unpacked with a sink (ZipArchive.h): its folders
// and files by their paths relative to the unpacked folder, and the bytes
// of the data files kept in memory (up to KeptBudget in all; past it they
// are written like any other file). Media files are on disk.
class LKStudyArchiveContents
{
public:
    static constexpr qint64 KeptBudget = qint64(256) << 20;

    // Whether the extraction keeps this file in memory: a data file, while
    // the budget lasts.
    bool keeps(const QStringList &path, quint64 size);
    void add(ZipArchive::ZipEntry &&entry);

    bool hasFolder(const QString &path) const { return m_subfolders.contains(path); }
    bool hasFile(const QString &path) const { return m_files.contains(path); }
    // The names of a folder's sub-folders, in code-point order.
    QStringList subfolders(const QString &path) const;
    // The bytes of a file kept in memory; null when it was written.
    const QByteArray *keptBytes(const QString &path) const;

private:
    void addFolder(const QStringList &path, qsizetype length);

    QHash<QString, QSet<QString>> m_subfolders; // "" is the unpacked folder itself
    QSet<QString> m_files;
    QHash<QString, QByteArray> m_kept;
    qint64 m_keptBytes = 0;
};

class LKStudyArchiveParser : private LKDelimitedColumnsParserDelegate
{
public:
    static constexpr int ArchiveError = 302;
    static constexpr int MaximumFacetNumber = 1000;
    static constexpr int MaximumDepth = 64;

    explicit LKStudyArchiveParser(QString unpackedFolder);
    // The tree is taken from `contents` (which must outlive the parser)
    // instead of the disk; media files are still found below the folder.
    LKStudyArchiveParser(QString unpackedFolder, const LKStudyArchiveContents *contents);

    void setDelegate(LKStudyArchiveParserDelegate *delegate) { m_delegate = delegate; }
    bool parse();
    const Error &parserError() const { return m_parserError; }

    // The data file of a folder: "Data.csv" when it is a regular file,
    // else "Data.tsv" likewise, else empty.
    static QString dataFileInDirectory(const QString &folder);
    // Reads one header field ("2 Image"); false when it is not one.
    static bool parseHeaderField(const QString &field, int *facet, QString *kind);
    static Error archiveError();

private:
    // Folders are named by their paths relative to the unpacked folder.
    bool isFolder(const QString &relative) const;
    QStringList subfolders(const QString &relative) const;
    QString dataFileIn(const QString &relative) const;
    bool parseDirectory(const QString &relative, bool isGroupsRoot, int depth);
    bool parseDataInDirectory(const QString &relative, const QString &name);
    bool parseDataFile(const QString &relative);
    void setAndReportParseError(const Error &underlying);
    void delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &parser,
                                               const QStringList &fields) override;

    QString m_folder;
    const LKStudyArchiveContents *m_contents = nullptr;
    LKStudyArchiveParserDelegate *m_delegate = nullptr;
    Error m_parserError;
    QString m_currentDirectory;
    bool m_hasColumns = false;
    QList<int> m_columnFacetIds;
    QStringList m_columnMediaTypes;
};

} // namespace lk
