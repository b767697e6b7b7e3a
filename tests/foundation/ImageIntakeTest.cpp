// Pictures from outside: real files in a temporary folder, hostile ones made
// by the test (a vector picture naming a local file, headers that declare
// sizes no decode should attempt).

#include "foundation/ImageIntake.h"

#include "support/HostilePictures.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lk {
namespace {

using test::bmpDeclaring;
using test::encodedPicture;
using test::gradientPicture;
using test::pngDeclaring;
using test::svgNamingLocalFile;
using Outcome = ImageIntake::Outcome;

struct ImageIntakeTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A local picture of one loud colour: if its pixels show up in a
        // decode, a reader followed the reference.
        QImage secret(16, 16, QImage::Format_RGB32);
        secret.fill(qRgb(255, 0, 255));
        secretPath = write("secret.png", encodedPicture(secret, "png"));
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static bool readerAvailable(const char *format)
    {
        return QImageReader::supportedImageFormats().contains(QByteArray(format));
    }

    QTemporaryDir folder;
    QString secretPath;
};

TEST_F(ImageIntakeTest, RasterPicturesAreTakenAndEncodedAnew)
{
    const QImage source = gradientPicture(60, 40);
    struct Case
    {
        const char *format;
        QByteArray bytes;
        QByteArray stored;
        QSize size;
        bool lossless;
    };
    std::vector<Case> cases = {
        {"png", encodedPicture(source, "png"), "png", {60, 40}, true},
        {"jpeg", encodedPicture(source, "jpeg"), "jpeg", {60, 40}, false},
        {"bmp", encodedPicture(source, "bmp"), "png", {60, 40}, true},
        {"gif", test::tinyGif(), "png", {1, 1}, false},
    };
    for (const char *optional : {"tiff", "webp"})
        if (readerAvailable(optional) && QImageWriter::supportedImageFormats().contains(optional))
            cases.push_back({optional, encodedPicture(source, optional), "png", {60, 40}, false});
    // Whatever rides along after the picture's end is not stored.
    const QByteArray payload = "<script>trailing payload</script>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QByteArray bytes = c.bytes + payload;
        const ImageIntake::Picture taken = ImageIntake::take(bytes);
        ASSERT_TRUE(taken.ok()) << taken.error.toStdString();
        EXPECT_EQ(taken.format, QByteArray(c.format));
        EXPECT_EQ(taken.storedFormat, c.stored);
        EXPECT_EQ(taken.declaredSize, c.size);
        EXPECT_FALSE(taken.scaledDown);
        // What is stored is a new encoding that reads back as the pixels.
        EXPECT_FALSE(taken.data.contains(payload));
        EXPECT_EQ(ImageIntake::sniffFormat(taken.data), c.stored);
        const QImage stored = QImage::fromData(taken.data, c.stored.constData());
        ASSERT_EQ(stored.size(), c.size);
        if (c.lossless) {
            EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32), source);
        }
    }
}

TEST_F(ImageIntakeTest, AnythingButARasterPictureIsRefusedWithoutDecoding)
{
    ASSERT_FALSE(QImage(secretPath).isNull());
    const QByteArray svg = svgNamingLocalFile(secretPath);
    // The fault the intake closes: Qt's own reader follows the reference
    // and draws the local file into the picture.
    if (readerAvailable("svg")) {
        const QImage unguarded = QImage::fromData(svg);
        ASSERT_FALSE(unguarded.isNull());
        EXPECT_EQ(unguarded.pixel(16, 16), qRgb(255, 0, 255));
    }

    const QByteArray jpeg = encodedPicture(gradientPicture(300, 200), "jpeg");
    QByteArray corruptPng = encodedPicture(gradientPicture(64, 64), "png");
    for (int i = 60; i < corruptPng.size() - 20; i += 7)
        corruptPng[i] = char(corruptPng[i] ^ 0x5A);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"svg naming a local file", svg, Outcome::NotAPicture},
        {"svg behind an xml-less start", svg.mid(svg.indexOf("<svg")), Outcome::NotAPicture},
        {"compressed svg", qCompress(svg), Outcome::NotAPicture},
        {"xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff00ff\", \"a\"};\n",
         Outcome::NotAPicture},
        {"text", "just some text\n", Outcome::NotAPicture},
        {"empty", {}, Outcome::Empty},
        {"a jpeg cut in half", jpeg.left(jpeg.size() / 2), Outcome::Damaged},
        {"a png with damaged rows", corruptPng, Outcome::Damaged},
        {"a png header only", pngDeclaring(8, 8).left(33), Outcome::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ImageIntake::Picture taken = ImageIntake::take(c.bytes);
        EXPECT_EQ(taken.outcome, c.outcome) << taken.error.toStdString();
        EXPECT_FALSE(taken.error.isEmpty());
        EXPECT_TRUE(taken.image.isNull());
        EXPECT_TRUE(taken.data.isEmpty());
    }
}

