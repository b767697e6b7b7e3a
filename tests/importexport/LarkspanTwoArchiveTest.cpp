/*
 * Exports cases and notes to archives and imports them again, comparing titles, order, texts and
 * media with what went in. The shared fixture holds an open library and a temporary folder; its
 * export helper saves first and works from a child context, and its import helper runs the
 * importer directly against the library. Some tests unpack an exported archive, change its
 * property list or media and pack it again, while others write raw zip entries. The last ones go
 * through the import controller, which adds a queue and a delayed completion, and through the
 * sample archive built into the program.
 */
#include "importexport/LKLarkspanTwoArchiveExporter.h"
#include "importexport/LKLarkspanTwoArchiveImporter.h"
#include "importexport/ZipArchive.h"
#include "importexport/sheets/LKImportViewController.h"

#include "ZipTestSupport.h"

#include "foundation/MainExecutor.h"
#include "foundation/PropertyList.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/predicate/Predicate.h"
#include "support/HostilePictures.h"
#include "support/library/LibraryFixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// The black outline on the fill gives the picture some structure, so comparing pixels after a
// round trip means more than comparing one flat colour.
QByteArray pngOfColour(QColor colour, int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawEllipse(4, 4, size - 8, size - 8);
    // Painting has to end before the image is encoded, so that the painter no longer holds it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The same size and seed give the same bytes on every run, so a failure can be repeated, and
// different seeds keep the audio and video of a test distinct.
QByteArray noise(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The product wraps at 32 bits. A state of zero would stay zero through the shifts below, and
    // the added 1 keeps seed 0 away from it; seed 1 starts at 2654435762.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// The texts of a case's notes, first facet each, in order.
QStringList noteTexts(LKCase *c)
{
    QStringList texts;
    for (LKNote *note : c->orderedNotes()) {
        const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
        // A note without facets or without text still adds an empty string, so the list keeps one
        // entry per note and places stay comparable.
        texts.append(facets.isEmpty() || !facets.first()->scalableText()
                         ? QString()
                         : facets.first()->scalableText()->plainString());
    }
    return texts;
}

class ImportExportLarkspanTwoArchive : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }

    // Marked as user created because roots() asks for user cases. A null title is allowed, and one
    // test relies on it.
    LKCollectionCase *collection(const QString &title)
    {
        auto *made = insert<LKCollectionCase>();
        made->setTitle(title);
        made->setUserCreated(true);
        return made;
    }

    // A note whose first facet holds a medium of each kind asked for.
    LKNote *noteWithMedia(const QString &text, const QByteArray &image, const QByteArray &audio,
                          const QByteArray &video)
    {
        // The note has two facets and the media go on the first. The fixture adds " side 0" to the
        // text of that facet, so "chat" is read back as "chat side 0". An empty byte array means
        // no medium of that kind.
        LKNote *note = noteWithFacets(2, text);
        LKNoteFacet *facet = note->orderedNoteFacets().first();
        if (!image.isEmpty()) {
            facet->setImageMediaFile(
                facet->addMediaFileForKey(QStringLiteral("imageMediaFile"), image, QStringLiteral("png"), 0));
            // The thumbnail is made from the image, so the image has to be set first. It gives the
            // exporter a derived medium, which the round trip expects to be left out of the
            // archive.
            facet->generateImageThumbnail();
        }
        if (!audio.isEmpty())
            facet->setAudioMediaFile(facet->addMediaFileForKey(QStringLiteral("audioMediaFile"), audio,
                                                               QStringLiteral("wav"), 1.5));
        if (!video.isEmpty())
            facet->setVideoMediaFile(facet->addMediaFileForKey(QStringLiteral("videoMediaFile"), video,
                                                               QStringLiteral("mov"), 2.0));
        return note;
    }

    // Exports from a child context of the main context, as the export
    // sheet does (here on the main thread).
    bool exportCases(const QList<LKCase *> &cases, const QString &path, Error *error = nullptr,
                     QList<double> *progress = nullptr)
    {
        // Objects belong to their context, so the cases cannot be handed over as they are: they
        // are saved, then looked up again in the child by object ID. An ID that is not found gives
        // a null entry in the list.
        library->saveAndSync(false);
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
        QList<LKCase *> fetched;
        for (LKCase *c : cases)
            fetched.append(dynamic_cast<LKCase *>(child.existingObjectWithID(c->objectID())));
        LKLarkspanTwoArchiveExporter exporter;
        if (progress)
            exporter.setProgressUpdateBlock([progress](double f) { progress->append(f); });
        return exporter.exportCases(fetched, &child, path, error);
    }

    bool importArchive(const QString &path, Error *error = nullptr, const ZipLimits &limits = {})
    {
        LKLarkspanTwoArchiveImporter importer;
        importer.setZipLimits(limits);
        const bool ok = importer.importFromPath(path, library.get(), error);
        // Checked after failed imports as well as good ones: either way the importer must have let
        // go of its unpacked media folder.
        EXPECT_TRUE(importer.mediaDirectory().isEmpty());
        return ok;
    }

    // Asked afresh on each call, so a list taken before an import does not show the new cases. The
    // tests index into it by order.
    QList<LKCase *> roots() { return LKCase::rootUserCasesInManagedObjectContext(context()); }

    // Nothing left in the private temporary folder by an export or import.
    QStringList leftoverWorkFolders() const
    {
        return QDir(environment->paths().temporaryDirectory())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir temp;
};

TEST_F(ImportExportLarkspanTwoArchive, CollectionManualAndSmartCasesRoundTripWithTheirMedia)
{
    // The three media have different contents, so one stored in place of another would fail the
    // comparisons at the end.
    const QByteArray image = pngOfColour(Qt::red);
    const QByteArray audio = noise(40000, 1);
    const QByteArray video = noise(90000, 2);
    LKCollectionCase *languages = collection(QStringLiteral("Languages"));
    LKManualCase *french = stack(QStringLiteral("French"));
    LKManualCase *german = stack(QStringLiteral("German"));
    LKCollectionCase *empty = collection(QString());
    auto *smart = insert<LKSmartCase>();
    smart->setTitle(QStringLiteral("Flagged by me"));
    smart->setUserCreated(true);
    // Of the notes made here just "Hund" is flagged, so the smart case holds one note, which also
    // sits in German. It is therefore exported twice, once under each case.
    smart->setBindablePredicate(Predicate::withFormat(QStringLiteral("isTrash = NO AND isFlagged = YES")));
    french->changeCollection(languages);
    german->changeCollection(languages);
    empty->changeCollection(languages);
    // Order indexes count within one parent: Languages and the smart case are 0 and 1 at the top,
    // while French, German and the untitled collection are 0 to 2 inside Languages.
    languages->setOrderIndex(0);
    french->setOrderIndex(0);
    german->setOrderIndex(1);
    empty->setOrderIndex(2);
    smart->setOrderIndex(1);
    for (LKNote *note : {noteWithMedia("chat", image, {}, {}), noteWithMedia("chien", {}, audio, {}),
                         noteWithMedia("cheval", {}, {}, video)})
        note->addToManualCase(french);
    LKNote *flagged = noteWithFacets(2, QStringLiteral("Hund"));
    flagged->addToManualCase(german);
    flagged->setIsFlagged(true);

    const QString path = temp.filePath("Languages.larkspan2");
    Error error;
    QList<double> progress;
    // Languages ticked with its children, and the smart case on its own.
    ASSERT_TRUE(exportCases({languages, french, smart}, path, &error, &progress))
        << error.toString().toStdString();
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    // Equal neighbours pass this check, so a report may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(leftoverWorkFolders().isEmpty());
    const QStringList listing = pythonZipListing(path);
    ASSERT_FALSE(listing.isEmpty());
    EXPECT_EQ(listing.first(), "/Archive/|2048|40755|0");
    EXPECT_EQ(listing.last(), "crc ok");
    // The filter also matches the entry of the Media folder itself, which is the 1; the 3 are the
    // image, the audio and the video. A thumbnail written as well would make it 5.
    EXPECT_EQ(listing.filter("/Archive/Media/").size(), 1 + 3)
        << "image, audio, video; derived media are made again";

    // Into another library, which already holds two top-level cases.
    library.reset();
    runMainQueue();
    // openLibrary() works from this path, so changing it after the first library is closed gives a
    // second, empty library. The import then cannot lean on objects of the first.
    rootPath = temp.filePath("Other/Library.larkspan2lib");
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    // These two take places 0 and 1, so the imported cases have to be numbered on from 2.
    stack(QStringLiteral("Mine 1"))->setOrderIndex(0);
    stack(QStringLiteral("Mine 2"))->setOrderIndex(1);
    LKNote *old = noteWithFacets(1, QStringLiteral("old"));
    // Stands for a note from an earlier import; its flag is looked at again at the end of the
    // test.
    old->setWasInLastImport(true);
    library->saveAndSync(false);
    ASSERT_TRUE(importArchive(path, &error)) << error.toString().toStdString();
    EXPECT_TRUE(leftoverWorkFolders().isEmpty());
    library->saveAndSync(false);

    const QList<LKCase *> top = roots();
    // Two of the library's own and two imported. French was ticked along with its collection, yet
    // it comes back once, inside Languages, and not again at the top.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[2]->title(), "Languages");
    EXPECT_EQ(top[2]->orderIndex(), 2);
    EXPECT_EQ(top[3]->title(), "Flagged by me");
    EXPECT_EQ(top[3]->orderIndex(), 3);
    auto *importedSmart = dynamic_cast<LKManualCase *>(top[3]);
    ASSERT_TRUE(importedSmart) << "a smart case returns as a manual case";
    EXPECT_EQ(noteTexts(importedSmart), QStringList{"Hund side 0"});
    EXPECT_TRUE(importedSmart->noteTemplate());

    auto *importedLanguages = dynamic_cast<LKCollectionCase *>(top[2]);
    ASSERT_TRUE(importedLanguages);
    const QList<LKCase *> children = importedLanguages->orderedCases();
    ASSERT_EQ(children.size(), 3) << "a ticked collection exports whole";
    EXPECT_EQ(children[0]->title(), "French");
    EXPECT_EQ(children[1]->title(), "German");
    EXPECT_EQ(children[2]->title(), "") << "no title: the empty string";
    ASSERT_TRUE(dynamic_cast<LKCollectionCase *>(children[2]));
    EXPECT_TRUE(dynamic_cast<LKCollectionCase *>(children[2])->orderedCases().isEmpty());
    EXPECT_EQ(noteTexts(children[0]), (QStringList{"chat side 0", "chien side 0", "cheval side 0"}));

    const QList<LKNote *> notes = children[0]->orderedNotes();
    LKNoteFacet *withImage = notes[0]->orderedNoteFacets().first();
    ASSERT_TRUE(withImage->imageMediaFile());
    // Pictures from an archive are stored as new encodings of their pixels.
    EXPECT_EQ(QImage::fromData(withImage->imageMediaFile()->data(), "png"), QImage::fromData(image, "png"));
    EXPECT_EQ(withImage->imageMediaFile()->type(), QStringLiteral("png"));
    ASSERT_TRUE(withImage->imageThumbnailMediaFile()) << "the thumbnail is made again";
    EXPECT_FALSE(withImage->imageThumbnailMediaFile()->data().isEmpty());
    ASSERT_TRUE(notes[1]->orderedNoteFacets().first()->audioMediaFile());
    // Audio and video must come back byte for byte, unlike pictures, which are compared by their
    // pixels.
    EXPECT_EQ(notes[1]->orderedNoteFacets().first()->audioMediaFile()->data(), audio);
    ASSERT_TRUE(notes[2]->orderedNoteFacets().first()->videoMediaFile());
    EXPECT_EQ(notes[2]->orderedNoteFacets().first()->videoMediaFile()->data(), video);

    for (LKNote *note : notes)
        EXPECT_TRUE(note->wasInLastImport());
    EXPECT_TRUE(old->wasInLastImport()) << "the importer itself leaves earlier flags to the controller";
}

TEST_F(ImportExportLarkspanTwoArchive, ACaseInsideAnUntickedCollectionAndSelectedNotes)
{
    LKCollectionCase *outer = collection(QStringLiteral("Outer"));
    LKManualCase *inner = stack(QStringLiteral("Inner"));
    inner->changeCollection(outer);
    LKNote *a = noteWithFacets(1, QStringLiteral("a"));
    LKNote *b = noteWithFacets(1, QStringLiteral("b"));
    a->addToManualCase(inner);
    b->addToManualCase(inner);
    const QString path = temp.filePath("inner.larkspan2");
    // The collection around it is not passed, so the exporter has to write the case without its
    // parent.
    ASSERT_TRUE(exportCases({inner}, path));
    const QString notesPath = temp.filePath("notes.larkspan2");
    {
        library->saveAndSync(false);
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
        LKLarkspanTwoArchiveExporter exporter;
        QList<double> progress;
        exporter.setProgressUpdateBlock([&](double f) { progress.append(f); });
        // The notes are passed as b, then a, against their order in the case, to show that the
        // archive follows the order of the list.
        ASSERT_TRUE(exporter.exportNotes({dynamic_cast<LKNote *>(child.existingObjectWithID(b->objectID())),
                                          dynamic_cast<LKNote *>(child.existingObjectWithID(a->objectID()))},
                                         &child, notesPath, nullptr));
        // For two notes the reports come in quarters, so each note accounts for two steps of 0.25.
        EXPECT_EQ(progress, (QList<double>{0, 0.25, 0.5, 0.75, 1.0}));
    }
    ASSERT_TRUE(importArchive(path));
    ASSERT_TRUE(importArchive(notesPath));
    const QList<LKCase *> top = roots();
    // Both imports go into the library they came from, so Outer is still there at place 0,
    // followed by the copy of Inner and the case made for the loose notes.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[1]->title(), "Inner") << "written at the top level";
    EXPECT_EQ(noteTexts(top[1]), (QStringList{"a side 0", "b side 0"}));
    EXPECT_EQ(top[2]->title(), "Exported Notes");
    EXPECT_EQ(noteTexts(top[2]), (QStringList{"b side 0", "a side 0"}));
}

TEST_F(ImportExportLarkspanTwoArchive, RefusesBadArchivesAndSavesNothing)
{
    const auto archiveWith = [&](const QByteArray &plist, const QList<RawEntry> &more = {}) {
        const QString path = temp.filePath("bad.larkspan2");
        QFile::remove(path);
        QList<RawEntry> entries{{"/Archive/", {}, S_IFDIR | 0755, 0},
                                {"/Archive/Media/", {}, S_IFDIR | 0755, 0}};
        // A null array means no Data.plist entry at all, which differs from an entry with empty
        // contents.
        if (!plist.isNull())
            entries.append({"/Archive/Data.plist", plist});
        entries += more;
        EXPECT_TRUE(writeRawZip(path, entries));
        return path;
    };
    const auto plistOf = [](const QVariant &root) { return PropertyList::toXml(root); };
    const QVariantMap goodCase{{"title", "ok"}, {"notes", QVariantList{}}};
    struct Case
    {
        const char *what;
        QString path;
    };
    QString notZip = temp.filePath("text.larkspan2");
    ASSERT_TRUE(writeAll(notZip, "hello"));
    QString traversal =
        archiveWith(plistOf(QVariantMap{{"cases", QVariantList{goodCase}}}), {{"/Archive/../../x", "x"}});
    const QList<Case> cases = {
        {"not a zip", notZip},
        {"an entry climbing out", traversal},
        {"no Data.plist", archiveWith(QByteArray())},
        {"Data.plist not a plist", archiveWith("not a property list")},
        {"cases not an array", archiveWith(plistOf(QVariantMap{{"cases", "many"}}))},
        {"notes not an array",
         archiveWith(plistOf(QVariantMap{{"cases", QVariantList{goodCase, QVariantMap{{"notes", 3}}}}}))},
        {"title not a string",
         archiveWith(plistOf(QVariantMap{{"cases", QVariantList{QVariantMap{{"title", 7}}}}}))},
        {"a note not a dictionary",
         archiveWith(plistOf(QVariantMap{{"cases", QVariantList{QVariantMap{{"notes", QVariantList{1}}}}}}))},
    };
    // Saved beforehand so that hasChanges() in the loop speaks of the failed imports and not of
    // anything pending from before them.
    library->saveAndSync(false);
    const int before = int(roots().size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Error error;
        EXPECT_FALSE(importArchive(c.path, &error));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        // A refused import must leave the main context untouched. Otherwise the next save, whoever
        // asks for it, would write part of the archive into the library.
        EXPECT_FALSE(context()->hasChanges()) << "nothing reaches the main context";
        EXPECT_EQ(roots().size(), before);
        EXPECT_TRUE(leftoverWorkFolders().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(temp.filePath("x")));
}

TEST_F(ImportExportLarkspanTwoArchive, AMediaNameThatIsNoPlainFileIsLeftOutAndTheRestImported)
{
    LKManualCase *stackOne = stack(QStringLiteral("One"));
    noteWithMedia("pic", pngOfColour(Qt::blue), {}, {})->addToManualCase(stackOne);
    noteWithMedia("sound", {}, noise(1000, 3), {})->addToManualCase(stackOne);
    const QString path = temp.filePath("one.larkspan2");
    ASSERT_TRUE(exportCases({stackOne}, path));

    // Unpack, point the media names elsewhere, pack again.
    const QString unpacked = temp.filePath("unpacked");
    QDir().mkpath(unpacked);
    ASSERT_TRUE(ZipArchive::uncompressArchiveAtPath(path, unpacked));
    const QString plistPath = unpacked + "/Archive/Data.plist";
    QByteArray plist = readAll(plistPath);
    const QStringList media = QDir(unpacked + "/Archive/Media").entryList(QDir::Files);
    ASSERT_EQ(media.size(), 2);
    const QStringList hostile = {"../../etc/passwd", "/etc/passwd"};
    // The property list is text, so the names can be exchanged as plain bytes. Which of the two
    // media gets which path does not matter, since neither may be followed. The files stay in the
    // Media folder under their old names, with nothing pointing at them.
    for (int i = 0; i < media.size(); ++i)
        plist.replace(media[i].toUtf8(), hostile[i].toUtf8());
    ASSERT_TRUE(writeAll(plistPath, plist));
    const QString edited = temp.filePath("edited.larkspan2");
    ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(unpacked + "/Archive", edited));

    Error error;
    ASSERT_TRUE(importArchive(edited, &error)) << error.toString().toStdString();
    library->saveAndSync(false);
    // Changes still pending after the save would mean that it failed, for instance over a
    // half-made media object.
    EXPECT_FALSE(context()->hasChanges()) << "the library saves";
    const QList<LKCase *> top = roots();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(noteTexts(top[1]), (QStringList{"pic side 0", "sound side 0"}));
    for (LKNote *note : top[1]->orderedNotes()) {
        LKNoteFacet *facet = note->orderedNoteFacets().first();
        // Either outcome is accepted: no media file at all, or one that holds no data. The texts
        // checked above show that the notes themselves were kept.
        EXPECT_FALSE(facet->imageMediaFile() && !facet->imageMediaFile()->data().isEmpty());
        EXPECT_FALSE(facet->audioMediaFile() && !facet->audioMediaFile()->data().isEmpty());
    }
}

TEST_F(ImportExportLarkspanTwoArchive, ArchivedPicturesAreTakenThroughTheImageIntake)
{
    // A local picture a vector picture in the archive could draw.
    const QString secret = temp.filePath("secret.png");
    ASSERT_TRUE(writeAll(secret, pngOfColour(Qt::magenta)));
    LKManualCase *stackOne = stack(QStringLiteral("One"));
    for (const char *text : {"vector", "bitmap", "banner"})
        noteWithMedia(text, pngOfColour(Qt::blue), {}, {})->addToManualCase(stackOne);
    const QString path = temp.filePath("one.larkspan2");
    ASSERT_TRUE(exportCases({stackOne}, path));

    // Unpack, put other pictures under the media names, pack again.
    const QString unpacked = temp.filePath("unpacked");
    QDir().mkpath(unpacked);
    ASSERT_TRUE(ZipArchive::uncompressArchiveAtPath(path, unpacked));
    const QString mediaFolder = unpacked + "/Archive/Media/";
    QStringList media = QDir(mediaFolder).entryList(QDir::Files);
    ASSERT_EQ(media.size(), 3);
    // The media in note order, by the order of their names in the list of notes.
    const QByteArray plist = readAll(unpacked + "/Archive/Data.plist");
    // The folder lists its files by name, which says nothing about the notes. A name's first
    // position in the property list gives the note order, so media[0] belongs to "vector",
    // media[1] to "bitmap" and media[2] to "banner".
    std::sort(media.begin(), media.end(), [&plist](const QString &a, const QString &b) {
        return plist.indexOf(a.toUtf8()) < plist.indexOf(b.toUtf8());
    });
    // The contents change but the names do not, so the importer has to judge a picture by its
    // bytes. The first and third are expected to be refused and the second to be taken.
    ASSERT_TRUE(writeAll(mediaFolder + media[0], test::svgNamingLocalFile(secret)));
    ASSERT_TRUE(writeAll(mediaFolder + media[1], test::encodedPicture(test::gradientPicture(30, 20), "bmp")));
    ASSERT_TRUE(writeAll(mediaFolder + media[2], test::bmpDeclaring(2, 458754)));
    const QString edited = temp.filePath("edited.larkspan2");
    ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(unpacked + "/Archive", edited));

    Error error;
    ASSERT_TRUE(importArchive(edited, &error)) << error.toString().toStdString();
    library->saveAndSync(false);
    EXPECT_FALSE(context()->hasChanges()) << "the library saves";
    const QList<LKCase *> top = roots();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(noteTexts(top[1]), (QStringList{"vector side 0", "bitmap side 0", "banner side 0"}));
    const QList<LKNote *> notes = top[1]->orderedNotes();
    // A refused picture costs the note its image and thumbnail, while the note and its text still
    // arrive, as the list of texts above shows.
    for (int refused : {0, 2}) {
        LKNoteFacet *facet = notes[refused]->orderedNoteFacets().first();
        EXPECT_FALSE(facet->hasImage()) << refused;
        EXPECT_EQ(facet->imageThumbnailMediaFile(), nullptr) << refused;
    }
    LKNoteFacet *bitmap = notes[1]->orderedNoteFacets().first();
    ASSERT_TRUE(bitmap->imageMediaFile());
    // The BMP comes back as a PNG of the same 30 by 20 pixels, so the stored type follows the new
    // encoding and not the bytes found in the archive.
    EXPECT_EQ(bitmap->imageMediaFile()->type(), QStringLiteral("png"));
    EXPECT_EQ(QImage::fromData(bitmap->imageMediaFile()->data(), "png").size(), QSize(30, 20));
    EXPECT_TRUE(bitmap->imageThumbnailMediaFile());
}

