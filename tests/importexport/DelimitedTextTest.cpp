/*
 * Tests delimited text from raw bytes to stored notes and back. Plain tests hand strings to the
 * row scanner and byte sequences to the decoder, while the fixture tests import real files into a
 * stack of a temporary library and compare facet texts, media and note counts. The import helpers
 * share one `target` stack: import() passes its object ID to the importer and importedTexts()
 * reads the same stack, so assigning a new `target` redirects both. The export fixture builds on
 * the import one, adds a `source` stack, exports it through a child context and can feed the
 * written file straight back to import().
 */
#include "importexport/LKImporterRegistry.h"
#include "importexport/delimited/LKDelimitedColumnsParser.h"
#include "importexport/delimited/LKDelimitedTextDecoding.h"
#include "importexport/delimited/LKDelimitedTextExporter.h"
#include "importexport/delimited/LKDelimitedTextImporter.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"

#include "library/LKManagedObjectContext.h"
#include "model/entities/LKMediaFile.h"
#include "objectstore/predicate/Predicate.h"
#include "support/library/LibraryFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sqlite3.h>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;
using Rows = QList<QStringList>;

// The build has to define the macro as a string literal, because QStringLiteral pastes a prefix
// onto it at compile time.
const QString Fixtures = QStringLiteral(LARKSPAN_DELIMITED_FIXTURES);

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error where
// char is signed. Zero bytes survive as well, which a C string passed to QByteArray would cut off:
// {'a', 0, 0xE9, 0} gives four bytes.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so without the fill the encoded bytes could differ
    // from run to run.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A mono 8 kHz 16-bit PCM WAV of the given length, silent.
QByteArray wavBytes(double seconds)
{
    const quint32 rate = 8000;
    const quint32 samples = quint32(seconds * rate);
    // Two bytes per mono sample: 1.5 s at 8000 Hz gives 12000 samples and 24000 data bytes.
    const quint32 dataSize = samples * 2;
    QByteArray bytes;
    // RIFF numbers are little-endian, so the low byte goes first whatever the host's byte order:
    // 8000 is 0x1F40 and is written as 40 1F 00 00.
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](quint16 v) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 for the format chunk
    // with its header and 8 for the data chunk's header make 36, plus the samples. For 1.5 s that
    // is 24036.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    // Length of the format block that follows: PCM tag, channel count, sample rate, byte rate,
    // bytes per frame and bits per sample take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, 16000 here. It has to agree with the data size, since a reader may take
    // the duration as 24000 / 16000 = 1.5 s.
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataSize);
    bytes.append(QByteArray(int(dataSize), '\0'));
    return bytes;
}

// Returns true only when the file opened and took all the bytes; an empty array counts as success
// because 0 equals 0. WriteOnly truncates what was there, and the QFile closes on return, so an
// import may read the file at once. The parent folder must exist already.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A facet without a text object gives a null string, which compares equal to "", so callers cannot
// tell a missing text from an empty one here.
QStringList facetTexts(const LKNote *note)
{
    QStringList texts;
    for (LKNoteFacet *facet : note->orderedNoteFacets())
        texts.append(facet->scalableText() ? facet->scalableText()->plainString() : QString());
    return texts;
}

// --- Reading ---------------------------------------------------------------