TEST_F(ImageIntakeTest, DeclaredSizesOverTheBudgetAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        // 70 bytes, under a million pixels, but one side of 458,754.
        {"bmp of 2 x 458,754", bmpDeclaring(2, 458754), Outcome::TooLarge},
        // Past what Qt's BMP reader takes as a header at all.
        {"bmp of 900 M pixels", bmpDeclaring(30000, 30000), Outcome::Damaged},
        {"bmp upside down of 900 M pixels", bmpDeclaring(30000, -30000), Outcome::Damaged},
        // Past what is read even at a reduced size.
        {"png of 30,000 x 30,000", pngDeclaring(30000, 30000), Outcome::TooLarge},
        // Past what the format allows: no size at all.
        {"png of 1 x 2^31-1", pngDeclaring(1, 0x7FFFFFFF), Outcome::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 200);
        const ImageIntake::Picture looked = ImageIntake::inspect(c.bytes);
        EXPECT_EQ(looked.outcome, c.outcome) << looked.error.toStdString();
        const ImageIntake::Picture taken = ImageIntake::take(c.bytes);
        EXPECT_EQ(taken.outcome, c.outcome) << taken.error.toStdString();
        EXPECT_FALSE(taken.error.isEmpty());
        EXPECT_TRUE(taken.image.isNull());
        if (c.outcome == Outcome::TooLarge) {
            EXPECT_TRUE(taken.error.contains(QString::number(taken.declaredSize.height())))
                << taken.error.toStdString();
        }
    }
    EXPECT_EQ(ImageIntake::take(bmpDeclaring(2, 458754)).declaredSize, QSize(2, 458754));
    // Within the budget the same small header is judged on its pixels.
    EXPECT_EQ(ImageIntake::take(bmpDeclaring(8, 8)).outcome, Outcome::Taken);
}

