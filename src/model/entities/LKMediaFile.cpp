#include "model/entities/LKMediaFile.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKNoteFacet.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/FolderFiles.h"
#include "foundation/Paths.h"
#include "foundation/UniqueId.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace lk {

const QString LKMediaFile::PathKey = QStringLiteral("path");

namespace {

// Folders rotated in this process: each is emptied once, at its first use.
struct RotatedFolders
{
    QMutex mutex;
    QSet<QString> folders;
};

RotatedFolders &rotatedFolders()
{
    static RotatedFolders rotated;
    return rotated;
}

// A store identifier we make is a UUID; one read from a downloaded store
// could be anything, so anything else goes in hashed.
QString storeToken(const PersistentStore *store)
{
    if (!store)
        return QStringLiteral("nostore");
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    const QString identifier = store->identifier();
    if (plain.match(identifier).hasMatch())
        return identifier;
    return QString::fromLatin1(
        QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// The media type is a file extension taken from an imported file's name;
// only letters and digits make it into a cache name.
QString safeExtension(const QString &type)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    return plain.match(type).hasMatch() ? type : QString();
}

void removeFolder(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        dir.removeRecursively();
}

} // namespace

LKMediaFile::LKMediaFile(const EntityDescription *entity) : generated::LKMediaFile(entity) {}

void LKMediaFile::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKMediaFile>(EntityName, {{PathKey, {DataKey, TypeKey}}},
                                                           {TemporaryFileKey});
}

// --- Cache folder ------------------------------------------------------------------

QString LKMediaFile::cacheDirectory(const Paths &paths)
{
    const QString directory =
        QDir(paths.cachesDirectory()).filePath(Paths::applicationName() + QStringLiteral("/Media"));
    RotatedFolders &rotated = rotatedFolders();
    QMutexLocker lock(&rotated.mutex);
    if (!rotated.folders.contains(directory)) {
        rotated.folders.insert(directory);
        rotateCacheDirectory(directory);
    }
    return directory;
}

void LKMediaFile::rotateCacheDirectory(const QString &directory)
{
    const QString old = directory + QStringLiteral(".old");
    // An ".old" left by a run that ended before its clean-up would make the
    // move fail and keep the stale files in place.
    removeFolder(old);
    QDir parent = QFileInfo(directory).dir();
    bool moved = false;
    if (QFileInfo::exists(directory)) {
        moved = parent.rename(QFileInfo(directory).fileName(), QFileInfo(old).fileName());
        if (!moved)
            removeFolder(directory);
    }
    if (!QDir().mkpath(directory))
        qCWarning(lcModel) << "Could not create the media cache folder" << directory;
    if (moved) {
        // Off the caller's thread, at the lowest priority (on Linux the nice
        // value belongs to the thread). A thread of its own rather than a
        // pooled one, so that nothing else runs at that priority.
        try {
            std::thread([old] {
                ::setpriority(PRIO_PROCESS, ::gettid(), 19);
                removeFolder(old);
            }).detach();
        } catch (const std::system_error &) {
            removeFolder(old);
        }
    }
}

// --- Cached file ----------------------------------------------------------------------