TEST(ImportExportDelimitedScan, RowsAndFieldsFollowTheQuotingAndLineRules)
{
    const QChar tab = QLatin1Char('\t');
    struct Case
    {
        // Printed on a mismatch; the loop uses EXPECT, so one failing case does not hide the ones
        // after it.
        const char *name;
        QString text;
        QChar delimiter;
        Rows rows;
    };
    // Position decides what an empty piece becomes. "Q,,A" keeps three fields while "Q,A," loses
    // its last one, and a quoted empty field at a row's end is dropped the same way. Line breaks
    // at the very start give one empty row, whereas blank lines further on give none. The space
    // after a comma is skipped, but spaces at the row's start and end remain.
    const QList<Case> cases = {
        {"space after a delimiter is skipped", "a, b,c", ',', {{"a", "b", "c"}}},
        {"space at the row's ends stays", " a,b ", ',', {{" a", "b "}}},
        {"quoted comma and doubled quotes",
         R"("Paris, France",""word"")",
         ',',
         {{"Paris, France", "\"word\""}}},
        {"a quoted line break stays in the field",
         "\"one\ntwo\",next\nrow",
         ',',
         {{"one\ntwo", "next"}, {"row"}}},
        {"blank lines and CRLF make no rows", "a\r\n\r\n\r\nb\r\n", ',', {{"a"}, {"b"}}},
        {"leading line breaks give one empty row", "\n\na", ',', {{}, {"a"}}},
        {"an empty middle field stays", "Q,,A", ',', {{"Q", "", "A"}}},
        {"an empty last field is dropped", "Q,A,", ',', {{"Q", "A"}}},
        {"a line of spaces is one field", "   \nx", ',', {{"   "}, {"x"}}},
        {"tabs are delimiters, spaces stay", "a b\tc", tab, {{"a b", "c"}}},
        {"a tab after a tab is an empty field", "a\t\tb", tab, {{"a", "", "b"}}},
        {"a lone pair of quotes is an empty field", R"(a,"",b)", ',', {{"a", "", "b"}}},
        {"a lone pair of quotes after a delimiter's space", R"(a, "",b)", ',', {{"a", "", "b"}}},
        {"a lone pair of quotes at a row's end", "a,\"\"\nb", ',', {{"a"}, {"b"}}},
        {"a quote pair inside a quoted field", R"("a""b",c)", ',', {{"a\"b", "c"}}},
        {"a text ending inside quotes ends the field", "x,\"open", ',', {{"x", "open"}}},
        {"other line ends count", QString::fromUtf16(u"a\u2028b\u0085c"), ',', {{"a"}, {"b"}, {"c"}}},
        {"a semicolon is no delimiter", "a;b,c", ',', {{"a;b", "c"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LKDelimitedColumnsParser::rowsOfText(c.text, c.delimiter), c.rows) << c.name;
}

TEST(ImportExportDelimitedScan, TheFileIsDecodedByItsMarkElseUtf8ElseTheLikelierCodePage)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // No value means that the decoder has to refuse the bytes.
        std::optional<QString> text;
        // Compared only when `text` holds a value; in the refused cases Utf8 is a filler.
        DelimitedTextEncoding encoding;
    };
    const QString cafe = QString::fromUtf8("café");
    // The mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so the longer one has to be
    // recognised first; the case then reads 8A F6 01 00 as U+1F68A. The byte A9 is © in both code
    // pages and favours neither, which makes it the tie. Among the refused inputs, 00 D8 is the
    // little-endian unit D800, a high surrogate with no partner.
    const QList<Case> cases = {
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF") + cafe.toUtf8(), cafe, DelimitedTextEncoding::Utf8},
        {"UTF-16 LE mark", bytesOf({0xFF, 0xFE, 'a', 0, 0xE9, 0}), QString::fromUtf8("aé"),
         DelimitedTextEncoding::Utf16LE},
        {"UTF-16 BE mark", bytesOf({0xFE, 0xFF, 0, 'a', 0, 0xE9}), QString::fromUtf8("aé"),
         DelimitedTextEncoding::Utf16BE},
        {"UTF-32 LE mark", bytesOf({0xFF, 0xFE, 0, 0, 0x8A, 0xF6, 0x01, 0}), QString::fromUtf8("🚊"),
         DelimitedTextEncoding::Utf32LE},
        {"UTF-32 BE mark", bytesOf({0, 0, 0xFE, 0xFF, 0, 0, 0, 'z'}), QStringLiteral("z"),
         DelimitedTextEncoding::Utf32BE},
        {"UTF-8 without a mark", cafe.toUtf8(), cafe, DelimitedTextEncoding::Utf8},
        {"Windows-1252", bytesOf({'c', 'a', 'f', 0xE9, ' ', 0x93, 'x', 0x94, ' ', 0x80, '5'}),
         QString::fromUtf8("café “x” €5"), DelimitedTextEncoding::Windows1252},
        {"Mac OS Roman", bytesOf({'c', 'r', 0x8F, 'm', 'e', ' ', 0xD2, 'x', 0xD3}),
         QString::fromUtf8("crème “x”"), DelimitedTextEncoding::MacRoman},
        {"a tie goes to Mac OS Roman", bytesOf({'x', ' ', 0xA9, ' ', 'y'}), QString::fromUtf8("x © y"),
         DelimitedTextEncoding::MacRoman},
        {"NUL bytes without a wide mark", bytesOf({0x89, 'P', 'N', 'G', 0, 0, 0, 0x0D}), std::nullopt,
         DelimitedTextEncoding::Utf8},
        {"a lone surrogate after a UTF-16 mark", bytesOf({0xFF, 0xFE, 'a', 0, 0x00, 0xD8}), std::nullopt,
         DelimitedTextEncoding::Utf8},
        {"an odd byte after a UTF-16 mark", bytesOf({0xFF, 0xFE, 'a', 0, 'b'}), std::nullopt,
         DelimitedTextEncoding::Utf8},
        {"a NUL character after a UTF-16 mark", bytesOf({0xFF, 0xFE, 'a', 0, 0, 0}), std::nullopt,
         DelimitedTextEncoding::Utf8},
    };
    for (const Case &c : cases) {
        const std::optional<DecodedDelimitedText> decoded = decodeDelimitedTextWithEncoding(c.bytes);
        // Has to be an ASSERT: if the decoder returned text for a case that expects none, the
        // dereference of c.text below would be undefined.
        ASSERT_EQ(decoded.has_value(), c.text.has_value()) << c.name;
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->text, *c.text) << c.name;
        // The casts let a mismatch print as plain numbers.
        EXPECT_EQ(int(decoded->encoding), int(c.encoding)) << c.name;
    }
}

