/*
 * Tests the card set model and the media files its notes own on disk. Media is stored below a base
 * folder, in one folder per media type and one per card set inside it. The tests use a real
 * temporary directory, so they can check that replacing, refusing or deleting media also removes
 * the files.
 */
#include "cardstore/model/ORCardSet.h"
#include "cardstore/model/ORMediaFolders.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lk::cardstore;

TEST(CardStoreModel, DescriptionFallsBackToAuthorAndDate)
{
    ORCardSet cardSet;
    cardSet.setAuthorName("ann");
    cardSet.setCreationDate(QDate(2011, 3, 4).startOfDay());
    // Formatted with the default locale, like the text it is compared with, so the test doesn't
    // depend on the machine's language.
    const QString madeUp = QStringLiteral("Created by ann on %1")
                               .arg(QLocale().toString(QDate(2011, 3, 4), QLocale::LongFormat));
    // All three forms of "no description" must lead to the made-up text: an invalid variant, a
    // null pointer and a null string.
    for (const QVariant &stored : {QVariant(), QVariant::fromValue(nullptr), QVariant(QString())}) {
        cardSet.setDescriptionText(stored);
        EXPECT_EQ(cardSet.descriptionText(), madeUp);
    }
    cardSet.setDescriptionText(QString("About cells"));
    EXPECT_EQ(cardSet.descriptionText(), "About cells");
}

TEST(CardStoreModel, StoringMediaReplacesAndDeletesFiles)
{
    QTemporaryDir temp;
    ORFacetMedia media("http://h/a.png", 1, temp.path());
    ASSERT_TRUE(media.setData("one", "png", "42"));
    const QString first = media.filePath();
    EXPECT_TRUE(first.startsWith(temp.filePath("ORImagesFolder/42/")));
    EXPECT_TRUE(first.endsWith(".png"));
    // The second argument becomes the file's extension, so "../x" must not find its way into the
    // path.
    ASSERT_TRUE(media.setData("two", "../x", "42"));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_NE(media.filePath(), first);
    EXPECT_FALSE(media.filePath().contains(".."));
    QFile file(media.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");

    const QString second = media.filePath();
    // An empty set id is refused, yet the previous file is deleted and the path cleared all the
    // same.
    EXPECT_FALSE(media.setData("three", "png", ""));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(media.filePath(), "");
    // The card set's folder stays.
    EXPECT_TRUE(QDir(temp.filePath("ORImagesFolder/42")).exists());

    // Type 0 has no folder, so nothing can be stored for it.
    ORFacetMedia textOnly("http://h/a.png", 0, temp.path());
    EXPECT_FALSE(textOnly.setData("x", "png", "42"));
    EXPECT_EQ(textOnly.filePath(), "");
    EXPECT_EQ(folderPathForMediaType(temp.path(), 0), "");
    EXPECT_EQ(folderPathForMediaType(temp.path(), 3), temp.filePath("ORThumbnailsFolder"));
}

TEST(CardStoreModel, AFailedWriteLeavesNoFilePath)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("ORAudioFolder")));
    QFile blocker(temp.filePath("ORAudioFolder/42"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the set's folder should be
    blocker.close();
    ORFacetMedia media("http://h/a.mp3", 2, temp.path());
    EXPECT_FALSE(media.setData("sound", "mp3", "42"));
    EXPECT_EQ(media.filePath(), "");
}

TEST(CardStoreModel, DeletingNotesDeletesTheirMedia)
{
    QTemporaryDir temp;
    ORCardSet cardSet;
    // Deleting before any notes were set turns "not loaded" into an empty list.
    cardSet.deleteAllNotes();
    ASSERT_TRUE(cardSet.notes().has_value());
    EXPECT_TRUE(cardSet.notes()->empty());

    auto image = std::make_shared<ORFacetMedia>("http://h/a.png", 1, temp.path());
    ASSERT_TRUE(image->setData("img", "png", "7"));
    const QString path = image->filePath();
    auto facet = std::make_shared<ORFacet>();
    facet->setImage(image);
    auto note = std::make_shared<ORNote>();
    note->addFacet(facet);
    cardSet.setNotes(ORNoteList{note});
    cardSet.setDownloadState(4);
    cardSet.deleteAllNotes();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(cardSet.notes()->empty());
    // The test's own pointer keeps the note alive, which shows that its facets were cleared and
    // not just dropped with the list.
    EXPECT_TRUE(note->facets().empty());
    EXPECT_EQ(cardSet.downloadState(), 4);
}
