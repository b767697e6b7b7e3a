/*
 * Builds a folder tree of cases and notes in a temporary work folder, then packs it into one zip
 * at the destination. Both public exports set the expected note count and hand writeArchive a
 * callback that fills the "Groups" folder; writeArchive owns everything around it: work folder,
 * skeleton, zip and error hand-over. For cases the callback recurses through the selection and
 * ends in the table writer, which notes exported on their own reach directly. The running note
 * count is shared by all tables of one export, so progress climbs across cases instead of starting
 * again in each.
 */
#include "importexport/studyarchive/LKStudyArchiveExporter.h"

#include "foundation/Environment.h"
#include "foundation/ext/StringExtensions.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "importexport/ZipArchive.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace lk {

namespace {

using LarkspanTwoArchive::makeWorkFolder;
using LarkspanTwoArchive::WorkFolderGuard;

// `what` must hold a %1, which receives only the last component of `path`, so messages show a file
// or folder name and not the work folder around it.
Error fileError(const QString &what, const QString &path, const QString &reason = {})
{
    return Error::withDescription(QStringLiteral("LKErrorDomain"), 0, what.arg(QFileInfo(path).fileName()),
                                  reason);
}

// The title cut to at most `bytes` bytes of UTF-8, whole characters only.
QString cutToBytes(const QString &text, qsizetype bytes)
{
    // Text that already fits is returned untouched; the loop below runs only when something must
    // go.
    if (text.toUtf8().size() <= bytes)
        return text;
    QString cut;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and copied as one unit, since half a pair has no UTF-8 form
        // of its own. With a limit of 2 bytes, "aé" keeps "a" (1 byte) and stops at "é", because 1
        // + 2 exceeds 2.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.sliced(i, length).toUtf8().size();
        if (used + size > bytes)
            break;
        cut += text.sliced(i, length);
        used += size;
        i += length - 1;
    }
    return cut;
}

bool nameIsTaken(const QString &folder, const QString &name)
{
    // exists() follows symbolic links and is false for one whose target is gone, so isSymLink() is
    // asked as well; such a link still occupies the name.
    return name == QLatin1String(".") || name == QLatin1String("..") ||
           QFileInfo(QDir(folder).filePath(name)).exists() ||
           QFileInfo(QDir(folder).filePath(name)).isSymLink();
}

QString quoted(const QString &text)
{
    // The delimiter given here has to be the one the rows are joined with, or a comma inside a
    // text would read as a column break.
    return StringExtensions::stringByQuotingDelimitedTextWithDelimiter(text, QLatin1Char(','));
}

} // namespace

QString LKStudyArchiveExporter::uniqueDirectoryInDirectory(const QString &folder, const QString &title)
{
    QString base = title.isEmpty() ? QObject::tr("Untitled") : title;
    base.replace(QLatin1Char('/'), QLatin1Char(':'));
    base.replace(QChar(u'\0'), QLatin1Char(':'));
    QString name = cutToBytes(base, MaximumNameBytes);
    // Each try cuts the base again to leave room for its own suffix, so suffixes never pile up and
    // the limit holds. For a 255-byte ASCII title, " - 1" takes 4 bytes and leaves 251 of the
    // title; " - 10" leaves 250. The name is only found here, not reserved: the caller makes the
    // folder.
    for (int n = 1; nameIsTaken(folder, name); ++n) {
        const QString suffix = QStringLiteral(" - %1").arg(n);
        name = cutToBytes(base, MaximumNameBytes - suffix.toUtf8().size()) + suffix;
    }
    return name;
}

bool LKStudyArchiveExporter::linkMediaFile(const QString &source, const QString &folder, QString *name,
                                           Error *error)
{
    // An empty source counts as success with an empty name, which gives the facet a blank cell in
    // that column.
    name->clear();
    if (source.isEmpty())
        return true;
    *name = QFileInfo(source).fileName();
    const QString destination = QDir(folder).filePath(*name);
    // Without this check a medium used twice would fail the export, as neither link() nor
    // QFile::copy() replaces an existing file.
    if (QFileInfo::exists(destination))
        return true; // the same medium in two notes of one case
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    if (QFile::copy(source, destination))
        return true;
    *error = fileError(QObject::tr("The media file \u201c%1\u201d could not be written."), destination);
    return false;
}

