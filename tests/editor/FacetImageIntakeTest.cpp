// Media dropped or pasted on a facet is judged before it is decoded: real
// files in a temporary folder, hostile ones made by editing bytes.

#include "editor/FacetMediaIntake.h"
#include "foundation/ImageIntake.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lk {
namespace {

namespace Intake = FacetMediaIntake;

// Computes the CRC-32 that PNG chunks carry, bit by bit and without a table. The term 0u - (crc &
// 1u) is all ones when the bit about to be shifted out is set and zero otherwise, so the constant
// is mixed in only for set bits.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast to quint8 matters where char is signed: a byte of 0x80 or more would otherwise
        // sign-extend and disturb the upper 24 bits.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array holds the encoded file once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Draws a gradient, red rising with x and green with y, so neighbouring areas differ and the
// encoders get more than one flat colour. The channels stay below 256: at width 1200 the last
// column gets 1199 * 255 / 1200 = 254.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

// A valid PNG whose header claims width x height (the header's CRC made
// right, so that only its size is wrong).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = encoded(picture(8, 8), "png");
    // Signature (8), length (4), "IHDR" (4), then width and height.
    auto put = [&png](int at, quint32 value) {
        // PNG stores integers with the highest byte first: 30000 is written as 00 00 75 30.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    // This must come after both sizes are in place, since the checksum covers them. It spans 17
    // bytes from offset 12, the 4 of the chunk type and the 13 of header data, and is stored right
    // behind them at 12 + 17 = 29.
    put(29, crc32(png.mid(12, 17)));
    return png;
}

// Each test gets its own temporary folder, removed with the fixture, and a default set of limits.
struct IntakeFixture : ::testing::Test
{
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        // The file closes when this function returns, so the bytes are on their way out of Qt's
        // buffer before a caller opens the path. ASSERT_TRUE can't be used here because it returns
        // no value.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir folder;
    Intake::Limits limits;
};

TEST_F(IntakeFixture, ReadsRealImagesTypedByTheirContent)
{
    // Two rows share these bytes under different names, so only the name can account for a
    // difference between their results.
    const QByteArray jpeg = encoded(picture(1200, 900), "jpeg");
    struct Case
    {
        QString name;
        QByteArray bytes;
        QByteArray format;
        QString storedName;
        QSize size;
    };
    const Case cases[] = {
        {"photo.jpg", jpeg, "jpeg", "photo.jpg", {1200, 900}},
        {"drawing.png", encoded(picture(40, 30), "png"), "png", "drawing.png", {40, 30}},
        // The name lies: the content decides the stored type.
        {"holiday.png", jpeg, "jpeg", "holiday.jpg", {1200, 900}},
        // Stored anew: a BMP is kept as PNG.
        {"no extension", encoded(picture(5, 7), "bmp"), "png", "no extension.png", {5, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto taken = Intake::readImageFile(write(c.name, c.bytes), limits);
        // Leaves the test at the first refusal, because the checks below need a decoded image.
        ASSERT_TRUE(taken.ok()) << taken.error.toStdString();
        EXPECT_EQ(taken.format, c.format);
        EXPECT_EQ(taken.fileName, c.storedName);
        EXPECT_EQ(taken.image.size(), c.size);
        // Stored as a new encoding of the pixels, in the format it names.
        EXPECT_EQ(ImageIntake::sniffFormat(taken.bytes), taken.format);
        // Naming the format makes the decoder for that type read the bytes, which ties the
        // reported format to what is really stored.
        EXPECT_EQ(QImage::fromData(taken.bytes, taken.format.constData()).size(), c.size);
    }
}

TEST_F(IntakeFixture, RefusesHostileFilesWithAReason)
{
    const QByteArray jpeg = encoded(picture(600, 400), "jpeg");
    QByteArray corruptPng = encoded(picture(64, 64), "png");
    // The damage starts beyond the signature and header, which end at offset 33, and spares the
    // closing chunk, so the file still opens like a proper 64 x 64 PNG. XOR with a non-zero value
    // changes every byte it touches.
    for (int i = 60; i < corruptPng.size() - 20; i += 7)
        corruptPng[i] = char(corruptPng[i] ^ 0x5A);

    struct Case
    {
        QString name;
        QByteArray bytes;
        QString reason; // a word the error must hold
    };
    // The two size claims fail in different ways if multiplied out: 30000 x 30000 at 4 bytes a
    // pixel is 3.6 GB, while 60000 x 60000 is 3.6 billion pixels and already exceeds a signed
    // 32-bit int. Finding the claimed number in the error shows that the header's size was read.
    const Case cases[] = {
        {"notes.png", "just some text, not a picture\n", "not an image"},
        {"empty.png", "", "empty"},
        {"cut.jpg", jpeg.left(jpeg.size() / 2), "incomplete"},
        {"huge.png", pngClaiming(30000, 30000), "30000"},
        {"wide.png", pngClaiming(60000, 60000), "60000"},
        {"corrupt.png", corruptPng, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto taken = Intake::readImageFile(write(c.name, c.bytes), limits);
        EXPECT_FALSE(taken.ok());
        EXPECT_TRUE(taken.image.isNull());
        EXPECT_FALSE(taken.error.isEmpty());
        EXPECT_TRUE(taken.error.contains(c.reason)) << taken.error.toStdString();
    }
}

TEST_F(IntakeFixture, ReadsNothingButRegularFilesUnderTheCap)
{
    const QString fifo = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeroLink = folder.filePath("zero.png");
    // The link has an ordinary image name but leads to a device that never ends, so the kind of
    // file has to be judged at the link's target.
    ASSERT_TRUE(QFile::link("/dev/zero", zeroLink));
    const QString big = write("big.png", QByteArray(5000, 'x'));
    const QString small = write("small.png", encoded(picture(3, 3), "png"));
    const QString smallLink = folder.filePath("link-to-small.png");
    ASSERT_TRUE(QFile::link(small, smallLink));

    Intake::Limits tight;
    // 5000 bytes exceed this cap, while the 3 x 3 PNG fits below it.
    tight.maximumFileBytes = 1000;
    struct Case
    {
        QString path;
        bool readable;
        QString reason;
    };
    const Case cases[] = {
        {fifo, false, "regular"}, // would block a blocking read forever
        {zeroLink, false, "regular"},
        {"/dev/zero", false, "regular"},
        {folder.path(), false, "regular"},
        {folder.filePath("missing.png"), false, "exist"},
        {big, false, "larger"},
        {small, true, ""},
        {smallLink, true, ""}, // a link is followed to its file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        const auto bytes = Intake::readRegularFile(c.path, tight, &error);
        EXPECT_EQ(bytes.has_value(), c.readable);
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
}

TEST_F(IntakeFixture, FetchesOnlyLocalAbsoluteFileUrls)
{
    EXPECT_EQ(Intake::localFilePath(QUrl::fromLocalFile("/tmp/a.png")), QStringLiteral("/tmp/a.png"));
    // Refused are other schemes, relative paths with or without file:, and a file URL that names
    // another host.
    for (const char *url : {"http://example.org/a.png", "smb://server/share/a.png", "a.png", "file:a.png",
                            "file://otherhost/tmp/a.png", "ftp://host/a.png", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Intake::localFilePath(QUrl(QString::fromLatin1(url))).has_value());
    }
}

TEST_F(IntakeFixture, DropsTakeTheFirstReadableFileThenImageBytesUnderTheSameChecks)
{
    const QString text = write("a.png", "text");
    const QString image = write("b.png", encoded(picture(20, 10), "png"));
    QMimeData files;
    // The order is the point: the web URL is passed over, a.png fails because it holds text, and
    // the search still goes on to b.png.
    files.setUrls({QUrl("http://example.org/c.png"), QUrl::fromLocalFile(text), QUrl::fromLocalFile(image)});
    const auto fromFiles = Intake::readImageDrop(&files, limits);
    ASSERT_TRUE(fromFiles.ok()) << fromFiles.error.toStdString();
    EXPECT_EQ(fromFiles.fileName, QStringLiteral("b.png"));

    QMimeData bytes;
    bytes.setData(QStringLiteral("image/png"), pngClaiming(30000, 30000));
    // This answers from what the drop offers and not from whether it would be accepted: the same
    // data is refused by readImageDrop just below.
    EXPECT_TRUE(Intake::mayHoldImage(&bytes));
    const auto hostile = Intake::readImageDrop(&bytes, limits);
    EXPECT_FALSE(hostile.ok());
    EXPECT_TRUE(hostile.error.contains("30000"));

    // Setting the same MIME type again replaces the oversized picture, so the next read sees only
    // the small one.
    bytes.setData(QStringLiteral("image/png"), encoded(picture(9, 9), "png"));
    const auto fine = Intake::readImageDrop(&bytes, limits);
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(fine.image.size(), QSize(9, 9));
    // Raw bytes bring no file name, so a general one is expected.
    EXPECT_EQ(fine.fileName, QStringLiteral("image.png"));

    QMimeData remote;
    remote.setUrls({QUrl("http://example.org/c.png")});
    remote.setText("hello");
    EXPECT_FALSE(Intake::mayHoldImage(&remote));
    EXPECT_FALSE(Intake::readImageDrop(&remote, limits).ok());
}

// Slashes and backslashes become underscores and a NUL is dropped, so "../../etc/passwd" turns
// into the single name ".._.._etc_passwd". Dots survive inside a longer name, but "." and ".."
// alone mean folders and give way to the fallback.
TEST_F(IntakeFixture, StoredNamesAreOnePlainPathComponent)
{
    const struct
    {
        QString name;
        QString expected;
    } cases[] = {
        {"photo", "photo"}, {"../../etc/passwd", ".._.._etc_passwd"}, {"..", "image"}, {".", "image"},
        {"", "image"},      {QString("a") + QChar(0) + "b", "ab"},    {"a\\b", "a_b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Intake::plainPathComponent(c.name, "image"), c.expected) << c.name.toStdString();
    // A long name is cut to 200 characters instead of being replaced by the fallback.
    EXPECT_EQ(Intake::plainPathComponent(QString(500, 'x'), "image").size(), 200);
}

} // namespace
} // namespace lk
