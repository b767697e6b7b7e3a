/*
 * Takes study archives through import and export against a real library. Imports go through the
 * fixture's import method, which asks the registry for an importer by file suffix; the archives
 * are written by Python's zipfile or entry by entry, so the reader isn't only tested on the
 * exporter's output. The tests then check the cases, notes, media and reported progress, or, for a
 * bad archive, the chain of errors and that nothing was saved. The round trip exports from a child
 * context and imports the result beside the original. Both directions must leave the library's
 * temporary folder empty.
 */
#include "importexport/LKImporterRegistry.h"
#include "importexport/studyarchive/LKStudyArchiveExporter.h"
#include "importexport/studyarchive/LKStudyArchiveImporter.h"
#include "importexport/studyarchive/LKStudyArchiveParser.h"

#include "ZipTestSupport.h"

#include "library/AlertPresenter.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKMediaFile.h"
#include "support/library/LibraryFixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// The encoded bytes are later compared one to one with the media stored by an import, so an image
// that was decoded and encoded again on the way could fail the test.
QByteArray smallPng(QColor colour)
{
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A zip as another tool writes it, by Python's zipfile: names without a
// leading slash, UTF-8 flag where needed. A name ending in "/" is a folder.
bool pythonZip(const QString &path, const QMap<QString, QByteArray> &entries)
{
    // JSON strings can't carry arbitrary bytes, so the contents travel as base64 and are decoded
    // again in the script.
    QJsonObject files;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        files.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, json, base64, zipfile\n"
                                 "entries = json.load(sys.stdin)\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    for name in sorted(entries):\n"
                                 "        z.writestr(name, base64.b64decode(entries[name]))\n"),
                  path});
    python.write(QJsonDocument(files).toJson());
    // The script reads its input to the end, so without closing the channel it would wait until
    // the timeout below.
    python.closeWriteChannel();
    return python.waitForFinished(30000) && python.exitCode() == 0;
}

// Little-endian with a byte order mark: the low byte comes first, so "1" (U+0031) becomes 31 00. A
// character outside the basic plane is two QChars and is written as its two surrogates in turn.
QByteArray utf16(const QString &text)
{
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A facet without text gives an empty string and keeps its place, so an index in the list is an
// index among the facets.
QStringList facetTexts(const LKNote *note)
{
    QStringList texts;
    for (LKNoteFacet *facet : note->orderedNoteFacets())
        texts.append(facet->scalableText() ? facet->scalableText()->plainString() : QString());
    return texts;
}

// Starts each test with a saved library that already has one root stack at order index 0 with one
// note in it. Imports must add beside that stack and leave it first. The archives are written to
// temp and not to the library's temporary folder, because leftovers would count them there.
class ImportExportStudyArchive : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        // A fatal failure inside openLibrary would only return from that function; the macro also
        // stops SetUp here.
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        existing = stack(QStringLiteral("Existing"));
        existing->setOrderIndex(0);
        noteWithFacets(1, QStringLiteral("kept"))->addToManualCase(existing);
        library->saveAndSync(false);
    }

    // Returns whether the import succeeded, and is also false when the registry has no importer
    // for the suffix. The cast checks that .zip and .studyarch both lead to the study archive
    // importer. The progress block keeps the raw pointer, so the list must outlive the import.
    bool import(const QString &path, Error *error = nullptr, QList<double> *progress = nullptr)
    {
        std::unique_ptr<LKImporter> importer =
            LKImporterRegistry::standard().importerForFileType(QFileInfo(path).suffix());
        EXPECT_TRUE(dynamic_cast<LKStudyArchiveImporter *>(importer.get()));
        if (!importer)
            return false;
        if (progress)
            importer->setImportProgressBlock([progress](double f) { progress->append(f); });
        return importer->importFromPath(path, library.get(), error);
    }

    QList<LKCase *> roots() { return LKCase::rootUserCasesInManagedObjectContext(context()); }

    QStringList leftovers() const
    {
        return QDir(environment->paths().temporaryDirectory())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir temp;
    LKManualCase *existing = nullptr;
};