bool LKStudyArchiveExporter::exportNotesToDirectory(const QList<LKNote *> &notes, const QString &folder,
                                                    Error *error)
{
    // First pass: the widest note and the kinds of content found anywhere fix the columns before
    // any row is written. With at most 2 facets and only text and images, the header is "1 Text,1
    // Image,2 Text,2 Image".
    int facetCount = 0;
    bool anyText = false, anyImage = false, anyAudio = false, anyVideo = false;
    for (LKNote *note : notes) {
        if (!note)
            continue;
        const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
        facetCount = std::max(facetCount, int(facets.size()));
        for (LKNoteFacet *facet : facets) {
            anyText = anyText || (facet->scalableText() && !facet->scalableText()->plainString().isEmpty());
            anyImage = anyImage || facet->hasImage();
            anyAudio = anyAudio || facet->hasAudio();
            anyVideo = anyVideo || facet->hasVideo();
        }
    }
    const bool html = anyText && m_includeHTML;
    QString text;
    // Without a single facet the text stays empty, and the file written below holds just the byte
    // order mark.
    if (facetCount > 0) {
        QStringList header;
        for (int n = 1; n <= facetCount; ++n) {
            if (anyText)
                header << QStringLiteral("%1 Text").arg(n);
            if (html)
                header << QStringLiteral("%1 HTML").arg(n);
            if (anyImage)
                header << QStringLiteral("%1 Image").arg(n);
            if (anyAudio)
                header << QStringLiteral("%1 Audio").arg(n);
            if (anyVideo)
                header << QStringLiteral("%1 Video").arg(n);
        }
        text += header.join(QLatin1Char(',')) + QLatin1Char('\n');
        for (LKNote *note : notes) {
            if (!note)
                continue;
            QStringList fields;
            for (LKNoteFacet *facet : note->orderedNoteFacets()) {
                const LKScalableText *scalable = facet->scalableText();
                QString image, audio, video;
                // Media are placed before the row's cells are added, because the cells need the
                // file names this yields. The first failure ends the whole table.
                if ((anyImage && !linkMediaFile(facet->imagePath(), folder, &image, error)) ||
                    (anyAudio && !linkMediaFile(facet->audioPath(), folder, &audio, error)) ||
                    (anyVideo && !linkMediaFile(facet->videoPath(), folder, &video, error)))
                    return false;
                // The cells must follow the same order and the same conditions as the header
                // above. A note with fewer facets than the widest gives a shorter row, without
                // padding.
                if (anyText)
                    fields << quoted(scalable ? scalable->plainString() : QString());
                if (html)
                    fields << quoted(scalable ? scalable->generated::LKScalableText::htmlString()
                                              : QString());
                if (anyImage)
                    fields << quoted(image);
                if (anyAudio)
                    fields << quoted(audio);
                if (anyVideo)
                    fields << quoted(video);
            }
            // A note without facets gets no row but still counts towards progress.
            if (!fields.isEmpty())
                text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
            // Notes fill the first 0.9 of the progress and zipping the rest: 50 of 200 notes
            // report 0.225. The test for a positive total guards the division.
            if (++m_notesWritten % 50 == 0 && m_notesToWrite > 0)
                reportProgress(0.9 * double(m_notesWritten) / double(m_notesToWrite));
        }
    }
    // Little-endian UTF-16: the mark FF FE, then the low byte of each unit before the high one, so
    // "A" becomes 41 00.
    QByteArray bytes("\xFF\xFE");
    for (QChar c : std::as_const(text)) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    // QSaveFile puts the file in place only on commit(), so a short write or a failed commit
    // leaves no partial table under this name.
    QSaveFile file(QDir(folder).filePath(QStringLiteral("Data.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = fileError(QObject::tr("The file \u201c%1\u201d could not be written."), file.fileName(),
                           file.errorString());
        return false;
    }
    return true;
}

// `error` is written without a null check here and in the helpers below it, so callers must pass a
// valid pointer.
bool LKStudyArchiveExporter::exportSelectedDescendentsOfCase(LKCase *aCase, const QString &folder,
                                                             const QSet<LKCase *> &selected, int depth,
                                                             Error *error)
{
    if (!aCase)
        return true;
    const QString name = uniqueDirectoryInDirectory(folder, aCase->title());
    const QString made = QDir(folder).filePath(name);
    // Roots start at depth 0, and a case deeper than 256 fails before its folder is made, which
    // bounds the recursion should collections ever contain each other.
    if (depth > 256 || !QDir(folder).mkdir(name)) {
        *error = fileError(QObject::tr("The folder \u201c%1\u201d could not be made."), made);
        return false;
    }
    if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->orderedCases()) {
            // Children outside the selection are passed over together with everything beneath
            // them.
            if (selected.contains(child) &&
                !exportSelectedDescendentsOfCase(child, made, selected, depth + 1, error))
                return false;
        }
        return true;
    }
    return exportNotesToDirectory(aCase->orderedNotes(), made, error);
}

