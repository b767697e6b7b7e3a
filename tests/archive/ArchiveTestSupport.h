/*
 * Gives the archive tests one custom coding class, a registry that can decode it, and string
 * builders that compose keyed archives as XML text. The builders nest: a UID goes into a top
 * dictionary, which joins a run of object fragments in a full document. Because "$null" takes slot
 * 0, the first fragment passed in has UID 1, the next UID 2, and so on. Fragments are pasted in
 * unchecked, so a test can also write a malformed archive.
 */
#pragma once

#include "support/HostilePropertyLists.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace lk::test {

// A class of our own with one key of every coder kind.
class TestCard : public KeyedCoding
{
public:
    QString title;
    qint32 count = 0;
    qint64 big = 0;
    double ratio = 0;
    bool flag = false;
    QByteArray blob;
    QVariant child;

    QString classNameForArchiver() const override { return QStringLiteral("LKTestCard"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeString(title, QStringLiteral("title"));
        coder.encodeInt32(count, QStringLiteral("count"));
        coder.encodeInt64(big, QStringLiteral("big"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        coder.encodeData(blob, QStringLiteral("blob"));
        coder.encodeObject(child, QStringLiteral("child"));
    }

    // Reads back the keys that encodeWithCoder writes, so the two lists must change together. It
    // does not look at the coder's state: a card comes back even when a key was absent or held
    // another kind.
    static KeyedCodingPtr decode(KeyedUnarchiver &coder)
    {
        auto card = std::make_shared<TestCard>();
        card->title = coder.decodeStringForKey(QStringLiteral("title"));
        card->count = coder.decodeInt32ForKey(QStringLiteral("count"));
        card->big = coder.decodeInt64ForKey(QStringLiteral("big"));
        card->ratio = coder.decodeDoubleForKey(QStringLiteral("ratio"));
        card->flag = coder.decodeBoolForKey(QStringLiteral("flag"));
        card->blob = coder.decodeDataForKey(QStringLiteral("blob"));
        card->child = coder.decodeObjectForKey(QStringLiteral("child"));
        return card;
    }
};

inline ArchiveClassRegistry testRegistry()
{
    ArchiveClassRegistry registry;
    registry.registerClass(QStringLiteral("LKTestCard"), &TestCard::decode);
    return registry;
}

// A UID as XML property lists spell it.
inline QString xmlUid(int uid)
{
    return QStringLiteral("<dict><key>CF$UID</key><integer>%1</integer></dict>").arg(uid);
}

inline QString xmlRootTop(int uid)
{
    return QStringLiteral("<dict><key>root</key>%1</dict>").arg(xmlUid(uid));
}

// A keyed archive in XML form; $objects starts with "$null", then `objects`.
inline QByteArray xmlArchive(const QString &top, const QString &objects)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the top text would
    // not be replaced again.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\"><dict>\n"
                          "<key>$archiver</key><string>NSKeyedArchiver</string>\n"
                          "<key>$version</key><integer>100000</integer>\n"
                          "<key>$top</key>%1\n"
                          "<key>$objects</key><array><string>$null</string>%2</array>\n"
                          "</dict></plist>\n")
        .arg(top, objects)
        .toUtf8();
}

// A class description object.
inline QString xmlClass(const QString &name, const QString &chain)
{
    // The chain is comma-separated with the class itself first: "NSArray,NSObject" gives two
    // entries.
    QString classes;
    for (const QString &entry : chain.split(QLatin1Char(',')))
        classes += QStringLiteral("<string>%1</string>").arg(entry);
    return QStringLiteral(
               "<dict><key>$classname</key><string>%1</string><key>$classes</key><array>%2</array></dict>")
        .arg(name, classes);
}

} // namespace lk::test