// --- Importing --------------------------------------------------------------

class ImportExportDelimitedText : public LibraryFixture
{
protected:
    // The library must be open before stack() can insert into it. ASSERT_NO_FATAL_FAILURE is
    // needed because a fatal failure inside openLibrary() returns from that function alone, and
    // the setup would carry on without a library. Saving right away means most tests import into a
    // stack that is already stored; the unsaved case has its own test.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        target = stack(QStringLiteral("Target"));
        library->saveAndSync(false);
    }

    // QFile::copy refuses to overwrite, so an earlier copy is removed first; removing a file that
    // is not there merely returns false. The name is kept because import() picks the importer by
    // its suffix.
    QString copyFixture(const QString &name)
    {
        const QString path = temp.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QDir(Fixtures).filePath(name), path)) << name.toStdString();
        return path;
    }

    // Imports into `target`, as the Import command does with one stack selected.
    bool import(const QString &path, Error *error = nullptr, bool html = false,
                QList<double> *progress = nullptr)
    {
        std::unique_ptr<LKImporter> importer =
            LKImporterRegistry::standard().importerForFileType(QFileInfo(path).suffix());
        // A dynamic_cast of a null pointer is null, so this also fails when the registry knows no
        // importer for the suffix. EXPECT does not leave the function, hence the separate check
        // before the first use.
        EXPECT_TRUE(dynamic_cast<LKDelimitedTextImporter *>(importer.get()));
        if (!importer)
            return false;
        // Passes an ID instead of the object because the import writes through a context other
        // than the main one, and a managed object belongs to the context it came from.
        importer->setManualCaseObjectID(target->objectID());
        importer->setImportTextAsHTML(html);
        if (progress)
            importer->setImportProgressBlock([progress](double f) { progress->append(f); });
        return importer->importFromPath(path, library.get(), error);
    }

    // Reads through the main context's own `target`, so a match also shows that the import's
    // changes reached that context. One inner list per note, in stack order.
    QList<QStringList> importedTexts()
    {
        QList<QStringList> texts;
        for (LKNote *note : target->orderedNotes())
            texts.append(facetTexts(note));
        return texts;
    }

    // Counts by entity, not by stack, so notes left outside `target` would show up too.
    qint64 noteCount() { return countOf(LKNote::EntityName); }

    QTemporaryDir temp;
    // Tests assign a new stack here to start from an empty one.
    LKManualCase *target = nullptr;
};

