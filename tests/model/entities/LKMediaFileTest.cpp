#include "LibraryModelFixture.h"

#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"

#include "foundation/Paths.h"
#include "support/objectstore/StoreFakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lk::modeltest {
namespace {

// Media files in a library on disk, so that saved objects keep their ids
// across contexts and a "restart" can reopen the same store.
class MediaFileTest : public LibraryModelFixture
{
protected:
    OpenOptions options() const override { return {.stores = Stores::Sqlite}; }

    LKMediaFile *media(const QByteArray &data, const QString &type)
    {
        auto *file = dynamic_cast<LKMediaFile *>(insert(LKMediaFile::EntityName));
        file->setData(data);
        file->setType(type);
        return file;
    }

    LKMediaFile *onlyMediaFile()
    {
        const QList<ManagedObject *> files = all(LKMediaFile::EntityName);
        return files.size() == 1 ? dynamic_cast<LKMediaFile *>(files.first()) : nullptr;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void overwrite(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

TEST_F(MediaFileTest, CacheFolderIsLarkspanMediaInTheUserCacheFolder)
{
    EXPECT_EQ(LKMediaFile::cacheDirectory(environment->paths()),
              QDir(environment->paths().cachesDirectory()).filePath(QStringLiteral("Larkspan/Media")));
    EXPECT_TRUE(QFileInfo(LKMediaFile::cacheDirectory(environment->paths())).isDir());
}

TEST_F(MediaFileTest, PathWritesTheFileOnceAndReusesIt)
{
    LKMediaFile *file = media("image bytes", QStringLiteral("png"));
    save();
    const QString path = file->path();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QFileInfo(LKMediaFile::cacheDirectory(environment->paths())).absoluteFilePath());
    EXPECT_TRUE(path.endsWith(QStringLiteral("_LKMediaFile_p1.png"))) << path.toStdString();
    EXPECT_EQ(contents(path), "image bytes");
    EXPECT_EQ(file->temporaryFile(), QFileInfo(path).fileName());
    EXPECT_FALSE(file->hasChanges()); // reading a path is no change of the object

    // A second request finds the file and does not write it again.
    overwrite(path, "marker");
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(file->valueForKey(LKMediaFile::PathKey).toString(), path);
    EXPECT_EQ(contents(path), "marker");
}

TEST_F(MediaFileTest, ChangedDataIsWrittenAgainUnderTheSameName)
{
    LKMediaFile *file = media("first", QStringLiteral("m4a"));
    save();
    const QString path = file->path();

    file->setData("second"); // typed setter
    EXPECT_TRUE(file->temporaryFile().isEmpty());
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(contents(path), "second");

    file->setValue(QByteArray("third"), LKMediaFile::DataKey); // key-value setting, as sync and paste do
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(contents(path), "third");
}

TEST_F(MediaFileTest, AfterARestartTheFileIsWrittenAnewUnderTheSameName)
{
    media("audio", QStringLiteral("mp3"));
    save();
    const QString path = onlyMediaFile()->path();

    // Same run, fresh context: the file is found at fetch and reused as it is.
    reopen();
    overwrite(path, "kept");
    LKMediaFile *refetched = onlyMediaFile();
    ASSERT_NE(refetched, nullptr);
    EXPECT_EQ(refetched->temporaryFile(), QFileInfo(path).fileName());
    EXPECT_EQ(refetched->path(), path);
    EXPECT_EQ(contents(path), "kept");

    // A start of the program empties the folder; the file comes back on request.
    LKMediaFile::rotateCacheDirectory(LKMediaFile::cacheDirectory(environment->paths()));
    reopen();
    EXPECT_FALSE(QFileInfo::exists(path));
    LKMediaFile *afterRestart = onlyMediaFile();
    ASSERT_NE(afterRestart, nullptr);
    EXPECT_TRUE(afterRestart->temporaryFile().isEmpty());
    EXPECT_EQ(afterRestart->path(), path);
    EXPECT_EQ(contents(path), "audio");
}

TEST_F(MediaFileTest, RotationEmptiesTheFolderEvenWhenAnOldFolderWasLeftBehind)
{
    const QString directory = LKMediaFile::cacheDirectory(environment->paths());
    overwrite(QDir(directory).filePath(QStringLiteral("stale.png")), "stale");
    ASSERT_TRUE(QDir().mkpath(directory + QStringLiteral(".old/leftover")));
    overwrite(directory + QStringLiteral(".old/leftover/file"), "x");

    LKMediaFile::rotateCacheDirectory(directory);
    EXPECT_TRUE(QFileInfo(directory).isDir());
    EXPECT_TRUE(QDir(directory).isEmpty());
}

TEST_F(MediaFileTest, LinksPlantedInTheCacheAreReplacedNeverWrittenThrough)
{
    const QDir home(environment->paths().homeDirectory());
    const QString outside = home.filePath(QStringLiteral("outside.png"));
    const QString dangling = home.filePath(QStringLiteral("created-outside.png"));
    overwrite(outside, "someone else's");
    LKMediaFile *first = media("first image", QStringLiteral("png"));
    LKMediaFile *second = media("second image", QStringLiteral("png"));
    save();

    // Planted before the first request: under the names the files will take.
    const QDir cache(LKMediaFile::cacheDirectory(environment->paths()));
    ASSERT_TRUE(QFile::link(outside, cache.filePath(first->cacheFilename())));
    ASSERT_TRUE(QFile::link(dangling, cache.filePath(second->cacheFilename())));
    for (LKMediaFile *file : {first, second}) {
        const QString path = file->path();
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_EQ(contents(path), file->data());
    }
    EXPECT_EQ(contents(outside), "someone else's");
    EXPECT_FALSE(QFileInfo::exists(dangling));

    // Planted in place of a file already written: the next request writes
    // the file again instead of handing out the link.
    const QString path = first->path();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(outside, path));
    EXPECT_EQ(first->path(), path);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contents(path), "first image");
    EXPECT_EQ(contents(outside), "someone else's");