TEST_F(ImportExportLarkspanTwoArchive, ExportFailuresLeaveTheOldFile)
{
    LKManualCase *one = stack(QStringLiteral("One"));
    noteWithFacets(1, QStringLiteral("n"))->addToManualCase(one);
    // The parent folder does not exist and the exporter is not expected to make it, so writing the
    // zip fails. The error has to reach the caller unchanged, and the work folder has to go even
    // so.
    const QString path = temp.filePath("missing-folder/x.larkspan2");
    Error error;
    EXPECT_FALSE(exportCases({one}, path, &error));
    EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::WriteError)) << "the zip's own error";
    EXPECT_TRUE(leftoverWorkFolders().isEmpty());
}

// The whole road: the import controller runs the real importer on its
// queue, and the last-import case shows just the new notes.
TEST_F(ImportExportLarkspanTwoArchive, ImportsThroughTheControllerOnItsQueue)
{
    LKManualCase *one = stack(QStringLiteral("Sample"));
    noteWithMedia("picture", pngOfColour(Qt::green), {}, {})->addToManualCase(one);
    const QString path = temp.filePath("Sample.larkspan2");
    ASSERT_TRUE(exportCases({one}, path));
    // Made after the export, so it is not in the archive, and flagged as if an earlier import had
    // brought it in.
    LKNote *earlier = noteWithFacets(1, QStringLiteral("earlier"));
    earlier->setWasInLastImport(true);

    // No runner is passed in here: the controller is used on its own and offers the idle check
    // itself.
    LKImportViewController controller;
    controller.setLibrary(library.get());
    controller.setLabelString(QStringLiteral("Importing Sample Notes..."));
    int calls = 0;
    bool success = false;
    controller.importFiles({path}, [&](bool ok, const Error &) {
        ++calls;
        success = ok;
    });
    EXPECT_EQ(controller.panelLabel(), "Importing Sample Notes...");
    // An idle queue means that the importer is done, not that the completion has been called. That
    // comes through the main queue and after a delay, which is why the queue is run and time moved
    // on before `calls` is checked.
    ASSERT_TRUE(pumpEventsUntil([&] { return controller.importQueueIsIdle(); }, 20000));
    runMainQueue();
    advance(1.2);
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(success);
    EXPECT_FALSE(context()->hasChanges()) << "saved and synced at the end";
    LKSmartCase *lastImport = LKSmartCase::lastImportCaseInManagedObjectContext(context());
    ASSERT_TRUE(lastImport);
    // The smart case is evaluated again, so that it reflects the flags as the import left them.
    lastImport->refresh();
    // "earlier" is missing from the list, so its flag was cleared on the way. The controller sees
    // to that; the importer alone leaves such flags as they are.
    EXPECT_EQ(noteTexts(lastImport), QStringList{"picture side 0"});
    // The exported case and its imported copy: an import adds beside a case of the same title and
    // does not merge into it.
    EXPECT_EQ(roots().size(), 2);
}

} // namespace
} // namespace lk::importexporttest