TEST_F(ImportExportStudyArchive, AnotherToolsArchiveBecomesCasesAndNotes)
{
    const QByteArray png = smallPng(Qt::red);
    // The header names three columns for two facets. Below it come a full row, a row of four
    // fields, a row of one, an empty row and a row whose image name climbs out of its folder, then
    // eight plain rows with no image.
    QString spanish = QStringLiteral("1 Text\t1 Image\t2 Text\n"
                                     "Hola\thola.png\tHello\n"
                                     "too\tmany\tfields\there\n"
                                     "Adiós\n"
                                     "\t\t\n"
                                     "Gato\t../../../outside.png\tCat\n");
    for (int i = 0; i < 8; ++i)
        spanish += QStringLiteral("word %1\t\tmeaning %1\n").arg(i);
    const QString path = temp.filePath("Other tool.zip");
    // From Archive/Groups/Languages/Spanish three steps up lead to Archive, where outside.png does
    // exist. The image must be missing because its name leaves the folder, not because there is no
    // such file. The Verbs header mixes upper and lower case, has a space after the comma and
    // comes as UTF-16.
    ASSERT_TRUE(
        pythonZip(path, {
                            {"Archive/Ungrouped/Data.csv", "1 Text,2 HTML\nloose,<b>bold</b>\n"},
                            {"Archive/Groups/Languages/Spanish/Data.tsv", spanish.toUtf8()},
                            {"Archive/Groups/Languages/Spanish/hola.png", png},
                            {"Archive/Groups/Languages/Spanish/Data.csv/", {}},
                            {"Archive/Groups/Empty/", {}},
                            {"Archive/Groups/Verbs/Data.csv", utf16("1 html, 1 TEXT\n<i>ir</i>,go\n")},
                            {"Archive/outside.png", png},
                        }));
    Error error;
    QList<double> progress;
    ASSERT_TRUE(import(path, &error, &progress)) << error.toString().toStdString();
    EXPECT_TRUE(leftovers().isEmpty());

    const QList<LKCase *> top = roots();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0], existing);
    // Siblings in the order of their names.
    EXPECT_EQ(top[1]->title(), "Empty");
    // New roots are numbered on from the existing stack at 0.
    EXPECT_EQ(top[1]->orderIndex(), 1);
    ASSERT_TRUE(dynamic_cast<LKCollectionCase *>(top[1])) << "a folder without data is a collection";
    EXPECT_TRUE(dynamic_cast<LKCollectionCase *>(top[1])->orderedCases().isEmpty());
    auto *languages = dynamic_cast<LKCollectionCase *>(top[2]);
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->title(), "Languages");
    ASSERT_EQ(languages->orderedCases().size(), 1) << "a folder named Data.csv is no data file";
    auto *spanishCase = dynamic_cast<LKManualCase *>(languages->orderedCases().first());
    ASSERT_TRUE(spanishCase);
    EXPECT_EQ(spanishCase->title(), "Spanish");
    EXPECT_TRUE(spanishCase->noteTemplate());

    const QList<LKNote *> notes = spanishCase->orderedNotes();
    // Three of the first five rows remain, the full one, the short one and the one with the
    // missing image, followed by the eight plain rows.
    ASSERT_EQ(notes.size(), 3 + 8) << "the long row is skipped, the empty one deleted";
    EXPECT_EQ(facetTexts(notes[0]), (QStringList{"Hola", "Hello"}));
    ASSERT_TRUE(notes[0]->orderedNoteFacets().first()->imageMediaFile());
    EXPECT_EQ(notes[0]->orderedNoteFacets().first()->imageMediaFile()->data(), png);
    EXPECT_EQ(facetTexts(notes[1]), QStringList{QString::fromUtf8("Adiós")})
        << "a short row fills what it names";
    EXPECT_EQ(facetTexts(notes[2]), (QStringList{"Gato", "Cat"}));
    EXPECT_FALSE(notes[2]->orderedNoteFacets().first()->hasImage()) << "a name leaving the folder is missing";
    EXPECT_EQ(facetTexts(notes[3]), (QStringList{"word 0", "meaning 0"}));
    for (LKNote *note : notes)
        EXPECT_TRUE(note->wasInLastImport());

    auto *verbs = dynamic_cast<LKManualCase *>(top[3]);
    ASSERT_TRUE(verbs);
    ASSERT_EQ(verbs->orderedNotes().size(), 1);
    LKScalableText *go = verbs->orderedNotes().first()->orderedNoteFacets().first()->scalableText();
    EXPECT_EQ(go->plainString(), "go") << "the text column gives the plain text, whatever the order";
    // The qualified call reads htmlString of the generated base class, past any override in
    // LKScalableText. Both columns name facet 1, so one text object holds "go" as plain text and
    // the other column's markup as HTML.
    EXPECT_EQ(go->generated::LKScalableText::htmlString(), "<i>ir</i>");

    // The ungrouped note is in no case.
    qint64 loose = 0;
    // The note from SetUp is in a stack and so isn't counted.
    for (LKNote *note : LKNote::allNotesInManagedObjectContext(context())) {
        if (note->manualCases().isEmpty() && facetTexts(note) == QStringList{"loose", "bold"})
            ++loose;
    }
    EXPECT_EQ(loose, 1);

    // 14 notes (1 ungrouped, 12 Spanish with the deleted one, 1 verb): reports at 5 and 10.
    EXPECT_EQ(progress, (QList<double>{0.0, 5 / 14.0, 10 / 14.0, 1.0}));
}

