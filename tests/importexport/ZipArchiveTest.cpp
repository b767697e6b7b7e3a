/*
 * Packs folders and unpacks zips through ZipArchive inside a temporary folder, then compares the
 * files on disk and the error codes with what was put in. Written archives are checked from
 * outside by Python's zipfile and by a round trip. Archives to be read are made by minizip through
 * writeRawZip, by the zip tool for the zip64 form, or by editing bytes of a good zip. The refusal
 * tests mostly follow one pattern: make a bad zip, unpack it into an empty folder, expect a given
 * code, and expect the folder to be empty again. The tests that change the file size limit, the
 * signal handling or the umask change them for the whole process, so they put the old values back.
 */
#include "importexport/ZipArchive.h"

#include "ZipTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace lk::importexporttest {
namespace {

// googletest builds a new fixture object for each test, so no files pass from one test to the
// next, and the folder goes away with `temp`.
class ImportExportZip : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs with paths based
    // on an invalid folder.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString path(const QString &relative) const { return temp.filePath(relative); }

    // A fresh, empty folder to unpack into.
    QString freshFolder(const QString &name = QStringLiteral("out"))
    {
        // mkpath also succeeds when the folder exists and leaves its contents alone. Loops that
        // use one name again must therefore remove the folder at the end of each round.
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }

    // Every path below `folder`, relative, sorted; folders end with "/".
    static QStringList tree(const QString &folder)
    {
        QStringList found;
        // Hidden and System are needed so that leftovers such as dot files, broken links and FIFOs
        // show up too; without them an "is empty" check could pass wrongly.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo info(p);
            // isDir() follows links, so a link to a folder would look like a folder without the
            // isSymLink() test.
            found.append(QDir(folder).relativeFilePath(p) + (info.isDir() && !info.isSymLink() ? "/" : ""));
        }
        found.sort();
        return found;
    }

    // The archive folder of the program's own archives: Data.plist and a
    // Media folder (empty unless given files).
    QString archiveFolder(const QMap<QString, QByteArray> &media = {})
    {
        // The extra "work" level holds nothing but Archive, so tree(path("work")) can be compared
        // directly with the tree of an unpacked copy.
        const QString root = path(QStringLiteral("work/Archive"));
        EXPECT_TRUE(QDir().mkpath(root + "/Media"));
        EXPECT_TRUE(writeAll(root + "/Data.plist", "<plist/>"));
        for (auto it = media.begin(); it != media.end(); ++it)
            EXPECT_TRUE(writeAll(root + "/Media/" + it.key(), it.value()));
        return root;
    }

    QTemporaryDir temp;
};

TEST_F(ImportExportZip, WritesTheFolderAsPythonReadsIt)
{
    const QString root = archiveFolder({{QStringLiteral("Bild ä 名.png"), QByteArray(70000, 'x')}});
    const QString zip = path("out.larkspan2");
    Error error;
    ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(root, zip, &error))
        << error.toString().toStdString();

    // The last line is the CRC verdict and the lines before it are entries in the order the zip
    // holds them, so the check for the root folder coming first must run before the sort.
    const QStringList listing = pythonZipListing(zip);
    ASSERT_FALSE(listing.isEmpty()) << "python3 could not read the zip";
    EXPECT_EQ(listing.last(), "crc ok");
    QStringList entries = listing.mid(0, listing.size() - 1);
    EXPECT_EQ(entries.first(), "/Archive/|2048|40755|0")
        << "the root folder first, UTF-8 flag, a folder mode";
    entries.sort();
    // 2048 is 0x800, flag bit 11, which marks a UTF-8 name; 40755 and 100644 are octal Unix modes
    // with the file type in front; 8 is the length of "<plist/>". "|" sorts after the letters,
    // which is why a folder's own line comes after those of its contents.
    EXPECT_EQ(entries, (QStringList{"/Archive/Data.plist|2048|100644|8",
                                    "/Archive/Media/Bild ä 名.png|2048|100644|70000",
                                    "/Archive/Media/|2048|40755|0", "/Archive/|2048|40755|0"}));
    const QStringList left = QDir(temp.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"out.larkspan2"}) << "no temporary file stays beside it";
}