QString LKMediaFile::cacheFilename() const
{
    const ObjectID &id = objectID();
    QString base;
    if (id.isNull() || id.isTemporary()) {
        // Temporary ids restart with every coordinator, so they could name
        // another object's file; an unsaved object gets a name of its own.
        if (m_unsavedName.isEmpty())
            m_unsavedName = QStringLiteral("unsaved-") + UniqueId::processUniqueString();
        base = m_unsavedName;
    } else {
        base = storeToken(id.persistentStore()) +
               QString(id.uriPath()).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    const QString extension = safeExtension(type());
    const QString name = extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
    return isPlainPathComponent(name) ? name : QString();
}

QString LKMediaFile::path() const
{
    // The cache folder is the context's: an object that has left its
    // context has no file to give.
    if (!managedObjectContext())
        return {};
    const QDir directory(cacheDirectory(environment().paths()));
    // Only a regular file of our own counts as written: a link planted under
    // the name is replaced by the write below, never handed out or followed.
    if (!m_temporaryFile.isEmpty() && FolderFiles::isRegularFile(directory.path(), m_temporaryFile))
        return directory.filePath(m_temporaryFile);
    const QString name = cacheFilename();
    if (name.isEmpty())
        return {};
    m_temporaryFile = name;
    watchData();
    const QString filePath = directory.filePath(name);
    const QByteArray bytes = data();
    if (bytes.isNull())
        return filePath;
    QString error;
    if (!FolderFiles::write(directory.path(), name, bytes, &error)) {
        qCWarning(lcModel).noquote() << "Could not write the media file:" << error;
        // Not remembered: the next request tries again.
        m_temporaryFile.clear();
    }
    return filePath;
}

void LKMediaFile::setData(const QByteArray &value)
{
    generated::LKMediaFile::setData(value);
    forgetCachedFile();
}

void LKMediaFile::watchData() const
{
    if (m_watchingData)
        return;
    m_watchingData = true;
    // Every change of the bytes or the type (typed setter, key-value
    // setting, undo, a merge) makes the next path request write anew.
    auto *self = const_cast<LKMediaFile *>(this);
    const auto forget = [self](ManagedObject *, const QString &) { self->forgetCachedFile(); };
    self->addObserver(DataKey, forget);
    self->addObserver(TypeKey, forget);
}

void LKMediaFile::forgetCachedFile() const
{
    m_temporaryFile.clear();
}

QVariant LKMediaFile::valueForKey(const QString &key) const
{
    if (key == PathKey) {
        const QString p = path();
        return p.isEmpty() ? QVariant() : QVariant(p);
    }
    if (key == TemporaryFileKey)
        return m_temporaryFile.isEmpty() ? QVariant() : QVariant(m_temporaryFile);
    return generated::LKMediaFile::valueForKey(key);
}

void LKMediaFile::awakeFromFetch()
{
    generated::LKMediaFile::awakeFromFetch();
    const QString name = cacheFilename();
    if (!name.isEmpty() && FolderFiles::isRegularFile(cacheDirectory(environment().paths()), name)) {
        m_temporaryFile = name;
        watchData();
    }
}

void LKMediaFile::didTurnIntoFault()
{
    generated::LKMediaFile::didTurnIntoFault();
    forgetCachedFile();
}

// --- Repair -----------------------------------------------------------------------------

void LKMediaFile::repairForError(const Error &error)
{
    Q_UNUSED(error);
    if (!data().isEmpty())
        return;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    const QVariant self = objectVariant(this);
    const QList<ManagedObject *> facets = context->executeFetchRequest(FetchRequest(
        LKNoteFacet::EntityName,
        Predicate::withFormat(QStringLiteral("imageMediaFile = %@ OR imageThumbnailMediaFile = %@ OR "
                                             "videoPosterMediaFile = %@ OR videoMediaFile = %@ OR "
                                             "audioMediaFile = %@"),
                              {self, self, self, self, self})));
    ManagedObject *facet = facets.isEmpty() ? nullptr : facets.last();
    if (!facet) {
        // Used by no facet and unable to save: nothing would ever mend it,
        // and it would fail every later save of the library.
        context->deleteObject(this);
        return;
    }
    // The medium goes with its companion (image with thumbnail, video with
    // poster frame). This media file is always among what is removed, even
    // when the main medium is already missing: a thumbnail without data
    // left in place would fail every later save.
    QStringList keys;
    if (facet->toOne(LKNoteFacet::ImageMediaFileKey) == this ||
        facet->toOne(LKNoteFacet::ImageThumbnailMediaFileKey) == this)
        keys = {LKNoteFacet::ImageMediaFileKey, LKNoteFacet::ImageThumbnailMediaFileKey};
    else if (facet->toOne(LKNoteFacet::VideoMediaFileKey) == this ||
             facet->toOne(LKNoteFacet::VideoPosterMediaFileKey) == this)
        keys = {LKNoteFacet::VideoMediaFileKey, LKNoteFacet::VideoPosterMediaFileKey};
    else
        keys = {LKNoteFacet::AudioMediaFileKey};
    for (const QString &key : std::as_const(keys)) {
        if (ManagedObject *medium = facet->toOne(key)) {
            facet->setToOne(key, nullptr);
            context->deleteObject(medium);
        }
    }
}

} // namespace lk