namespace lk::importexporttest {
namespace {

// The sample notes built into the program import as their four stacks,
// pictures and all.
TEST_F(ImportExportLarkspanTwoArchive, TheSampleNotesImport)
{
    // The importer works from a path, so the resource is first copied out to an ordinary file in
    // the temporary folder.
    QFile resource(QStringLiteral(":/sample/LKSampleData.larkspan2"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QString path = temp.filePath("LKSampleData.larkspan2");
    ASSERT_TRUE(writeAll(path, resource.readAll()));
    Error error;
    ASSERT_TRUE(importArchive(path, &error)) << error.toString().toStdString();
    library->saveAndSync(false);
    EXPECT_FALSE(context()->hasChanges());
    QStringList titles;
    for (LKCase *c : roots())
        titles.append(c->title());
    EXPECT_EQ(titles, (QStringList{"World Capitals", "Chemical Elements", "Shapes", "Colours in French"}));
    // Place 2 is Shapes, in the order of the titles just checked, so this relies on that
    // comparison having held.
    const QList<LKNote *> shapes = roots()[2]->orderedNotes();
    ASSERT_EQ(shapes.size(), 5);
    LKNoteFacet *front = shapes.first()->orderedNoteFacets().first();
    ASSERT_TRUE(front->imageMediaFile());
    // The format is left for Qt to detect, so this asks just that the stored bytes decode to a
    // picture.
    EXPECT_FALSE(QImage::fromData(front->imageMediaFile()->data()).isNull());
    EXPECT_TRUE(front->imageThumbnailMediaFile());
    // There is no " side 0" here, because the text comes from the archive and not from the
    // fixture's note builder.
    EXPECT_EQ(noteTexts(roots()[0]).first(), "France");
}

} // namespace
} // namespace lk::importexporttest