TEST_F(ImportExportZip, RoundTripKeepsNamesBytesAndEmptyFolders)
{
    QByteArray binary;
    for (int i = 0; i < 300000; ++i)
        binary.append(char((i * 7919) % 251));
    const QString root =
        archiveFolder({{QStringLiteral("Ünïcødé 名前"), binary}, {QStringLiteral("empty"), {}}});
    // No file lies below these folders, so they survive the round trip only if folders get entries
    // of their own.
    QDir().mkpath(root + "/Groups/Nested/Deeper");
    const QString zip = path("a.zip");
    ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(root, zip));

    const QString out = freshFolder();
    Error error;
    ASSERT_TRUE(ZipArchive::uncompressArchiveAtPath(zip, out, &error)) << error.toString().toStdString();
    EXPECT_EQ(tree(out), tree(path("work")));
    EXPECT_EQ(readAll(out + "/Archive/Media/Ünïcødé 名前"), binary);
    // The mask keeps the owner, user, group and other bits. Qt reports the file owner's rights and
    // the current user's rights separately, so a file of mode 0600 owned by the user running the
    // test sets both pairs, and any group or other right fails the check.
    EXPECT_EQ(QFileInfo(out + "/Archive/Media/Ünïcødé 名前").permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(ImportExportZip, ReplacesTheDestinationOnlyWhenComplete)
{
    // Deflate must not shrink this below the 4096 byte limit set further down, or the write would
    // succeed. The generator has a fixed seed, so the bytes are the same in every run, and it
    // takes the top byte because the low bits of such a generator repeat after short periods.
    QByteArray incompressible(200000, Qt::Uninitialized);
    quint32 x = 12345;
    for (char &c : incompressible) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    const QString root = archiveFolder({{QStringLiteral("m"), incompressible}});
    const QString zip = path("old.larkspan2");
    ASSERT_TRUE(writeAll(zip, "the old archive"));
    ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(root, zip));
    EXPECT_NE(readAll(zip), "the old archive");
    EXPECT_FALSE(pythonZipListing(zip).isEmpty());

    // A disk that fills up part way: the old file is untouched, nothing is
    // left beside it, and the error is the zip's own.
    ASSERT_TRUE(writeAll(zip, "the old archive"));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error instead, so this must come before the limit is lowered.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down; the hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Error error;
    const bool written = ZipArchive::compressArchiveWithRootDirectory(root, zip, &error);
    // The limit holds for every file the process writes, a redirected test log included, so it is
    // lifted before the checks below can print anything.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::WriteError)) << error.toString().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains("old.larkspan2"));
    EXPECT_EQ(readAll(zip), "the old archive");
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.larkspan2"});

    // A destination whose folder does not exist.
    EXPECT_FALSE(ZipArchive::compressArchiveWithRootDirectory(root, path("missing/x.larkspan2"), &error));
    EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::WriteError));
}

TEST_F(ImportExportZip, AWrittenArchiveTakesTheModeTheUmaskGives)
{
    const QString root = archiveFolder({{QStringLiteral("m"), QByteArray("bytes")}});
    // umask() can only be read by setting it, so the first call both sets a value and fetches the
    // one to restore after the loop.
    const mode_t saved = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        ::umask(mask);
        // The mask is printed in octal, giving u22, u77 and u2. A separate name for each mask
        // means that no archive replaces one made under another mask.
        const QString zip = path(QStringLiteral("u%1.larkspan2").arg(mask, 0, 8));
        ASSERT_TRUE(ZipArchive::compressArchiveWithRootDirectory(root, zip));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &st), 0);
        // 07777 drops the file type bits. The expected modes are 0644 for umask 022, 0600 for 077
        // and 0664 for 002.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
    ::umask(saved);
}