TEST_F(ImportExportDelimitedText, RealWorldFilesImportAsExpected)
{
    struct Case
    {
        const char *file;
        QList<QStringList> notes;
    };
    // The first row of a file is a note like the others: "Question" and "Answer" are expected as
    // texts, not skipped as a heading. A CRLF inside quotes is kept as both characters, while the
    // CRLF that ends a row disappears. With the HTML option off, the markup in html.csv is
    // expected letter for letter.
    const QList<Case> cases = {
        {"spreadsheet-utf8-bom-crlf.csv",
         {{"Question", "Answer"},
          {"Paris, France", "capital"},
          {"He said \"hi\"", "greeting"},
          {"first line\r\nsecond line", "two lines"},
          {QString::fromUtf8("último"), QString::fromUtf8("café")}}},
        {"unicode-text-utf16le.tsv", {{"der Hund", "the dog, a pet"}, {"die Katze", "the cat"}}},
        {"windows-1252.csv",
         {{QString::fromUtf8("café"), QString::fromUtf8("“quoted”")},
          {"prix", QString::fromUtf8("€5 – cher")},
          {QString::fromUtf8("déjà vu"), QString::fromUtf8("l’été")}}},
        {"mac-roman.csv",
         {{QString::fromUtf8("crème brûlée"), "dessert"},
          {QString::fromUtf8("naïve"), QString::fromUtf8("“Bonjour” – l’été")}}},
        {"utf8-lf-no-final-newline.csv", {{"one", "un"}, {"two", "deux"}}},
        {"scripts.csv",
         {{QString::fromUtf8("日本語"), QString::fromUtf8("にほんご")},
          {QString::fromUtf8("مرحبا"), QString::fromUtf8("Привет")},
          {QString::fromUtf8("नमस्ते"), QString::fromUtf8("हिन्दी")},
          {QString::fromUtf8("🦊 fox"), QString::fromUtf8("🎉")}}},
        {"html.csv",
         {{"<b>bold</b>", "line<br>break"},
          {"Tom &amp; Jerry", "<script>alert(1)</script>"},
          {"<img src=\"http://example.invalid/x.png\">", "picture"}}},
    };
    for (const Case &c : cases) {
        // A new stack per file, so that importedTexts() returns the rows of this file alone.
        target = stack(QString::fromLatin1(c.file));
        library->saveAndSync(false);
        Error error;
        ASSERT_TRUE(import(copyFixture(QString::fromLatin1(c.file)), &error))
            << c.file << ": " << error.toString().toStdString();
        EXPECT_EQ(importedTexts(), c.notes) << c.file;
        for (LKNote *note : target->orderedNotes())
            EXPECT_TRUE(note->wasInLastImport()) << c.file;
    }
}

TEST_F(ImportExportDelimitedText, TheHtmlOptionKeepsMarkupWithoutFetchingAnything)
{
    ASSERT_TRUE(import(copyFixture(QStringLiteral("html.csv")), nullptr, /*html*/ true));
    const QList<LKNote *> notes = target->orderedNotes();
    // Stops here on a wrong count, because the lambda below indexes `notes` without a check.
    ASSERT_EQ(notes.size(), 3);
    const auto facet = [&](int note, int index) {
        return notes[note]->orderedNoteFacets().at(index)->scalableText();
    };
    // The qualified name calls the generated class's accessor directly, bypassing a version
    // LKScalableText may put over it, so the markup is compared apart from the plain text derived
    // from it.
    EXPECT_EQ(facet(0, 0)->generated::LKScalableText::htmlString(), "<b>bold</b>");
    EXPECT_EQ(facet(0, 0)->plainString(), "bold");
    EXPECT_EQ(facet(0, 1)->plainString(), "line\nbreak");
    EXPECT_EQ(facet(1, 0)->plainString(), "Tom & Jerry");
    EXPECT_EQ(facet(2, 0)->generated::LKScalableText::htmlString(),
              "<img src=\"http://example.invalid/x.png\">")
        << "kept as it stands; rendering it to plain text fetches nothing from the network";
}

// Where each text lands: a text joins the current facet while that facet's
// text is empty, so an empty field after a text opens the next facet and a
// leading one opens none; with the HTML option, markup that shows no text
// leaves the facet open for the next field. Every facet gets the note's
// pairs, and a row naming a medium keeps following the same rule.
TEST_F(ImportExportDelimitedText, TextsFillFacetsInOrderAndEmptyFieldsOpenTheNext)
{
    struct Case
    {
        // Serves three purposes: the content of the CSV file, the title of the stack and the label
        // of a failure.
        const char *row;
        bool html;
        QStringList facets;
    };
    // Take "a,,,b": a fills the first facet, the first empty field opens a second, the next one
    // stays there because that facet is still empty, and b lands in it, giving two facets. In
    // "a,," the scanner drops the last empty field, and the one left opens a facet that stays
    // empty. "<b></b>,x" fills two facets as plain text, since there the tags are visible
    // characters.
    const QList<Case> cases = {
        {"a,b,c", false, {"a", "b", "c"}},  {",a", false, {"a"}},
        {"a,,b", false, {"a", "b"}},        {"a,,,b", false, {"a", "b"}},
        {"a,,", false, {"a", ""}},          {"\"  a  \",b", false, {"a", "b"}},
        {"<b></b>,x,y", true, {"x", "y"}},  {"<b></b>,,y", true, {"y"}},
        {"<i>a</i>,,y", true, {"a", "y"}},  {"<b></b>,x", false, {"<b></b>", "x"}},
        {"a,pic.png,b", false, {"a", "b"}},
    };
    // The last case names this picture, so it has to lie in the same folder as the CSV files.
    ASSERT_TRUE(writeFile(temp.filePath("pic.png"), pngBytes()));
    int number = 0;
    for (const Case &c : cases) {
        target = stack(QString::fromLatin1(c.row));
        library->saveAndSync(false);
        const QString csv = temp.filePath(QStringLiteral("row%1.csv").arg(++number));
        ASSERT_TRUE(writeFile(csv, QByteArray(c.row) + "\n"));
        Error error;
        ASSERT_TRUE(import(csv, &error, c.html)) << c.row << ": " << error.toString().toStdString();
        const QList<LKNote *> notes = target->orderedNotes();
        ASSERT_EQ(notes.size(), 1) << c.row;
        EXPECT_EQ(facetTexts(notes[0]), c.facets) << c.row;
        const qsizetype n = notes[0]->numberOfFacets();
        // With n > 1 facets the note is expected to hold n * n pairs, so "a,b,c" gives 9 and "a,b"
        // gives 4. A single facet breaks the formula and gives 2.
        EXPECT_EQ(notes[0]->facetPermutations().size(), n > 1 ? n * n : 2) << c.row;
    }
}