bool LKStudyArchiveExporter::writeArchive(ManagedObjectContext *context, const QString &path,
                                          const std::function<bool(const QString &, Error *)> &fill,
                                          Error *error)
{
    reportProgress(0.0);
    // Collects errors from the steps below, which need somewhere to write, while the caller's own
    // `error` may be null.
    Error failure;
    const auto fail = [&](const Error &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!context)
        return fail(Error::withDescription(QStringLiteral("LKErrorDomain"), 0,
                                           QObject::tr("An unexpected error occurred during the export.")));
    const QString work =
        makeWorkFolder(context->environment().paths(), QStringLiteral("StudyArchiveExport"), &failure);
    if (work.isEmpty())
        return fail(failure);
    // Declared before anything is put into the folder and alive until return, so the zip is
    // finished before the folder goes.
    WorkFolderGuard guard(work);
    const QString archive = QDir(work).filePath(QStringLiteral("Archive"));
    if (!QDir(work).mkdir(QStringLiteral("Archive")) || !QDir(archive).mkdir(QStringLiteral("Groups")) ||
        !QDir(archive).mkdir(QStringLiteral("Ungrouped")))
        return fail(fileError(QObject::tr("The folder \u201c%1\u201d could not be made."), archive));
    // Reset for each export, so one exporter can be used again. `fill` receives only "Groups";
    // "Ungrouped" stays empty.
    m_notesWritten = 0;
    if (!fill(QDir(archive).filePath(QStringLiteral("Groups")), &failure))
        return fail(failure);
    reportProgress(0.9);
    if (!ZipArchive::compressArchiveWithRootDirectory(archive, path, &failure,
                                                      &context->environment().paths()))
        return fail(failure);
    reportProgress(1.0);
    return true;
}

bool LKStudyArchiveExporter::exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context,
                                         const QString &path, Error *error)
{
    const QList<LKCase *> roots = rootCasesForSelectedCases(cases);
    const QSet<LKCase *> selected(cases.begin(), cases.end());
    // Set before writeArchive runs, as the table writer divides by it. The callback may capture
    // locals by reference because writeArchive calls it before returning.
    m_notesToWrite = allNotesForExportInCases(cases).size();
    return writeArchive(
        context, path,
        [&](const QString &groups, Error *failure) {
            for (LKCase *root : roots) {
                if (!exportSelectedDescendentsOfCase(root, groups, selected, 0, failure))
                    return false;
            }
            return true;
        },
        error);
}

bool LKStudyArchiveExporter::exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context,
                                         const QString &path, Error *error)
{
    m_notesToWrite = notes.size();
    return writeArchive(
        context, path,
        [&](const QString &groups, Error *failure) {
            const QString name = QObject::tr("Exported Notes");
            // "Groups" was freshly made and is still empty, so this name needs no search for a
            // free variant.
            if (!QDir(groups).mkdir(name)) {
                *failure = fileError(QObject::tr("The folder \u201c%1\u201d could not be made."),
                                     QDir(groups).filePath(name));
                return false;
            }
            return exportNotesToDirectory(notes, QDir(groups).filePath(name), failure);
        },
        error);
}

} // namespace lk
