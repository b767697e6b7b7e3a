/*
 * Supplies what importers share: default imports that fail with an empty error, the cancel error,
 * and tests for media that can be imported. The tests rest on three lists of lower-case
 * extensions. The member tests also require the file to exist, while the free function at the end
 * judges the name alone.
 */
#include "importexport/LKImporter.h"
#include "importexport/delimited/LKMediaReference.h"

#include <QFileInfo>
#include <QObject>

namespace lk {

namespace {

const QStringList &imageExtensions()
{
    static const QStringList extensions = {QStringLiteral("tif"), QStringLiteral("tiff"),
                                           QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("png"), QStringLiteral("gif")};
    return extensions;
}

const QStringList &soundExtensions()
{
    static const QStringList extensions = {QStringLiteral("m4a"), QStringLiteral("wav"),
                                           QStringLiteral("aiff"), QStringLiteral("mp3"),
                                           QStringLiteral("aac")};
    return extensions;
}

const QStringList &videoExtensions()
{
    static const QStringList extensions = {QStringLiteral("m4v"), QStringLiteral("mov")};
    return extensions;
}

} // namespace

Error LKImporter::cancelledError()
{
    return Error::withDescription(QStringLiteral("LKErrorDomain"), CancelledError,
                                  QObject::tr("The import was cancelled."),
                                  QObject::tr("Nothing of it was imported."));
}

LKImporter::LKImporter() = default;
LKImporter::~LKImporter() = default;

bool LKImporter::importFromPath(const QString &, LKLibrary *, Error *error)
{
    if (error)
        *error = Error();
    return false;
}

bool LKImporter::importFromSourceObject(const QVariant &source, LKLibrary *library, Error *error)
{
    // A file importer takes the object as a path; a value that doesn't convert to a string gives
    // an empty one.
    if (importsFromFile())
        return importFromPath(source.toString(), library, error);
    if (error)
        *error = Error();
    return false;
}

bool LKImporter::fileHasExtension(const QString &path, const QStringList &extensions) const
{
    // A relative path is resolved against the current directory; an absolute one ignores it.
    const QFileInfo info(m_currentDirectory, path);
    return info.exists() && extensions.contains(info.suffix().toLower());
}

bool LKImporter::fileContainsImportableImage(const QString &path) const
{
    return fileHasExtension(path, imageExtensions());
}

bool LKImporter::fileContainsImportableSound(const QString &path) const
{
    return fileHasExtension(path, soundExtensions());
}

bool LKImporter::fileContainsImportableVideo(const QString &path) const
{
    return fileHasExtension(path, videoExtensions());
}

bool hasImportableMediaExtension(QStringView name)
{
    // Cutting at the last slash first keeps a dot in a folder name from counting: "media.d/readme"
    // has no extension. For "a/pic.JPEG" the name has 8 characters and its dot is at 3, so 8 - 3 -
    // 1 = 4 passes the length test and "jpeg" is looked up.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QStringView fileName = slash < 0 ? name : name.sliced(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Longer than any of the extensions: not one of them.
    if (dot < 0 || fileName.size() - dot - 1 > 4)
        return false;
    const QString suffix = fileName.sliced(dot + 1).toString().toLower();
    return imageExtensions().contains(suffix) || soundExtensions().contains(suffix) ||
           videoExtensions().contains(suffix);
}

} // namespace lk