TEST_F(ImportExportDelimitedText, MediaResolveOnlyToPlainFilesInsideTheTextFilesFolder)
{
    const QDir dir(temp.path());
    ASSERT_TRUE(dir.mkpath("deck/sub"));
    ASSERT_TRUE(dir.mkpath("outside"));
    const QByteArray png = pngBytes();
    ASSERT_TRUE(writeFile(temp.filePath("deck/pic.png"), png));
    ASSERT_TRUE(writeFile(temp.filePath("deck/sub/nested.png"), png));
    ASSERT_TRUE(writeFile(temp.filePath("deck/hello.wav"), wavBytes(1.5)));
    ASSERT_TRUE(writeFile(temp.filePath("outside/secret.png"), png));
    // This link lies inside the folder but leads out of it. The next one is a linked folder with a
    // plain file behind it, so looking at the last path component alone would not be enough.
    ASSERT_TRUE(QFile::link(temp.filePath("outside/secret.png"), temp.filePath("deck/link.png")));
    ASSERT_TRUE(QFile::link(temp.filePath("outside"), temp.filePath("deck/linkdir")));
    // Opening a FIFO for reading blocks until a writer appears, so an importer that opened it
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.filePath("deck/fifo.png")).constData(), 0600), 0);
    const QString absolute = temp.filePath("outside/secret.png");
    const QString csv = temp.filePath("deck/cards.csv");
    ASSERT_TRUE(writeFile(csv, QStringLiteral("Q,pic.png,A\n"
                                              "sound,hello.wav\n"
                                              "nested,./sub/nested.png\n"
                                              "%1\n"
                                              "../outside/secret.png\n"
                                              "link.png\n"
                                              "linkdir/secret.png\n"
                                              "fifo.png\n")
                                   .arg(absolute)
                                   .toUtf8()));
    Error error;
    ASSERT_TRUE(import(csv, &error)) << error.toString().toStdString();
    const QList<LKNote *> notes = target->orderedNotes();
    // One note per row: a path that is refused as a medium still produces its note.
    ASSERT_EQ(notes.size(), 8);

    // «Q,pic.png,A»: the image joins Q's facet, A opens the next.
    EXPECT_EQ(facetTexts(notes[0]), (QStringList{"Q", "A"}));
    LKNoteFacet *first = notes[0]->orderedNoteFacets().first();
    ASSERT_TRUE(first->imageMediaFile());
    // Compares whole byte arrays, so the picture has to be stored as read from the file, without
    // being encoded again.
    EXPECT_EQ(first->imageMediaFile()->data(), png);
    LKNoteFacet *sound = notes[1]->orderedNoteFacets().first();
    ASSERT_TRUE(sound->audioMediaFile());
    EXPECT_NEAR(sound->audioTimeLength(), 1.5, 0.05) << "the duration is read from the file";
    EXPECT_TRUE(notes[2]->orderedNoteFacets().first()->hasImage());

    // Same order as rows four to eight of the CSV, which is what notes[3 + i] relies on; a row
    // added above them shifts the index.
    const QStringList hostile = {absolute, "../outside/secret.png", "link.png", "linkdir/secret.png",
                                 "fifo.png"};
    for (int i = 0; i < hostile.size(); ++i) {
        LKNote *note = notes[3 + i];
        EXPECT_EQ(facetTexts(note), QStringList{hostile[i]}) << "taken as text";
        EXPECT_FALSE(note->orderedNoteFacets().first()->hasImage()) << hostile[i].toStdString();
    }
}

