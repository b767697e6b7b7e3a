/*
 * Keeps a list of file names on disk while a piece of work is under way. The first non-empty
 * record() creates a uniquely named hidden journal in the folder, later calls append to it, and
 * clear() removes it. A journal that was never cleared stays behind, to be recognized by
 * isJournalName() and read back by read().
 */
#include "objectstore/internal/ExternalFileJournal.h"

#include "foundation/FolderFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace lk {

ExternalFileJournal::ExternalFileJournal(QString folder) : m_folder(std::move(folder)) {}

// Closes the descriptor but leaves the file, unlike clear(), so the recorded names outlive this
// object.
ExternalFileJournal::~ExternalFileJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Names are stored one per line, so a name must not contain a newline or read() would split it in
// two.
bool ExternalFileJournal::record(const QStringList &names, QString *error)
{
    if (names.isEmpty())
        return true;
    if (m_fd < 0) {
        QDir().mkpath(m_folder);
        m_name = QStringLiteral(".save-%1.journal").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // O_EXCL: never through anything planted under the name.
        const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + m_name);
        do {
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            if (error)
                *error = QStringLiteral("Cannot make the file list %1: %2")
                             .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
            // The descriptor is still negative here, so the next call tries again under a fresh
            // name.
            m_name.clear();
            return false;
        }
    }
    QByteArray lines;
    for (const QString &name : names)
        lines += name.toUtf8() + '\n';
    const char *data = lines.constData();
    qsizetype left = lines.size();
    // A write may take only part of the data: if 10 of 30 bytes go out, the next round sends the
    // remaining 20.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            if (error)
                *error = QStringLiteral("Cannot write the file list %1/%2: %3")
                             .arg(m_folder, m_name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

void ExternalFileJournal::clear()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    // The name is needed for the removal, so it is cleared last; a later record() then starts a
    // new journal.
    QFile::remove(m_folder + QLatin1Char('/') + m_name);
    m_name.clear();
}

QString ExternalFileJournal::temporaryName(const QString &name)
{
    return QLatin1Char('.') + name + QStringLiteral(".partial");
}

bool ExternalFileJournal::isJournalName(const QString &fileName)
{
    // Accepts upper-case hex only, which is why record() upper-cases the UUID; the two must change
    // together.
    static const QRegularExpression pattern(QStringLiteral("^\\.save-[0-9A-F-]+\\.journal$"));
    return pattern.match(fileName).hasMatch();
}

bool ExternalFileJournal::read(const QString &folder, const QString &journalName, QStringList *names)
{
    // Not through a link: a journal is a file this store wrote itself.
    const std::optional<QByteArray> bytes = FolderFiles::read(folder, journalName);
    if (!bytes)
        return false;
    // Appends to what the list already holds. The newline after the last name yields an empty
    // final piece, which is skipped.
    for (const QByteArray &line : bytes->split('\n')) {
        if (!line.isEmpty())
            names->append(QString::fromUtf8(line));
    }
    return true;
}

} // namespace lk
