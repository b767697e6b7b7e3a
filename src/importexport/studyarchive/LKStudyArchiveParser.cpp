#include "importexport/studyarchive/LKStudyArchiveParser.h"

#include "foundation/Logging.h"
#include "importexport/delimited/LKMediaReference.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <algorithm>

#include <sys/stat.h>

namespace lk {

namespace {

bool isA(const QString &path, mode_t kind)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

} // namespace

LKStudyArchiveParser::LKStudyArchiveParser(QString unpackedFolder) : m_folder(std::move(unpackedFolder)) {}

Error LKStudyArchiveParser::archiveError()
{
    return Error::withDescription(
        QStringLiteral("LKErrorDomain"), ArchiveError, QObject::tr("Could not unzip or import the archive."),
        QObject::tr("Check that the file is a valid zip archive, and has the required directory structure. "
                    "Also check that the CSV/TSV data files are correctly formatted, and have the right "
                    "number of columns."));
}

void LKStudyArchiveParser::setAndReportParseError(const Error &underlying)
{
    m_parserError = underlying.isNull() ? archiveError() : archiveError().withUnderlyingError(underlying);
    if (m_delegate)
        m_delegate->studyArchiveParserDidFail(*this);
}

QString LKStudyArchiveParser::dataFileInDirectory(const QString &folder)
{
    for (const char *name : {"Data.csv", "Data.tsv"}) {
        const QString path = QDir(folder).filePath(QLatin1String(name));
        if (isA(path, S_IFREG))
            return path;
    }
    return {};
}

bool LKStudyArchiveParser::parseHeaderField(const QString &field, int *facet, QString *kind)
{
    // number, optional white space, a word, nothing after it
    qsizetype i = 0;
    const qsizetype n = field.size();
    while (i < n && field.at(i).isSpace())
        ++i;
    const qsizetype digits = i;
    while (i < n && field.at(i) >= QLatin1Char('0') && field.at(i) <= QLatin1Char('9'))
        ++i;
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

bool LKStudyArchiveParser::parse()
{
    m_parserError = Error();
    if (m_delegate)
        m_delegate->studyArchiveParserDidBegin(*this);
    const QString archive = QDir(m_folder).filePath(QStringLiteral("Archive"));
    const QString ungrouped = QDir(archive).filePath(QStringLiteral("Ungrouped"));
    const QString groups = QDir(archive).filePath(QStringLiteral("Groups"));
    if (!isA(archive, S_IFDIR)) {
        setAndReportParseError({});
        return false;
    }
    if (isA(ungrouped, S_IFDIR) && !parseDataInDirectory(ungrouped, QString()))
        return false;
    if (isA(groups, S_IFDIR) && !parseDirectory(groups, true, 0))
        return false;
    if (m_delegate)
        m_delegate->studyArchiveParserDidFinish(*this);
    return true;
}

bool LKStudyArchiveParser::parseDirectory(const QString &folder, bool isGroupsRoot, int depth)
{
    if (depth > MaximumDepth) {
        setAndReportParseError({});
        return false;
    }
    const QString name = QFileInfo(folder).fileName();
    if (!isGroupsRoot && !dataFileInDirectory(folder).isEmpty())
        return parseDataInDirectory(folder, name);
    if (!isGroupsRoot && m_delegate)
        m_delegate->studyArchiveParserDidBeginGroup(*this, name);
    // By name, in code-point order, whatever the locale.
    QStringList children = QDir(folder).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    std::sort(children.begin(), children.end());
    for (const QString &child : children) {
        const QString path = QDir(folder).filePath(child);
        if (!isA(path, S_IFDIR))
            continue;
        if (!parseDirectory(path, false, depth + 1))
            return false;
    }
    if (!isGroupsRoot && m_delegate)
        m_delegate->studyArchiveParserDidFinishGroup(*this, name);
    return true;
}

bool LKStudyArchiveParser::parseDataInDirectory(const QString &folder, const QString &name)
{
    m_currentDirectory = folder;
    if (m_delegate)
        m_delegate->studyArchiveParserDidBeginDocument(*this, name);
    m_hasColumns = false;
    m_columnFacetIds.clear();
    m_columnMediaTypes.clear();
    const QString data = dataFileInDirectory(folder);
    if (!data.isEmpty()) {
        LKDelimitedColumnsParser columns(data);
        columns.setDelimiter(data.endsWith(QLatin1String(".csv")) ? QLatin1Char(',') : QLatin1Char('\t'));
        columns.setDelegate(this);
        if (!columns.parse()) {
            setAndReportParseError(columns.parserError());
            return false;
        }
    }
    if (m_delegate)
        m_delegate->studyArchiveParserDidFinishDocument(*this, name);
    return true;
}

void LKStudyArchiveParser::delimitedColumnsParserDidParseColumns(LKDelimitedColumnsParser &parser,
                                                                 const QStringList &fields)
{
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
    if (fields.size() > m_columnFacetIds.size())
        return;
    if (!m_delegate)
        return;
    if (m_delegate->studyArchiveParserShouldStop(*this)) {
        parser.stopParsing();
        return;
    }
    m_delegate->studyArchiveParserDidBeginNote(*this);
    bool missing = false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        if (field.isEmpty())
            continue;
        const int facet = m_columnFacetIds.at(i);
        const QString &kind = m_columnMediaTypes.at(i);
        if (kind == QLatin1String("text")) {
            m_delegate->studyArchiveParserDidParseText(*this, field, facet);
        } else if (kind == QLatin1String("html")) {
            m_delegate->studyArchiveParserDidParseHTML(*this, field, facet);
        } else if (kind == QLatin1String("image") || kind == QLatin1String("audio") ||
                   kind == QLatin1String("video")) {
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
    if (missing)
        qCWarning(lcImportExport).noquote()
            << "Failed to locate media for one or more columns in study archive parser. Note will be "
               "incomplete. Columns:"
            << fields.join(QLatin1String(", "));
    m_delegate->studyArchiveParserDidFinishNote(*this);
}

} // namespace lk