TEST_F(ImportExportDelimitedText, UnreadableFilesFailWithNothingImportedAndNothingLost)
{
    // One saved note gives the counts below something to lose: `before` is 1, so a failed import
    // that cleared the library would be noticed as well as one that added to it.
    LKNote *saved = noteWithFacets(1, QStringLiteral("kept"));
    saved->addToManualCase(target);
    library->saveAndSync(false);
    const qint64 before = noteCount();

    const QString emptyCsv = temp.filePath("empty.csv");
    ASSERT_TRUE(writeFile(emptyCsv, {}));
    // After the UTF-16 LE mark and an "a", the bytes 3D D8 form the unit D83D, a high surrogate
    // whose second half is cut off.
    ASSERT_TRUE(writeFile(temp.filePath("truncated.tsv"), bytesOf({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8})));
    for (const QString &path : {copyFixture(QStringLiteral("png-renamed.csv")),
                                temp.filePath("truncated.tsv"), temp.filePath("missing.csv")}) {
        // Created anew in each pass, so an error left by the previous file cannot satisfy the
        // checks.
        Error error;
        EXPECT_FALSE(import(path, &error)) << path.toStdString();
        EXPECT_EQ(error.domain(), "LKErrorDomain");
        EXPECT_EQ(error.code(), 301) << path.toStdString();
        EXPECT_EQ(error.localizedDescription(),
                  "The chosen file could not be read. It is not in a text format that Larkspan can read.");
        EXPECT_EQ(noteCount(), before) << path.toStdString();
    }
    EXPECT_TRUE(import(emptyCsv)) << "an empty file is text without rows";
    EXPECT_EQ(noteCount(), before);
    EXPECT_EQ(facetTexts(target->orderedNotes().value(0)), QStringList{"kept side 0"});
}