TEST_F(ImportExportZip, ReadsNamesWithAndWithoutTheLeadingSlashAndInCodePage437)
{
    const QString zip = path("in.zip");
    // "Other/" has no entry of its own, so its folder must come from the paths of its files. Byte
    // 0x82 is "é" in code page 437, while the last entry sets flag 0x800 and spells the same
    // letter as the UTF-8 bytes C3 A9.
    ASSERT_TRUE(
        writeRawZip(zip, {{"/Archive/", {}, S_IFDIR | 0755, 0},
                          {"/Archive/Data.plist", "plist"},
                          {"Other/a.txt", "a"},
                          {"Other/Caf\x82.txt", "cp437"},
                          {"Other/Caf\xc3\xa9-utf8.txt", "utf8", S_IFREG | 0644, Z_DEFLATED, 0x800}}));
    const QString out = freshFolder();
    Error error;
    ASSERT_TRUE(ZipArchive::uncompressArchiveAtPath(zip, out, &error)) << error.toString().toStdString();
    EXPECT_EQ(tree(out), (QStringList{"Archive/", "Archive/Data.plist", "Other/", "Other/Café-utf8.txt",
                                      "Other/Café.txt", "Other/a.txt"}));
    EXPECT_EQ(readAll(out + "/Archive/Data.plist"), "plist");
}

TEST_F(ImportExportZip, RefusesHostileEntriesAndWritesNothing)
{
    struct Case
    {
        const char *what;
        RawEntry entry;
        qint64 code;
    };
    // Names are refused by form, not only when they would escape: "Archive/./x" and "Archive//x"
    // would stay inside the folder and still fail. For "//tmp/x", dropping one slash leaves the
    // absolute path "/tmp/x". The link entry is recognisable by the S_IFLNK type in its mode, its
    // data being the target. Flag bit 0 marks encryption, which is reported as damage and not as
    // hostility.
    const QList<Case> cases = {
        {"parent", {"../x", "evil"}, ZipArchive::HostileEntryError},
        {"slash parent", {"/../x", "evil"}, ZipArchive::HostileEntryError},
        {"climbs out", {"Archive/../../x", "evil"}, ZipArchive::HostileEntryError},
        {"absolute once the slash is off", {"//tmp/x", "evil"}, ZipArchive::HostileEntryError},
        {"dot", {"Archive/./x", "evil"}, ZipArchive::HostileEntryError},
        {"empty component", {"Archive//x", "evil"}, ZipArchive::HostileEntryError},
        {"only a slash", {"/", ""}, ZipArchive::HostileEntryError},
        {"symbolic link", {"Archive/link", "/etc/passwd", S_IFLNK | 0777}, ZipArchive::HostileEntryError},
        {"encrypted", {"Archive/secret", "x", S_IFREG | 0644, Z_DEFLATED, 1}, ZipArchive::DamagedEntryError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = path("hostile.zip");
        QFile::remove(zip);
        // The good entries come before the bad one, so an unpacker that writes as it goes has
        // something to take back.
        ASSERT_TRUE(
            writeRawZip(zip, {{"Archive/", {}, S_IFDIR | 0755, 0}, {"Archive/good", "good"}, c.entry}));
        // The nesting leaves room above the target: "../x" and "Archive/../../x" would both land
        // in deep/er, where the listing of "deep" below would show them.
        const QString out = freshFolder(QStringLiteral("deep/er/out"));
        Error error;
        EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(zip, out, &error));
        EXPECT_TRUE(error.is("LKErrorDomain", c.code)) << error.toString().toStdString();
        EXPECT_TRUE(tree(out).isEmpty()) << "what was unpacked before is removed";
        EXPECT_EQ(tree(path("deep")), (QStringList{"er/", "er/out/"})) << "nothing written outside";
        QDir(path("deep")).removeRecursively();
    }

    // Two entries of one name, and a file where a folder should be.
    for (const QList<RawEntry> &entries : {QList<RawEntry>{{"Archive/a", "1"}, {"/Archive/a", "2"}},
                                           QList<RawEntry>{{"Archive", "file"}, {"Archive/a", "2"}}}) {
        // In the first pair the raw names differ and become the same path only once the leading
        // slash is dropped, so duplicates have to be detected on the cleaned path. In the second,
        // "Archive" already exists as a file when "Archive/a" needs it as a folder.
        const QString zip = path("twice.zip");
        QFile::remove(zip);
        ASSERT_TRUE(writeRawZip(zip, entries));
        const QString out = freshFolder(QStringLiteral("twice"));
        Error error;
        EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(zip, out, &error));
        EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::HostileEntryError))
            << error.toString().toStdString();
        EXPECT_TRUE(tree(out).isEmpty());
        QDir(out).removeRecursively();
    }
}