// Each case must fail as a whole: the counts of notes and cases taken first have to be unchanged
// after every attempt.
TEST_F(ImportExportStudyArchive, BadHeadersAndRefusedZipsSaveNothing)
{
    const qint64 notesBefore = countOf(LKNote::EntityName);
    const qint64 casesBefore = countOf(LKCase::EntityName);
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        bool refusedByZip;
        // What the error alert's information says besides the advice.
        const char *reason = nullptr;
    };
    // Folder A is valid and only B has the bad header, so an importer that saved case by case
    // would leave A behind and be caught by the counts. The header is captured by copy because the
    // returned function runs later, in the loop.
    const auto withHeader = [](const QByteArray &header) {
        return [header](const QString &path) {
            return pythonZip(path, {{"Archive/Groups/A/Data.csv", "1 Text\nfine\n"},
                                    {"Archive/Groups/B/Data.csv", header + "\nrow\n"}});
        };
    };
    const QList<Case> cases = {
        {"facet 0", withHeader("0 Text"), false},
        {"no kind", withHeader("1"), false},
        {"extra words", withHeader("1 Text more"), false},
        {"no number", withHeader("x Text"), false},
        {"a number too large", withHeader("5000 Text"), false},
        {"a huge number", withHeader("999999999 Text"), false},
        {"a binary data file", withHeader(QByteArray("\x89PNG\0\0\0", 7)), false},
        {"an entry leaving the folder",
         [](const QString &path) {
             return writeRawZip(path, {{"Archive/Groups/A/Data.csv", "1 Text\nx\n"}, {"../evil", "x"}});
         },
         true, "outside the folder"},
        {"a link entry",
         [](const QString &path) {
             // The mode marks the entry as a symbolic link, and for such an entry the content is
             // the path it points to.
             return writeRawZip(path, {{"Archive/Groups/A/Data.csv", "1 Text\nx\n"},
                                       {"Archive/Groups/A/link.png", "/etc/passwd", S_IFLNK | 0777}});
         },
         true, "symbolic link"},
        // Data files are read into memory, never written: a second one of
        // the same name is still refused.
        {"a data file listed twice",
         [](const QString &path) {
             return writeRawZip(path, {{"Archive/Groups/A/Data.csv", "1 Text\nx\n"},
                                       {"Archive/Groups/A/Data.csv", "1 Text\ny\n"}});
         },
         true, "twice"},
        {"a truncated zip",
         [](const QString &path) {
             if (!pythonZip(path, {{"Archive/Groups/A/Data.csv", QByteArray(4000, 'x')}}))
                 return false;
             // A zip ends with the record that locates its directory, so half a file has lost it,
             // whatever the entry before it looked like.
             QByteArray bytes = readAll(path);
             return writeAll(path, bytes.left(bytes.size() / 2));
         },
         true, "damaged"},
        {"not a zip", [](const QString &path) { return writeAll(path, "1 Text\nplain text\n"); }, true,
         "not a zip archive"},
    };
    for (const Case &c : cases) {
        const QString path = temp.filePath(QStringLiteral("bad.studyarch"));
        // All cases share one path, because the alert is checked for this file name; the file of
        // the previous case has to go first.
        QFile::remove(path);
        ASSERT_TRUE(c.make(path)) << c.name;
        Error error;
        EXPECT_FALSE(import(path, &error)) << c.name;
        // Every refusal reaches the user as 500; beneath it the parser's 302,
        // and beneath that the zip layer's own error when the zip was refused.
        EXPECT_EQ(error.code(), LKStudyArchiveImporter::ImportError)
            << c.name << ": " << error.toString().toStdString();
        const Error *parser = error.underlyingError();
        ASSERT_TRUE(parser) << c.name;
        EXPECT_EQ(parser->code(), LKStudyArchiveParser::ArchiveError) << c.name;
        const Error *cause = parser->underlyingError();
        ASSERT_TRUE(cause) << c.name;
        // Compares against the first and last code as a range, so the zip layer's codes have to
        // stay together between these two for the test to tell its errors from the parser's.
        const bool fromZip =
            cause->code() >= ZipArchive::WriteError && cause->code() <= ZipArchive::ExtractWriteError;
        EXPECT_EQ(fromZip, c.refusedByZip) << c.name << ": " << cause->toString().toStdString();
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.name;
        if (c.reason) {
            // The alert names the file and says why, not only on the log.
            const QString information = AlertPresenter::informationForError(error);
            EXPECT_TRUE(information.startsWith(error.recoverySuggestion())) << c.name;
            EXPECT_TRUE(information.contains(QStringLiteral("\u201cbad.studyarch\u201d")))
                << information.toStdString();
            EXPECT_TRUE(information.contains(QLatin1String(c.reason))) << information.toStdString();
        }
        EXPECT_EQ(countOf(LKNote::EntityName), notesBefore) << c.name;
        EXPECT_EQ(countOf(LKCase::EntityName), casesBefore) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name;
    }
}

