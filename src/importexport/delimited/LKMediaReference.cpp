/*
 * Turns a name found in a document into a path in two stages: the text of the name is checked
 * first, then the path is walked down from the folder one component at a time. A name refused by
 * its text costs no disk access.
 */
#include "importexport/delimited/LKMediaReference.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace lk {

namespace {

bool lstatIs(const QString &path, mode_t kind)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return (info.st_mode & S_IFMT) == kind;
}

} // namespace

std::optional<QString> resolveMediaReference(const QString &folder, const QString &name)
{
    // A NUL would end the encoded path early for stat and lstat, so they would look at another
    // file than the one returned.
    if (folder.isEmpty() || name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
        name.contains(QChar(u'\0')))
        return std::nullopt;
    QStringList components = name.split(QLatin1Char('/'));
    QStringList plain;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &part = components.at(i);
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part.isEmpty())
            return std::nullopt;
        plain.append(part);
    }
    if (plain.isEmpty())
        return std::nullopt;
    // The document's own folder was chosen by the user and may be reached
    // through a link; nothing below it may.
    QString path = QDir::cleanPath(folder);
    struct stat root = {};
    if (::stat(QFile::encodeName(path).constData(), &root) != 0 || !S_ISDIR(root.st_mode))
        return std::nullopt;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        path += QLatin1Char('/') + plain.at(i);
        const bool last = i + 1 == plain.size();
        // For "img/./a.png" the walk asks for a folder "img", then a regular file "a.png".
        if (!lstatIs(path, last ? S_IFREG : S_IFDIR))
            return std::nullopt;
    }
    return path;
}

} // namespace lk
