/*
 * Walks the archive tree depth first and turns each data row into a run of delegate calls. Control
 * goes from parse through parseDirectory and parseDataInDirectory to parseDataFile, and the rows
 * come back through delimitedColumnsParserDidParseColumns. Questions about folders and files are
 * answered from the LKStudyArchiveContents when one was given, else from the disk, so the walk
 * itself is the same for both. The column lists and the current directory belong to one document
 * and are set anew before its data file is read. A failure is reported once, where it arises, and
 * then passed up as false.
 */
#include "importexport/studyarchive/LKStudyArchiveParser.h"

#include "foundation/Logging.h"
#include "importexport/delimited/LKMediaReference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <algorithm>

#include <sys/stat.h>

namespace lk {

namespace {

// Uses lstat, which describes a link itself and not its target, so a link to a folder or file
// matches neither kind. A path that does not exist gives false.
bool isA(const QString &path, mode_t kind)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

} // namespace

LKStudyArchiveParser::LKStudyArchiveParser(QString unpackedFolder) : m_folder(std::move(unpackedFolder)) {}

LKStudyArchiveParser::LKStudyArchiveParser(QString unpackedFolder, const LKStudyArchiveContents *contents)
    : m_folder(std::move(unpackedFolder)), m_contents(contents)
{
}

// Goes by the last part of the path, in exact case and at any depth; the path must not be empty.
// The size is charged to the budget as soon as the answer is yes. With 200 MiB already kept, a
// file of 100 MiB is refused because 56 MiB remain, but a later one of 50 MiB is still kept.
bool LKStudyArchiveContents::keeps(const QStringList &path, quint64 size)
{
    const QString &name = path.last();
    if (name != QLatin1String("Data.csv") && name != QLatin1String("Data.tsv"))
        return false;
    if (qint64(size) > KeptBudget - m_keptBytes)
        return false;
    m_keptBytes += qint64(size);
    return true;
}

// Records the first length parts of a path as nested folders. For Archive, Groups, Bio and length
// 3, "" gains "Archive", "Archive" gains "Groups", "Archive/Groups" gains "Bio", and
// "Archive/Groups/Bio" gets an entry of its own.
void LKStudyArchiveContents::addFolder(const QStringList &path, qsizetype length)
{
    // Each folder above, down from the unpacked folder, names the next.
    QString parent;
    for (qsizetype i = 0; i < length; ++i) {
        const QString child = i == 0 ? path.at(0) : parent + QLatin1Char('/') + path.at(i);
        m_subfolders[parent].insert(path.at(i));
        // The bare index creates an empty set when there is none. hasFolder tests for the key, so
        // a folder without sub-folders would otherwise not be found.
        m_subfolders[child];
        parent = child;
    }
    // Makes the unpacked folder known even when length is 0, as for a file at the top level.
    m_subfolders[QString()];
}

void LKStudyArchiveContents::add(ZipArchive::ZipEntry &&entry)
{
    if (entry.path.isEmpty())
        return;
    if (entry.directory) {
        addFolder(entry.path, entry.path.size());
        return;
    }
    // Archives need not list their folders, so a file's parents are recorded from its own path.
    // Repeats do no harm, because the names are held in sets.
    addFolder(entry.path, entry.path.size() - 1);
    const QString path = entry.path.join(QLatin1Char('/'));
    // Entered whether or not the bytes were kept: dataFileIn must find the file either way, and a
    // null from keptBytes then sends parseDataFile to the disk.
    m_files.insert(path);
    if (entry.kept)
        m_kept.insert(path, std::move(entry.bytes));
}

QStringList LKStudyArchiveContents::subfolders(const QString &path) const
{
    const auto it = m_subfolders.constFind(path);
    if (it == m_subfolders.cend())
        return {};
    QStringList names(it->cbegin(), it->cend());
    // A set has no fixed order. Sorting gives the counting and building walks the same sequence
    // and the new cases a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

// The pointer leads into the hash and holds only while no further entry is added.
const QByteArray *LKStudyArchiveContents::keptBytes(const QString &path) const
{
    const auto it = m_kept.constFind(path);
    return it == m_kept.cend() ? nullptr : &*it;
}

Error LKStudyArchiveParser::archiveError()
{
    return Error::withDescription(
        QStringLiteral("LKErrorDomain"), ArchiveError, QObject::tr("Could not unzip or import the archive."),
        QObject::tr("Check that the file is a valid zip archive, and has the required directory structure. "
                    "Also check that the CSV/TSV data files are correctly formatted, and have the right "
                    "number of columns."));
}

// The error is stored before the delegate is called, so the delegate can already read it through
// parserError.
void LKStudyArchiveParser::setAndReportParseError(const Error &underlying)
{
    m_parserError = underlying.isNull() ? archiveError() : archiveError().withUnderlyingError(underlying);
    if (m_delegate)
        m_delegate->studyArchiveParserDidFail(*this);
}

// A link or a folder named "Data.csv" is passed over, and "Data.tsv" is then tried.
QString LKStudyArchiveParser::dataFileInDirectory(const QString &folder)
{
    for (const char *name : {"Data.csv", "Data.tsv"}) {
        const QString path = QDir(folder).filePath(QLatin1String(name));
        if (isA(path, S_IFREG))
            return path;
    }
    return {};
}

// Splits a field such as " 2 Image " into 2 and "image"; "2Image" gives the same. "2" alone and "2
// Image x" are refused. Any single word is accepted as the kind, and the outputs are written only
// on success.
bool LKStudyArchiveParser::parseHeaderField(const QString &field, int *facet, QString *kind)
{
    // number, optional white space, a word, nothing after it
    qsizetype i = 0;
    const qsizetype n = field.size();
    while (i < n && field.at(i).isSpace())
        ++i;
    const qsizetype digits = i;
    // Compares with the ASCII digits, so digits of other scripts do not count as a number.
    while (i < n && field.at(i) >= QLatin1Char('0') && field.at(i) <= QLatin1Char('9'))
        ++i;
    // Four digits are enough for MaximumFacetNumber and keep toInt well within range. Leading
    // zeros count, so "0002" is read as 2 and "00002" is refused.
    if (i == digits || i - digits > 4)
        return false;
    const int number = field.sliced(digits, i - digits).toInt();
    if (number < 1 || number > MaximumFacetNumber)
        return false;
    while (i < n && field.at(i).isSpace())
        ++i;
    const qsizetype word = i;
    while (i < n && !field.at(i).isSpace())
        ++i;
    if (i == word)
        return false;
    const QString found = field.sliced(word, i - word).toLower();
    while (i < n && field.at(i).isSpace())
        ++i;
    if (i != n)
        return false;
    *facet = number;
    *kind = found;
    return true;
}

namespace {

// Gives no leading slash at the top level, which keeps the result equal to the keys that
// LKStudyArchiveContents builds.
QString below(const QString &relative, const QString &name)
{
    return relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
}

} // namespace

bool LKStudyArchiveParser::isFolder(const QString &relative) const
{
    return m_contents ? m_contents->hasFolder(relative) : isA(QDir(m_folder).filePath(relative), S_IFDIR);
}

QStringList LKStudyArchiveParser::subfolders(const QString &relative) const
{
    if (m_contents)
        return m_contents->subfolders(relative);
    const QString folder = QDir(m_folder).filePath(relative);
    // By name, in code-point order, whatever the locale.
    QStringList children = QDir(folder).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    std::sort(children.begin(), children.end());
    // Each name is checked again with lstat, so what is walked does not rest on the listing's
    // filters alone.
    children.removeIf([&](const QString &child) { return !isA(QDir(folder).filePath(child), S_IFDIR); });
    return children;
}

// The data file's path relative to the unpacked folder; empty when none.
QString LKStudyArchiveParser::dataFileIn(const QString &relative) const
{
    // The disk lookup gives a full path, while callers work with relative ones, so only the file
    // name is taken from it.
    if (!m_contents) {
        const QString found = dataFileInDirectory(QDir(m_folder).filePath(relative));
        return found.isEmpty() ? QString() : below(relative, QFileInfo(found).fileName());
    }
    for (const char *name : {"Data.csv", "Data.tsv"}) {
        const QString path = below(relative, QLatin1String(name));
        if (m_contents->hasFile(path))
            return path;
    }
    return {};
}

// "Ungrouped" comes before "Groups", and each may be absent: an "Archive" folder with neither
// succeeds without any document. On a false return the delegate has already been told of the
// failure.
bool LKStudyArchiveParser::parse()
{
    m_parserError = Error();
    if (m_delegate)
        m_delegate->studyArchiveParserDidBegin(*this);
    const QString archive = QStringLiteral("Archive");
    const QString ungrouped = QStringLiteral("Archive/Ungrouped");
    const QString groups = QStringLiteral("Archive/Groups");
    if (!isFolder(archive)) {
        setAndReportParseError({});
        return false;
    }
    // The null name is what marks this document as "Ungrouped" for the delegate.
    if (isFolder(ungrouped) && !parseDataInDirectory(ungrouped, QString()))
        return false;
    if (isFolder(groups) && !parseDirectory(groups, true, 0))
        return false;
    if (m_delegate)
        m_delegate->studyArchiveParserDidFinish(*this);
    return true;
}

// Depth is 0 at "Groups" and grows by one per level, so a folder at depth 64 is still walked and
// one at 65 fails the whole archive. When a child fails, the finish call for its group is skipped,
// so a delegate has to drop its open groups in studyArchiveParserDidFail.
bool LKStudyArchiveParser::parseDirectory(const QString &relative, bool isGroupsRoot, int depth)
{
    if (depth > MaximumDepth) {
        setAndReportParseError({});
        return false;
    }
    const QString name = relative.section(QLatin1Char('/'), -1);
    // A folder with a data file is a leaf: its sub-folders are not walked as groups or documents.
    // The root is exempt, so a data file lying directly in "Groups" is ignored.
    if (!isGroupsRoot && !dataFileIn(relative).isEmpty())
        return parseDataInDirectory(relative, name);
    if (!isGroupsRoot && m_delegate)
        m_delegate->studyArchiveParserDidBeginGroup(*this, name);
    for (const QString &child : subfolders(relative)) {
        if (!parseDirectory(below(relative, child), false, depth + 1))
            return false;
    }
    if (!isGroupsRoot && m_delegate)
        m_delegate->studyArchiveParserDidFinishGroup(*this, name);
    return true;
}

bool LKStudyArchiveParser::parseDataInDirectory(const QString &relative, const QString &name)
{
    m_currentDirectory = QDir(m_folder).filePath(relative);
    if (m_delegate)
        m_delegate->studyArchiveParserDidBeginDocument(*this, name);
    // Makes the next row count as a header. Without the reset, the second document's header would
    // be read as a note under the first one's columns.
    m_hasColumns = false;
    m_columnFacetIds.clear();
    m_columnMediaTypes.clear();
    const QString data = dataFileIn(relative);
    // A missing data file is no failure. This matters for "Ungrouped", which is then reported as a
    // document without notes.
    if (!data.isEmpty() && !parseDataFile(data))
        return false;
    if (m_delegate)
        m_delegate->studyArchiveParserDidFinishDocument(*this, name);
    return true;
}

// From memory when the extraction kept it there, else from the disk.
bool LKStudyArchiveParser::parseDataFile(const QString &relative)
{
    const QString path = QDir(m_folder).filePath(relative);
    LKDelimitedColumnsParser columns(path);
    columns.setDelimiter(relative.endsWith(QLatin1String(".csv")) ? QLatin1Char(',') : QLatin1Char('\t'));
    columns.setDelegate(this);
    const QByteArray *kept = m_contents ? m_contents->keptBytes(relative) : nullptr;
    // The test is on the pointer, not on the bytes, so an empty file kept in memory is still
    // parsed from memory.
    if (kept ? columns.parseBytes(*kept) : columns.parse())
        return true;
    setAndReportParseError(columns.parserError());
    return false;
}

void LKStudyArchiveParser::delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &parser,
                                                                 const QStringList &fields)
{
    // The header is gathered in local lists and stored only when every field is good. One bad
    // field stops the data file, which ends the whole walk.
    if (!m_hasColumns) {
        QList<int> ids;
        QStringList kinds;
        for (const QString &field : fields) {
            int facet = 0;
            QString kind;
            if (!parseHeaderField(field, &facet, &kind)) {
                qCWarning(lcImportExport).noquote() << "Bad column header in study archive:" << field;
                parser.stopParsing();
                return;
            }
            ids.append(facet);
            kinds.append(kind);
        }
        m_hasColumns = true;
        m_columnFacetIds = ids;
        m_columnMediaTypes = kinds;
        return;
    }
    // Keeps the column lookups below in range. A shorter row is accepted, and its absent fields
    // count as empty. The test comes before the note begins, so a skipped row is never counted.
    if (fields.size() > m_columnFacetIds.size())
        return;
    if (!m_delegate)
        return;
    // Asked while no note is open, so a stop never leaves a half-reported one.
    if (m_delegate->studyArchiveParserShouldStop(*this)) {
        parser.stopParsing();
        return;
    }
    m_delegate->studyArchiveParserDidBeginNote(*this);
    bool missing = false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        // An empty field makes no call at all, so by itself it creates no facet.
        if (field.isEmpty())
            continue;
        const int facet = m_columnFacetIds.at(i);
        const QString &kind = m_columnMediaTypes.at(i);
        // The kinds were lower-cased with the header, so plain comparison is enough. Under the
        // columns "1 Text" and "2 Image", the row "Heart", "heart.png" reports the text for facet
        // 1 and then the image for facet 2. A kind outside these five is passed over.
        if (kind == QLatin1String("text")) {
            m_delegate->studyArchiveParserDidParseText(*this, field, facet);
        } else if (kind == QLatin1String("html")) {
            m_delegate->studyArchiveParserDidParseHTML(*this, field, facet);
        } else if (kind == QLatin1String("image") || kind == QLatin1String("audio") ||
                   kind == QLatin1String("video")) {
            // Looked up from the document's own folder. A name that cannot be resolved leaves out
            // that one value, and the rest of the row is still reported.
            const std::optional<QString> file = resolveMediaReference(m_currentDirectory, field);
            if (!file)
                missing = true;
            else if (kind == QLatin1String("image"))
                m_delegate->studyArchiveParserDidParseImageFile(*this, *file, facet);
            else if (kind == QLatin1String("audio"))
                m_delegate->studyArchiveParserDidParseAudioFile(*this, *file, facet);
            else
                m_delegate->studyArchiveParserDidParseVideoFile(*this, *file, facet);
        }
    }
    // One warning covers the row, however many of its files are missing.
    if (missing)
        qCWarning(lcImportExport).noquote()
            << "Failed to locate media for one or more columns in study archive parser. Note will be "
               "incomplete. Columns:"
            << fields.join(QLatin1String(", "));
    m_delegate->studyArchiveParserDidFinishNote(*this);
}

} // namespace lk