    // A fetch does not take a link for the cached file either.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(outside, path));
    reopen();
    const QList<ManagedObject *> files = all(LKMediaFile::EntityName);
    for (ManagedObject *object : files) {
        auto *file = dynamic_cast<LKMediaFile *>(object);
        if (file->data() == "first image") {
            EXPECT_TRUE(file->temporaryFile().isEmpty());
        }
    }
}

TEST_F(MediaFileTest, WithoutDataAPathIsAnsweredAndNothingWritten)
{
    LKMediaFile *file = media(QByteArray(), QStringLiteral("png"));
    const QString path = file->path();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(MediaFileTest, AnUnsavedObjectHasANameOfItsOwnThatChangesWithSaving)
{
    LKMediaFile *file = media("bytes", QStringLiteral("png"));
    const QString unsaved = file->cacheFilename();
    EXPECT_TRUE(isPlainPathComponent(unsaved));
    EXPECT_EQ(file->cacheFilename(), unsaved);
    const QString path = file->path();
    save();
    EXPECT_NE(file->cacheFilename(), unsaved);
    // The file written before the save is still found.
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(contents(path), "bytes");
}

// The same row key in two stores must not share a cached file: a store
// replaced in the same run would otherwise show the old store's media.
TEST_F(MediaFileTest, NamesAreUniquePerStore)
{
    media("from the first store", QStringLiteral("png"));
    save();
    const QString firstPath = onlyMediaFile()->path();

    storePath = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Replacement.sqlite"));
    reopen();
    media("from the replacement", QStringLiteral("png"));
    save();
    reopen();
    LKMediaFile *replacement = onlyMediaFile();
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(replacement->temporaryFile().isEmpty());
    const QString secondPath = replacement->path();
    EXPECT_NE(secondPath, firstPath);
    EXPECT_EQ(contents(secondPath), "from the replacement");
    EXPECT_EQ(contents(firstPath), "from the first store");
}

// Media types come from imported file names and synced records, store
// identifiers from downloaded stores: neither may steer the cache path.
TEST_F(MediaFileTest, HostileTypesAndStoreIdentifiersStayInsideTheCacheFolder)
{
    const struct
    {
        const char *storeIdentifier;
        const char *type;
        const char *extension; // what the name ends with
    } cases[] = {
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "png", ".png"},
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "../../../.bashrc", "_p1"},
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "png/../../x", "_p1"},
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "/etc/passwd", "_p1"},
        {"../../../../tmp/evil", "png", ".png"},
        {"/absolute/store", "jpg", ".jpg"},
        {"..", "..", "_p1"},
    };
    const QString directory = QFileInfo(LKMediaFile::cacheDirectory(environment->paths())).absoluteFilePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.storeIdentifier) + " / " + c.type);
        reopenWithStore(std::make_unique<test::HostileStore>(model, QString::fromUtf8(c.storeIdentifier)));
        LKMediaFile *file = media("payload", QString::fromUtf8(c.type));
        save();
        const QString name = file->cacheFilename();
        EXPECT_TRUE(isPlainPathComponent(name)) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QString::fromUtf8(c.extension))) << name.toStdString();
        const QString path = file->path();
        EXPECT_EQ(QFileInfo(path).absolutePath(), directory);
        EXPECT_EQ(contents(path), "payload");
    }
}

// --- Repair ---------------------------------------------------------------------------