TEST_F(ImageIntakeTest, APictureOverTheBudgetIsReadFittedIntoItWhereTheFormatAllows)
{
    ImageIntake::Limits limits;
    limits.maximumPixels = 20'000;
    limits.maximumSide = 150;
    const QImage source = gradientPicture(800, 600);
    for (const char *format : {"jpeg", "png"}) {
        SCOPED_TRACE(format);
        const ImageIntake::Picture taken = ImageIntake::take(encodedPicture(source, format), limits);
        ASSERT_TRUE(taken.ok()) << taken.error.toStdString();
        EXPECT_TRUE(taken.scaledDown);
        EXPECT_EQ(taken.declaredSize, QSize(800, 600));
        EXPECT_LE(taken.image.width(), 150);
        EXPECT_LE(qint64(taken.image.width()) * taken.image.height(), 20'000);
        EXPECT_NEAR(double(taken.image.width()) / taken.image.height(), 800.0 / 600.0, 0.05);
        EXPECT_EQ(QImage::fromData(taken.data).size(), taken.image.size());
    }

    // Not when scaling is declined, nor for a format that decodes whole,
    // nor past what it may declare to be scaled at all.
    const QByteArray jpeg = encodedPicture(source, "jpeg");
    limits.scaleDownOversized = false;
    EXPECT_EQ(ImageIntake::take(jpeg, limits).outcome, Outcome::TooLarge);
    limits.scaleDownOversized = true;
    EXPECT_EQ(ImageIntake::take(encodedPicture(source, "bmp"), limits).outcome, Outcome::TooLarge);
    limits.maximumScaledPixels = 400'000;
    EXPECT_EQ(ImageIntake::take(jpeg, limits).outcome, Outcome::TooLarge);
}

// Pictures drawn small (slides, card fronts) are decoded fitted into their
// box and never enlarged, under the same refusals as any other: a file
// that is no raster picture, or declares too much, gives nothing.
TEST_F(ImageIntakeTest, APictureDrawnSmallIsDecodedFittedIntoItsBox)
{
    const QString png = write("photo.png", encodedPicture(gradientPicture(800, 600), "png"));
    const QString jpeg = write("photo.jpg", encodedPicture(gradientPicture(800, 600), "jpeg"));
    for (const QString &path : {png, jpeg}) {
        SCOPED_TRACE(path.toStdString());
        const ImageIntake::Picture fitted = ImageIntake::decodeFileFitted(path, QSize(200, 200));
        ASSERT_TRUE(fitted.ok()) << fitted.error.toStdString();
        EXPECT_EQ(fitted.image.size(), QSize(200, 150));
        EXPECT_TRUE(fitted.scaledDown);
        EXPECT_EQ(ImageIntake::decodeFileFitted(path, QSize(2000, 2000)).image.size(), QSize(800, 600))
            << "never enlarged";
        const ImageIntake::Picture inspected = ImageIntake::inspectFile(path);
        EXPECT_TRUE(inspected.ok());
        EXPECT_EQ(inspected.shownSize, QSize(800, 600));
        EXPECT_TRUE(inspected.image.isNull()) << "nothing decoded";
    }
    const QString svg = write("vector.png", svgNamingLocalFile(secretPath));
    EXPECT_EQ(ImageIntake::decodeFileFitted(svg, QSize(100, 100)).outcome, Outcome::NotAPicture);
    EXPECT_EQ(ImageIntake::inspectFile(svg).outcome, Outcome::NotAPicture);
    const QString huge = write("huge.png", pngDeclaring(30000, 30000));
    EXPECT_EQ(ImageIntake::decodeFileFitted(huge, QSize(100, 100)).outcome, Outcome::TooLarge);
}

TEST_F(ImageIntakeTest, FilesAreReadOnlyWhenRegularAndUnderTheCap)
{
    const QString fifo = folder.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = folder.filePath("zero.png");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString good = write("good.png", encodedPicture(gradientPicture(5, 5), "png"));
    const QString svgNamedPng = write("vector.png", svgNamingLocalFile(secretPath));
    ImageIntake::Limits tight;
    tight.maximumBytes = 1000;
    const QString big = write("big.bmp", encodedPicture(gradientPicture(40, 40), "bmp"));
    struct Case
    {
        QString path;
        Outcome outcome;
    };
    const Case cases[] = {
        {fifo, Outcome::Unreadable},          // a read would wait for a writer
        {zero, Outcome::Unreadable},          // endless
        {folder.path(), Outcome::Unreadable}, // a folder
        {folder.filePath("missing.png"), Outcome::Unreadable},
        {write("empty.png", {}), Outcome::Empty},
        {big, Outcome::TooManyBytes},
        {svgNamedPng, Outcome::NotAPicture}, // the name says PNG, the content decides
        {good, Outcome::Taken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ImageIntake::takeFile(c.path, tight).outcome, c.outcome);
    }
}

TEST_F(ImageIntakeTest, TheStoredExtensionKeepsTheNameOnlyWhenItNamesTheStoredFormat)
{
    ImageIntake::Picture png;
    png.storedFormat = "png";
    ImageIntake::Picture jpeg;
    jpeg.storedFormat = "jpeg";
    const struct
    {
        const ImageIntake::Picture &picture;
        const char *suffix;
        const char *extension;
    } cases[] = {
        {png, "png", "png"},  {png, "PNG", "PNG"},  {png, "bmp", "png"},    {png, "svg", "png"},
        {png, "", "png"},     {jpeg, "jpg", "jpg"}, {jpeg, "JPEG", "JPEG"}, {jpeg, "jpe", "jpe"},
        {jpeg, "png", "jpg"}, {jpeg, "", "jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.picture.extension(QString::fromLatin1(c.suffix)), QString::fromLatin1(c.extension))
            << c.picture.storedFormat.constData() << " " << c.suffix;
}

} // namespace
} // namespace lk