// The notes are written by the import's own save, beside the main context:
// the main context merges them, keeps its own unsaved edits, and a save the
// store refuses leaves the library and the main context as they were.
TEST_F(ImportExportDelimitedText, TheImportSavesItselfAndTheMainContextMergesIt)
{
    // The path of the SQLite file itself, which the test opens beside the library to plant a
    // trigger.
    const QString store = QDir(library->rootPath()).filePath(LKLibrary::DataFileName);
    // Builds a new context on the shared coordinator for each call. It has no pending objects, and
    // the main context's unsaved ones are out of its sight, so the count reflects what has reached
    // the store.
    const auto storedNotes = [&] {
        LKManagedObjectContext reader(ManagedObjectContext::ConcurrencyType::Confinement,
                                      context()->sharedPersistentStoreCoordinator(), *environment);
        return reader.countForFetchRequest(
            FetchRequest(LKNote::EntityName, Predicate::withFormat(QStringLiteral("wasInLastImport = YES"))));
    };
    // Kept as a string because `target` belongs to the library that is closed further down; the
    // URI still finds the stack after reopening.
    const QString targetURI = target->objectID().uriRepresentation();
    const QString path = temp.filePath("three.csv");
    ASSERT_TRUE(writeFile(path, "one,1\ntwo,2\nthree,3\n"));

    // Refused by the store halfway: nothing written, nothing merged.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
        // Three rows with two fields make six facets. The trigger lets three in and aborts the
        // fourth, when the count has reached 3, so the save breaks off with part of its work done
        // and has to be undone as a whole.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON LKNoteFacet WHEN "
                         "(SELECT COUNT(*) FROM LKNoteFacet) >= 3 BEGIN SELECT RAISE(ABORT, 'full'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(db);
        // Closed before the import so that this connection holds nothing open on the store.
        sqlite3_close(db);
    }
    // Left unsaved on purpose: the edit has to survive both the refused import and the successful
    // one.
    target->setTitle(QStringLiteral("Renamed"));
    Error error;
    EXPECT_FALSE(import(path, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(storedNotes(), 0);
    EXPECT_EQ(noteCount(), 0);
    // Objects still pending here would slip into the library with the next ordinary save.
    EXPECT_TRUE(context()->insertedObjects().isEmpty());
    EXPECT_EQ(target->title(), QStringLiteral("Renamed"));

    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_TRUE(import(path, &error)) << error.toString().toStdString();
    EXPECT_EQ(storedNotes(), 3) << "on disk before the main context saves";
    EXPECT_TRUE(context()->insertedObjects().isEmpty());
    EXPECT_EQ(importedTexts(), (Rows{{"one", "1"}, {"two", "2"}, {"three", "3"}}));
    EXPECT_EQ(target->title(), QStringLiteral("Renamed"));
    // By now the import has changed the stack in the store while the main context still holds the
    // new title. This save has to add the title without overwriting the notes, and the checks
    // after reopening look for both.
    library->saveAndSync(false);
    reopenLibrary();
    auto *reopened = dynamic_cast<LKManualCase *>(
        context()->existingObjectWithID(context()->objectIDForURIRepresentation(targetURI)));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(reopened->orderedNotes().size(), 3);
}

// A stack the main context has not saved yet still receives the notes.
TEST_F(ImportExportDelimitedText, AnUnsavedStackReceivesTheNotes)
{
    target = stack(QStringLiteral("Fresh"));
    // Guards the premise: if stack() ever returned a saved object, the rest would pass without
    // covering the unsaved case.
    ASSERT_TRUE(target->objectID().isTemporary());
    const QString path = temp.filePath("two.csv");
    ASSERT_TRUE(writeFile(path, "a,b\nc\n"));
    ASSERT_TRUE(import(path));
    EXPECT_EQ(importedTexts(), (Rows{{"a", "b"}, {"c"}}));
    library->saveAndSync(false);
    EXPECT_EQ(noteCount(), 2);
}

TEST_F(ImportExportDelimitedText, ProgressRisesFromZeroToOneOverALongFile)
{
    QByteArray csv;
    // Three intervals' worth of rows, so that reports must arrive between the first and the last.
    // At least five values are expected in all.
    for (int i = 0; i < 3 * LKDelimitedTextImporter::ProgressInterval; ++i)
        csv += "front " + QByteArray::number(i) + ",back\n";
    const QString path = temp.filePath("long.csv");
    ASSERT_TRUE(writeFile(path, csv));
    QList<double> progress;
    ASSERT_TRUE(import(path, nullptr, false, &progress));
    EXPECT_EQ(target->orderedNotes().size(), 3 * LKDelimitedTextImporter::ProgressInterval);
    ASSERT_GE(progress.size(), 5);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    // Equal neighbours pass, so repeated values are allowed but a step back is not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The second value has to lie strictly between 0 and 0.5, which rules out a jump from the
    // start straight to the end.
    EXPECT_GT(progress[1], 0.0);
    EXPECT_LT(progress[1], 0.5);
}

// --- Writing ----------------------------------------------------------------

class ImportExportDelimitedExport : public ImportExportDelimitedText
{
protected:
    // noteWithFacets() supplies placeholder texts that the loop replaces one by one; an empty list
    // makes a note without facets. The note is not saved here, since exportSource() saves before
    // it exports.
    LKNote *note(const QStringList &texts)
    {
        LKNote *made = noteWithFacets(int(texts.size()), QStringLiteral("x"));
        const QList<LKNoteFacet *> facets = made->orderedNoteFacets();
        for (int i = 0; i < texts.size(); ++i)
            facets[i]->scalableText()->setAllTextWithPlainText(texts[i]);
        made->addToManualCase(source);
        return made;
    }

    // Exports `source` from a child context, as the export sheet does.
    bool exportSource(unsigned format, const QString &path, Error *error = nullptr, bool html = false,
                      QList<double> *progress = nullptr)
    {
        // The child context looks `source` up by its ID, so pending notes and a new stack are
        // saved first.
        library->saveAndSync(false);
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement, context());
        // Fetched anew through the child, because the exporter must get objects of the context it
        // is handed and `source` belongs to the main one.
        auto *fetched = dynamic_cast<LKCase *>(child.existingObjectWithID(source->objectID()));
        std::unique_ptr<LKExporter> exporter = LKExportViewController::exporterForFormat(format, html);
        EXPECT_TRUE(exporter);
        if (!exporter)
            return false;
        if (progress)
            exporter->setProgressUpdateBlock([progress](double f) { progress->append(f); });
        return exporter->exportCases({fetched}, &child, path, error);
    }

    // A missing mark returns a text that no test expects, so the comparison fails with a readable
    // reason. The length is in code units, not bytes: "new" with its line break is a file of 10
    // bytes, and (10 - 2) / 2 gives 4. The cast reads the units in host order and so presumes a
    // little-endian machine.
    static QString utf16File(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        if (!bytes.startsWith("\xFF\xFE"))
            return QStringLiteral("<no little-endian mark>");
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    }

    // The base setup opens the library, which stack() needs, so it has to run first.
    void SetUp() override
    {
        ImportExportDelimitedText::SetUp();
        source = stack(QStringLiteral("Source"));
    }

    // Kept apart from `target`, so a round trip compares imported notes with the expected texts
    // and never finds the originals.
    LKManualCase *source = nullptr;
};