class MediaFileRepairTest : public LibraryModelFixture
{
protected:
    // A facet with an image and its thumbnail, or a video and its poster
    // frame, and audio.
    LKManagedObject *facetWith(const QStringList &keys)
    {
        // A facet that saves: it belongs to a note and has its text.
        LKManagedObject *facet = insert(LKNoteFacet::EntityName);
        facet->setToOne(LKNoteFacet::NoteKey, insert(LKNote::EntityName));
        facet->setToOne(LKNoteFacet::ScalableTextKey, insert(LKScalableText::EntityName));
        for (const QString &key : keys) {
            auto *file = dynamic_cast<LKMediaFile *>(insert(LKMediaFile::EntityName));
            file->setData("bytes of " + key.toUtf8());
            file->setType(QStringLiteral("png"));
            facet->setToOne(key, file);
        }
        return facet;
    }
    QStringList mediaKeys(ManagedObject *facet)
    {
        QStringList keys;
        for (const QString &key : {LKNoteFacet::ImageMediaFileKey, LKNoteFacet::ImageThumbnailMediaFileKey,
                                   LKNoteFacet::VideoMediaFileKey, LKNoteFacet::VideoPosterMediaFileKey,
                                   LKNoteFacet::AudioMediaFileKey}) {
            if (facet->toOne(key))
                keys.append(key);
        }
        return keys;
    }
};

TEST_F(MediaFileRepairTest, AMediumWithoutDataLeavesWithItsCompanionOnly)
{
    const QString image = LKNoteFacet::ImageMediaFileKey, thumb = LKNoteFacet::ImageThumbnailMediaFileKey;
    const QString video = LKNoteFacet::VideoMediaFileKey, poster = LKNoteFacet::VideoPosterMediaFileKey;
    const QString audio = LKNoteFacet::AudioMediaFileKey;
    const struct
    {
        QStringList media;
        QString broken;
        QStringList remaining;
    } cases[] = {
        {{image, thumb, audio}, thumb, {audio}},
        {{image, thumb, audio}, image, {audio}},
        {{image, thumb, audio}, audio, {image, thumb}},
        {{video, poster, audio}, poster, {audio}},
        {{video, poster, audio}, video, {audio}},
        {{thumb, audio}, thumb, {audio}}, // the image is already gone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.broken.toStdString() + " of " + c.media.join(QLatin1Char(',')).toStdString());
        LKManagedObject *facet = facetWith(c.media);
        auto *broken = dynamic_cast<LKMediaFile *>(facet->toOne(c.broken));
        broken->setData(QByteArray());
        QList<ManagedObject *> removed;
        for (const QString &key : c.media) {
            if (!c.remaining.contains(key))
                removed.append(facet->toOne(key));
        }
        broken->repairForError(Error());
        EXPECT_EQ(mediaKeys(facet), c.remaining);
        for (ManagedObject *m : removed)
            EXPECT_TRUE(m->isDeleted() || !m->managedObjectContext());
    }
}

TEST_F(MediaFileRepairTest, AMediumWithDataIsLeftAlone)
{
    LKManagedObject *facet =
        facetWith({LKNoteFacet::ImageMediaFileKey, LKNoteFacet::ImageThumbnailMediaFileKey});
    dynamic_cast<LKMediaFile *>(facet->toOne(LKNoteFacet::ImageMediaFileKey))
        ->repairForError(
            Error(QStringLiteral("x"), ManagedObjectContext::ValidationMissingMandatoryPropertyError));
    EXPECT_EQ(mediaKeys(facet).size(), 2);
}

// The library's repair loop: a failed save names the media file that lacks
// its data, repair takes the medium off, and the next save succeeds.
TEST_F(MediaFileRepairTest, AFailedSaveIsMendedByRepair)
{
    LKManagedObject *facet =
        facetWith({LKNoteFacet::ImageMediaFileKey, LKNoteFacet::ImageThumbnailMediaFileKey,
                   LKNoteFacet::AudioMediaFileKey});
    dynamic_cast<LKMediaFile *>(facet->toOne(LKNoteFacet::ImageThumbnailMediaFileKey))->setData(QByteArray());
    // An orphan without data can never be saved either.
    dynamic_cast<LKMediaFile *>(insert(LKMediaFile::EntityName))->setType(QStringLiteral("png"));

    Error error;
    ASSERT_FALSE(context->save(&error));
    QList<Error> errors{error};
    const QVariantList detailed = error.userInfoValue(ManagedObjectContext::DetailedErrorsKey).toList();
    if (!detailed.isEmpty()) {
        errors.clear();
        for (const QVariant &e : detailed)
            errors.append(e.value<Error>());
    }
    int repaired = 0;
    for (const Error &e : errors) {
        auto *object = dynamic_cast<LKManagedObject *>(
            objectFromVariant(e.userInfoValue(ManagedObjectContext::ValidationObjectErrorKey)));
        if (object && object->managedObjectContext() && !object->isDeleted()) {
            object->repairForError(e);
            ++repaired;
        }
    }
    EXPECT_GE(repaired, 2);
    save();
    EXPECT_EQ(mediaKeys(facet), QStringList{LKNoteFacet::AudioMediaFileKey});
    EXPECT_EQ(all(LKMediaFile::EntityName).size(), 1);
}

} // namespace
} // namespace lk::modeltest