TEST_F(ImportExportStudyArchive, ExportedCasesReadBackWithTheirNamesMediaAndEmptyStacks)
{
    const QByteArray png = smallPng(Qt::green);
    auto *top = insert<LKCollectionCase>();
    top->setTitle(QStringLiteral("Top"));
    top->setUserCreated(true);
    QList<LKCase *> selected = {top};
    const QString longTitle = QString(300, QChar(u'é'));
    // Most of these can't be folder names as they stand: a duplicate gets " - 1" added, the slash
    // becomes a colon, and ".." would mean the parent folder. The long title is cut to 127
    // letters, which at two bytes each in UTF-8 make 254; one more would pass the 255 bytes that
    // common file systems allow for a name.
    const QStringList titles = {"Verbs", "Verbs", "a/b", "..", longTitle, ""};
    QList<LKManualCase *> stacks;
    for (const QString &title : titles) {
        LKManualCase *made = stack(title);
        made->changeCollection(top);
        stacks.append(made);
        selected.append(made);
    }
    LKNote *withImage = noteWithFacets(2, QStringLiteral("pic"));
    LKNoteFacet *first = withImage->orderedNoteFacets().first();
    first->setImageMediaFile(
        first->addMediaFileForKey(QStringLiteral("imageMediaFile"), png, QStringLiteral("png"), 0));
    withImage->addToManualCase(stacks[0]);
    noteWithFacets(1, QStringLiteral("one"))->addToManualCase(stacks[0]);
    noteWithFacets(3, QStringLiteral("second"))->addToManualCase(stacks[1]);
    library->saveAndSync(false);

    const QString path = temp.filePath("Top.studyarch");
    Error error;
    {
        // The export works in a child of the library's context, and objects belong to one context,
        // so each case is looked up again in the child by its id. The block ends child and
        // exporter before the archive is imported.
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
        QList<LKCase *> fetched;
        for (LKCase *c : selected)
            fetched.append(dynamic_cast<LKCase *>(child.existingObjectWithID(c->objectID())));
        LKStudyArchiveExporter exporter;
        QList<double> progress;
        exporter.setProgressUpdateBlock([&](double f) { progress.append(f); });
        ASSERT_TRUE(exporter.exportCases(fetched, &child, path, &error)) << error.toString().toStdString();
        EXPECT_EQ(progress.first(), 0.0);
        EXPECT_EQ(progress.last(), 1.0);
    }
    EXPECT_TRUE(leftovers().isEmpty());
    // Python lists the archive and checks its sums, so the exporter is tested by a reader other
    // than its own importer.
    const QStringList listing = pythonZipListing(path);
    ASSERT_FALSE(listing.isEmpty());
    EXPECT_EQ(listing.last(), "crc ok");
    const QString cut = QString(127, QChar(u'é'));
    for (const QString &folder : {QStringLiteral("Verbs"), QStringLiteral("Verbs - 1"), QStringLiteral("a:b"),
                                  QStringLiteral(".. - 1"), cut, QStringLiteral("Untitled")})
        EXPECT_EQ(listing.filter("/Archive/Groups/Top/" + folder + "/Data.csv|").size(), 1)
            << folder.toStdString();
    // The bar ends the name in a listing line, so this matches the folder's own entry and not
    // something inside it. The folder is written although every exported note is in a stack.
    EXPECT_EQ(listing.filter("/Archive/Ungrouped/|").size(), 1);

    ASSERT_TRUE(import(path, &error)) << error.toString().toStdString();
    const QList<LKCase *> tops = roots();
    // The original Top is still in the library, and the imported one is found as the last root
    // because imports are added after what is there.
    auto *imported = dynamic_cast<LKCollectionCase *>(tops.last());
    ASSERT_TRUE(imported);
    const QList<LKCase *> children = imported->orderedCases();
    ASSERT_EQ(children.size(), 6);
    QStringList names;
    for (LKCase *c : children) {
        names.append(c->title());
        EXPECT_TRUE(dynamic_cast<LKManualCase *>(c)) << "an empty stack comes back as a stack";
    }
    // Siblings come back sorted by name and not in the order they were made. Capitals sort before
    // small letters, so "a:b" follows both Verbs, and the indexes used below refer to this order.
    EXPECT_EQ(names, (QStringList{".. - 1", "Untitled", "Verbs", "Verbs - 1", "a:b", cut}));
    const QList<LKNote *> verbs = children[2]->orderedNotes();
    ASSERT_EQ(verbs.size(), 2);
    EXPECT_EQ(facetTexts(verbs[0]), (QStringList{"pic side 0", "pic side 1"}));
    ASSERT_TRUE(verbs[0]->orderedNoteFacets().first()->imageMediaFile());
    EXPECT_EQ(verbs[0]->orderedNoteFacets().first()->imageMediaFile()->data(), png);
    EXPECT_EQ(facetTexts(verbs[1]), QStringList{"one side 0"});
    EXPECT_EQ(facetTexts(children[3]->orderedNotes().value(0)),
              (QStringList{"second side 0", "second side 1", "second side 2"}));
    EXPECT_TRUE(children[0]->orderedNotes().isEmpty());
}

TEST_F(ImportExportStudyArchive, AFailedZipFailsTheExport)
{
    noteWithFacets(1, QStringLiteral("x"))->addToManualCase(existing);
    library->saveAndSync(false);
    // A plain file stands where the target path needs a folder, so the zip can't be created there
    // whatever the user's rights.
    ASSERT_TRUE(writeAll(temp.filePath("file"), "not a folder"));
    LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
    LKStudyArchiveExporter exporter;
    Error error;
    EXPECT_FALSE(
        exporter.exportCases({dynamic_cast<LKCase *>(child.existingObjectWithID(existing->objectID()))},
                             &child, temp.filePath("file/out.studyarch"), &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // The exporter's temporary files have to be cleared on the failing path too.
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
} // namespace lk::importexporttest