TEST_F(ImportExportZip, StopsAtTheLimits)
{
    const QString zip = path("big.zip");
    ASSERT_TRUE(writeRawZip(zip, {{"a", QByteArray(3000, 'a')}, {"b", QByteArray(3000, 'b')}, {"c", "c"}}));
    struct Case
    {
        const char *what;
        ZipLimits limits;
    };
    // Each case changes the settings of one limit and keeps the defaults for the rest. The zip
    // holds 3000 + 3000 + 1 bytes: a total of 5000 is passed within "b", and an entry count of 2
    // is passed by "c".
    ZipLimits total;
    total.totalBytes = 5000;
    ZipLimits ratio; // 6 KB from a zip of a few hundred bytes
    ratio.ratioFreeBytes = 1000;
    ratio.maxRatio = 10;
    ZipLimits entries;
    entries.entries = 2;
    for (const Case &c : {Case{"total", total}, Case{"ratio", ratio}, Case{"entries", entries}}) {
        SCOPED_TRACE(c.what);
        const QString out = freshFolder(QStringLiteral("limit"));
        Error error;
        EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(zip, out, &error, c.limits));
        EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::LimitError)) << error.toString().toStdString();
        EXPECT_TRUE(tree(out).isEmpty());
        QDir(out).removeRecursively();
    }
    // The same zip unpacks under the default limits, which shows that the refusals above came from
    // the lowered values and not from the zip itself.
    const QString out = freshFolder(QStringLiteral("fits"));
    EXPECT_TRUE(ZipArchive::uncompressArchiveAtPath(zip, out));
}

// Offsets of the one entry of a zip written by writeRawZip.
struct OneEntry
{
    // -1 stands for "not found", as indexOf returns it; the test checks for it before relying on
    // the offsets.
    qsizetype local = -1;
    qsizetype central = -1;
};

// Takes the first local header signature and the first central directory signature, so the result
// describes the entry only in a zip that has just one.
OneEntry locate(const QByteArray &zip)
{
    return {zip.indexOf(QByteArray("PK\x03\x04", 4)), zip.indexOf(QByteArray("PK\x01\x02", 4))};
}

// Zip headers store numbers with the low byte first: 1000, or 0x3E8, becomes E8 03 00 00. The four
// bytes from `at` must already exist, since this overwrites and does not insert.
void setLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