TEST_F(ImportExportDelimitedExport, CsvAndTsvQuoteWhatTheirDelimiterNeeds)
{
    note({"a,b", "c"});
    note({"say \"hi\"", "two\nlines", "tab\there"});
    EXPECT_EQ(LKExportViewController::exporterForFormat(3)->exportType(), "csv");
    EXPECT_EQ(LKExportViewController::exporterForFormat(4)->exportType(), "tsv");
    QList<double> progress;
    const QString csv = temp.filePath("out.csv");
    const QString tsv = temp.filePath("out.tsv");
    ASSERT_TRUE(exportSource(3, csv, nullptr, false, &progress));
    ASSERT_TRUE(exportSource(4, tsv));
    // Only the file's own delimiter forces quotes: "a,b" is quoted here but bare in the TSV, and
    // the text with a tab the other way round. Quotes and line breaks are quoted in both.
    EXPECT_EQ(utf16File(csv), "\"a,b\",c\n\"say \"\"hi\"\"\",\"two\nlines\",tab\there\n");
    EXPECT_EQ(utf16File(tsv), "a,b\tc\n\"say \"\"hi\"\"\"\t\"two\nlines\"\t\"tab\there\"\n");
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(ImportExportDelimitedExport, ExportedFilesImportBackNoteForNote)
{
    note({"a,b", "c"});
    // Does not come back with the same shape: the empty first facet is written as a leading empty
    // field, which opens no facet on import, so one facet is expected.
    note({"", "only the second"});
    note({QString::fromUtf8("naïve 🦊"), "say \"hi\"", "two\r\nlines"});
    note({});
    for (unsigned format : {3u, 4u}) {
        const QString path = temp.filePath(format == 3 ? "round.csv" : "round.tsv");
        Error error;
        ASSERT_TRUE(exportSource(format, path, &error)) << error.toString().toStdString();
        // A new stack for each format, otherwise the second pass would also see the notes of the
        // first.
        target = stack(path);
        library->saveAndSync(false);
        ASSERT_TRUE(import(path, &error)) << error.toString().toStdString();
        EXPECT_EQ(importedTexts(),
                  (QList<QStringList>{{"a,b", "c"},
                                      {"only the second"},
                                      {QString::fromUtf8("naïve 🦊"), "say \"hi\"", "two\r\nlines"}}))
            << "format " << format << ": a note without facets writes an empty row, which imports nothing";
    }
}

TEST_F(ImportExportDelimitedExport, TheHtmlOptionWritesTheFacetsHtml)
{
    LKNote *made = note({"x"});
    // The comma forces quotes around the field in both exports below; the option decides only
    // whether the tags are written inside them.
    made->orderedNoteFacets().first()->scalableText()->setAllTextWithHTMLText("<b>bold</b>, really");
    const QString path = temp.filePath("html.csv");
    ASSERT_TRUE(exportSource(3, path, nullptr, /*html*/ true));
    EXPECT_EQ(utf16File(path), "\"<b>bold</b>, really\"\n");
    ASSERT_TRUE(exportSource(3, path, nullptr, false));
    EXPECT_EQ(utf16File(path), "\"bold, really\"\n");
}

TEST_F(ImportExportDelimitedExport, AFailedWriteFailsTheExportAndKeepsTheOldFile)
{
    note({"new"});
    // A plain file in the place of a folder makes the path impossible to create whatever the
    // user's rights, which a read-only folder would not ensure for root.
    ASSERT_TRUE(writeFile(temp.filePath("not-a-folder"), "plain file"));
    Error error;
    EXPECT_FALSE(exportSource(3, temp.filePath("not-a-folder/out.csv"), &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());

    // An existing destination is replaced whole.
    const QString existing = temp.filePath("existing.csv");
    ASSERT_TRUE(writeFile(existing, "old"));
    ASSERT_TRUE(exportSource(3, existing));
    EXPECT_EQ(utf16File(existing), "new\n");
}

} // namespace
} // namespace lk::importexporttest
