/*
 * Checks a transformer that writes bytes to a new file in one folder and answers its name, and
 * that reads such a name back into bytes. SetUp builds a small folder tree, and the tests run both
 * directions against it with good names, names pointing elsewhere, entries that are not regular
 * files, and unusable folders. Refusal shows as a null QVariant both ways, and the last test also
 * reads the disk to see that a failed write left nothing behind.
 */
#include "model/transformers/LKDataToFileValueTransformer.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using lk::LKDataToFileValueTransformer;

namespace {

// A media folder with a secret file beside it and one in a folder below it.
class DataToFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Media/sub")));
        media = root.filePath(QStringLiteral("Media"));
        write(root.filePath(QStringLiteral("secret")), "outside");
        write(media + QStringLiteral("/sub/inner"), "below");
        write(media + QStringLiteral("/plain"), "inside");
    }

    // An ASSERT in here ends this helper only; SetUp goes on with the next write.
    static void write(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // A file that cannot be opened reads like an empty one, so compare the result with non-empty
    // contents.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QString media;
};

TEST_F(DataToFile, EachForwardWritesANewFileThatReadsBack)
{
    const LKDataToFileValueTransformer transformer(media);
    // The length, 2 + 11 = 13, is needed: without it the array would end at the leading zero byte
    // and be empty.
    const QByteArray data("\x00\x01media bytes", 13);

    const QVariant first = transformer.transformedValue(data);
    const QVariant second = transformer.transformedValue(data);
    ASSERT_EQ(first.typeId(), QMetaType::QString);
    ASSERT_EQ(second.typeId(), QMetaType::QString);
    EXPECT_NE(first.toString(), second.toString());
    for (const QVariant &name : {first, second}) {
        EXPECT_TRUE(lk::isPlainPathComponent(name.toString()));
        EXPECT_EQ(read(QDir(media).filePath(name.toString())), data);
        EXPECT_EQ(transformer.reverseTransformedValue(name), QVariant(data));
    }
    // SetUp wrote this file, not the transformer, so reading back must not depend on the
    // transformer having made the name itself.
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("plain")), QVariant(QByteArray("inside")));
    EXPECT_TRUE(transformer.transformedValue(QVariant()).isNull());
    EXPECT_TRUE(transformer.transformedValue(QStringLiteral("not data")).isNull());
}

TEST_F(DataToFile, HostileNamesAreRefused)
{
    const LKDataToFileValueTransformer transformer(media);
    // Several of these lead to existing files: "sub/inner" and "sub/../plain" even stay inside the
    // folder, so the refusal must come from the form of the name. The one with a zero character
    // would open "plain" if it reached a C path function, which stops at the zero.
    const QString hostile[] = {
        QStringLiteral("../secret"),
        root.filePath(QStringLiteral("secret")),
        QStringLiteral("sub/inner"),
        QStringLiteral("sub/../plain"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QString(),
        QStringLiteral("plain") + QChar(0) + QStringLiteral("x"),
        QStringLiteral("missing"),
    };
    for (const QString &name : hostile)
        EXPECT_TRUE(transformer.reverseTransformedValue(name).isNull()) << name.toStdString();
    EXPECT_TRUE(transformer.reverseTransformedValue(QVariant()).isNull());
}

TEST_F(DataToFile, LinksAndOtherNonRegularFilesAreNotRead)
{
    const LKDataToFileValueTransformer transformer(media);
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("secret")), media + QStringLiteral("/to-secret")));
    ASSERT_TRUE(QFile::link(QStringLiteral("plain"), media + QStringLiteral("/to-plain")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("gone")), media + QStringLiteral("/dangling")));
    // Opening a fifo for reading blocks while nobody writes to it, so a transformer that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(media + QStringLiteral("/fifo")).constData(), 0600), 0);
    // Even a link to a file inside the folder is refused: only the folder's
    // own regular files are read.
    for (const char *name : {"to-secret", "to-plain", "dangling", "fifo", "sub"})
        EXPECT_TRUE(transformer.reverseTransformedValue(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("plain")), QVariant(QByteArray("inside")));
}

TEST_F(DataToFile, AFailedWriteAnswersNil)
{
    const QByteArray data("data");
    // The folder is a file, does not exist, or was never given.
    const QString folders[] = {root.filePath(QStringLiteral("secret")),
                               root.filePath(QStringLiteral("nowhere")), QString()};
    for (const QString &folder : folders) {
        const LKDataToFileValueTransformer transformer(folder);
        EXPECT_TRUE(transformer.transformedValue(data).isNull()) << folder.toStdString();
        EXPECT_TRUE(transformer.reverseTransformedValue(QStringLiteral("plain")).isNull())
            << folder.toStdString();
    }
    // The failed attempts must neither truncate the file given as a folder nor create the missing
    // one.
    EXPECT_EQ(read(root.filePath(QStringLiteral("secret"))), QByteArray("outside"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
}

} // namespace