TEST_F(ImportExportZip, RefusesDamagedArchives)
{
    const QByteArray data = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(20);
    const QString good = path("good.zip");
    // Method 0 stores the 900 bytes as they are, so the text can be found in the file and one byte
    // changed without upsetting a deflate stream; only the CRC then disagrees.
    ASSERT_TRUE(writeRawZip(good, {{"Archive/Data.plist", data, S_IFREG | 0644, 0}}));
    const QByteArray bytes = readAll(good);
    const OneEntry at = locate(bytes);
    ASSERT_GE(at.local, 0);
    ASSERT_GE(at.central, 0);
    const QString deflated = path("deflated.zip");
    ASSERT_TRUE(writeRawZip(deflated, {{"Archive/Data.plist", data}}));
    const QByteArray deflatedBytes = readAll(deflated);
    const OneEntry d = locate(deflatedBytes);

    struct Case
    {
        const char *what;
        QByteArray bytes;
        qint64 code;
    };
    QByteArray badCrc = bytes;
    badCrc[bytes.indexOf("quick") + 1] = 'X';
    // The uncompressed size stands twice, at offset 22 of the local header and at offset 24 of the
    // central directory record. Both get the same false value, because minizip compares the two
    // and would otherwise reject the entry for the mismatch before inflating anything.
    QByteArray longer = deflatedBytes; // says it holds 100 bytes, inflates to more
    setLe32(longer, d.local + 22, 100);
    setLe32(longer, d.central + 24, 100);
    QByteArray shorter = deflatedBytes; // says it holds more than it inflates to
    setLe32(shorter, d.local + 22, quint32(data.size() + 100));
    setLe32(shorter, d.central + 24, quint32(data.size() + 100));
    // Cutting the file in half loses the directory records at its end, without which it cannot be
    // recognised as a zip. The edited files keep those records and fail later, at the entry.
    const QList<Case> cases = {
        {"not a zip", "this is plain text, not a zip archive at all", ZipArchive::NotAZipError},
        {"empty file", {}, ZipArchive::NotAZipError},
        {"truncated", bytes.left(bytes.size() / 2), ZipArchive::NotAZipError},
        {"bad CRC", badCrc, ZipArchive::DamagedEntryError},
        {"longer than its header", longer, ZipArchive::DamagedEntryError},
        {"shorter than its header", shorter, ZipArchive::DamagedEntryError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = path("damaged.zip");
        ASSERT_TRUE(writeAll(zip, c.bytes));
        const QString out = freshFolder(QStringLiteral("damaged"));
        Error error;
        EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(zip, out, &error));
        EXPECT_TRUE(error.is("LKErrorDomain", c.code)) << error.toString().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains("damaged.zip"));
        EXPECT_TRUE(tree(out).isEmpty());
        QDir(out).removeRecursively();
    }

    // A folder that is not empty, a FIFO in place of the zip.
    const QString used = freshFolder(QStringLiteral("used"));
    ASSERT_TRUE(writeAll(used + "/mine", "keep"));
    Error error;
    // Removing a failed unpack must not reach files that were there before it, so "mine" has to
    // survive the refusal.
    EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(good, used, &error));
    EXPECT_EQ(readAll(used + "/mine"), "keep");
    // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here,
    // so an unpacker that did not check the file type first would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(path("fifo"), freshFolder(QStringLiteral("f")), &error));
    EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::NotAZipError));
}

// Info-ZIP's `zip -fz` writes every entry in zip64 form: the directory's
// size fields say 0xFFFFFFFF and the real sizes are in the extra field.
TEST_F(ImportExportZip, ReadsZip64ArchivesAndStillChecksTheirContents)
{
    const QByteArray text = QByteArray("Hola, hello. ").repeated(400); // deflated
    QByteArray noise(3000, '\0');                                      // stored: it does not compress
    quint32 seed = 7;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    const QString root = path(QStringLiteral("source/Archive"));
    ASSERT_TRUE(QDir().mkpath(root + "/Media/Empty"));
    ASSERT_TRUE(writeAll(root + "/Data.plist", text));
    ASSERT_TRUE(writeAll(root + "/Media/noise", noise));
    const auto zip64 = [&](const QString &zipPath, const QStringList &options) {
        QProcess zip;
        // Running inside "source" makes the entry names start with "Archive/". The zip's own path
        // must be absolute for the same reason.
        zip.setWorkingDirectory(path(QStringLiteral("source")));
        zip.start(QStringLiteral("zip"),
                  QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-fz")} + options +
                      QStringList{zipPath, QStringLiteral("Archive")});
        // waitForFinished() is false when the tool cannot be started or takes over 30 seconds. The
        // exit status is tested before the exit code because the code means nothing after a crash.
        return zip.waitForFinished(30000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
    };
    const QString good = path(QStringLiteral("zip64.zip"));
    ASSERT_TRUE(zip64(good, {})) << "the zip tool (scripts/install-deps) is needed";

    const QString out = freshFolder();
    Error error;
    ASSERT_TRUE(ZipArchive::uncompressArchiveAtPath(good, out, &error)) << error.toString().toStdString();
    EXPECT_EQ(tree(out), (QStringList{"Archive/", "Archive/Data.plist", "Archive/Media/",
                                      "Archive/Media/Empty/", "Archive/Media/noise"}));
    EXPECT_EQ(readAll(out + "/Archive/Data.plist"), text);
    EXPECT_EQ(readAll(out + "/Archive/Media/noise"), noise);

    // The size checks hold for zip64 entries too, and so does the CRC,
    // which minizip itself skips when the directory's size is 0xFFFFFFFF.
    const QString stored = path(QStringLiteral("stored.zip"));
    // With -0 the tool stores without compressing, so the text can be searched for in the file and
    // edited in place.
    ASSERT_TRUE(zip64(stored, {QStringLiteral("-0")}));
    const QByteArray bytes = readAll(stored);
    const qsizetype at = bytes.indexOf(text.left(40));
    ASSERT_GT(at, 0);
    QByteArray badCrc = bytes;
    badCrc[at + 3] = 'X';
    QByteArray noSize = bytes; // the zip64 field renamed: its size is nowhere
    // The pattern is an extra field header with the low bytes first: id 1, the zip64 field, then a
    // data length of 8. Changing the id to 0x7F makes readers pass over the field while every
    // offset in the file stays the same.
    for (qsizetype i = 0; (i = noSize.indexOf(QByteArray("\x01\x00\x08\x00", 4), i)) >= 0; ++i)
        noSize[i] = '\x7F';
    QByteArray smaller = bytes; // every zip64 size one byte smaller than the data
    qsizetype patched = 0;
    const QByteArray sizeField = QByteArray("\x01\x00\x08\x00", 4);
    // Here the header stays and the 8-byte value after it is edited. Stepping on by 4 moves the
    // search past the header just found.
    for (qsizetype i = 0; (i = smaller.indexOf(sizeField, i)) >= 0; i += 4) {
        quint64 value = 0;
        // The value has its low byte first, so it is built up from byte 7 down to byte 0.
        for (int b = 7; b >= 0; --b)
            value = (value << 8) | quint8(smaller.at(i + 4 + b));
        // Only fields holding the size of the text, 5200, are changed, to 5199; the size of
        // "noise", 3000, is left as it is. The entry then yields one byte more than it declares.
        if (value == quint64(text.size())) {
            --value;
            for (int b = 0; b < 8; ++b)
                smaller[i + 4 + b] = char((value >> (8 * b)) & 0xFF);
            ++patched;
        }
    }
    // If the zip tool laid out its extra fields in another way, nothing would be patched; this
    // reports that directly instead of as a missing error later.
    ASSERT_GE(patched, 1);
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"bad CRC", badCrc}, {"no zip64 size", noSize}, {"longer than its zip64 size", smaller}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString zip = path("damaged64.zip");
        ASSERT_TRUE(writeAll(zip, c.bytes));
        const QString damagedOut = freshFolder(QStringLiteral("damaged64"));
        EXPECT_FALSE(ZipArchive::uncompressArchiveAtPath(zip, damagedOut, &error));
        EXPECT_TRUE(error.is("LKErrorDomain", ZipArchive::DamagedEntryError))
            << error.toString().toStdString();
        EXPECT_TRUE(tree(damagedOut).isEmpty());
        QDir(damagedOut).removeRecursively();
    }
}

TEST_F(ImportExportZip, EntryNamesBecomePlainRelativePaths)
{
    struct Case
    {
        QByteArray raw;
        std::optional<QStringList> path;
        bool directory;
    };
    // Only one leading slash is dropped, so "//x" keeps an empty component and is refused. The NUL
    // case passes its length because a plain literal would end at "a". Bytes 8E and 99 are "Ä" and
    // "Ö" in code page 437.
    const QList<Case> cases = {
        {"/Archive/", QStringList{"Archive"}, true},
        {"/Archive/Media/x", QStringList{"Archive", "Media", "x"}, false},
        {"Archive/Data.plist", QStringList{"Archive", "Data.plist"}, false},
        {"..", std::nullopt, false},
        {"a/../b", std::nullopt, false},
        {"a/b/..", std::nullopt, false},
        {"//x", std::nullopt, false},
        {"", std::nullopt, false},
        {QByteArray("a\0b", 3), std::nullopt, false},
        {"\x8e\x99.txt", QStringList{"ÄÖ.txt"}, false},
    };
    for (const Case &c : cases) {
        bool directory = false;
        EXPECT_EQ(ZipArchive::entryPathForName(c.raw, &directory), c.path) << c.raw.toStdString();
        // For a refused name only the missing path counts; the directory flag is compared just for
        // accepted names.
        if (c.path) {
            EXPECT_EQ(directory, c.directory) << c.raw.toStdString();
        }
    }
}

} // namespace
} // namespace lk::importexporttest
