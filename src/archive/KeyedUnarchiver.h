#pragma once

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedCoding.h"
#include "archive/PlistHandle.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace lk {

// The bounds of one decoding.
struct UnarchiverLimits
{
    qint64 maxInputBytes = 64 * 1024 * 1024;
    qint64 maxObjects = 2'000'000;
    // Objects inside objects: collections and our own classes.
    int maxDepth = 64;
    // Values in the decoded result, a shared value counted at every place it
    // appears: a small archive of arrays that each hold the next one twice
    // would otherwise hand its reader an exponentially large value.
    qint64 maxValues = 4'000'000;
};

// Reads keyed archives (binary or XML property lists) written by
// KeyedArchiver or by the platform's own archiver.
//
// Archives are untrusted: they come from other machines and from the
// network. Reading is bounded (input size, number of objects, nesting
// depth), reference cycles are refused, and only the built-in classes and
// the classes of the registry are made (an object of a class we do not know
// is made as the first class up its "$classes" chain that we do; a damaged
// chain is refused). Any of these problems, and any damage to the archive,
// stops decoding with an error in "NSCocoaErrorDomain" with code 4864 (the
// platform's "corrupt archive" code) and a description saying what was
// wrong; nothing is thrown.
//
// Also the decoding coder: while a registered class's factory runs, the
// decode* functions read that object's keys. A key holding a value of the
// wrong kind reads as absent (false, 0, empty), as does a missing key.
class KeyedUnarchiver
{
public:
    using Limits = UnarchiverLimits;

    static const QString ErrorDomain; // "NSCocoaErrorDomain"
    static constexpr qint64 CorruptArchiveError = 4864;

    explicit KeyedUnarchiver(const ArchiveClassRegistry &registry, Limits limits = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver &) = delete;
    KeyedUnarchiver &operator=(const KeyedUnarchiver &) = delete;

    // The object under the key "root"; an invalid QVariant and *error set
    // when the archive cannot be read or has no root.
    static QVariant unarchiveObjectWithData(const QByteArray &data, const ArchiveClassRegistry &registry,
                                            Error *error = nullptr, Limits limits = {});

    // Parses the property list and checks the envelope; the decode functions
    // then read the top-level keys. False (and error() set) on failure.
    bool open(const QByteArray &data);

    bool containsValueForKey(const QString &key) const;
    // The keys of the object being decoded (the top-level keys outside a
    // factory), in the archive's order, without the archive's own "$" keys.
    // For a factory of a class whose keys are not known in advance.
    QStringList allKeys() const;
    // The key refers to a data value (plain or an "NSData" object), so that
    // decodeDataForKey reads it without decoding any other object.
    bool containsDataForKey(const QString &key) const;
    // The key holds an integer (not a boolean, a real or an object), which
    // decodeInt64ForKey reads.
    bool containsIntegerForKey(const QString &key) const;
    // Null variant for nil, a missing key or a key that holds no object.
    QVariant decodeObjectForKey(const QString &key);
    bool decodeBoolForKey(const QString &key);
    qint32 decodeInt32ForKey(const QString &key);
    qint64 decodeInt64ForKey(const QString &key);
    double decodeDoubleForKey(const QString &key);
    QString decodeStringForKey(const QString &key);
    QByteArray decodeDataForKey(const QString &key);
    template <class T> std::shared_ptr<T> decodeObjectOfClassForKey(const QString &key)
    {
        return codingFromVariant<T>(decodeObjectForKey(key));
    }

    // For a factory: the object's data makes no sense; decoding stops with
    // this error (the first error wins).
    void failWithError(const Error &error);
    void failWithReason(const QString &reason);
    bool hasFailed() const { return !m_error.isNull(); }
    const Error &error() const { return m_error; }

private:
    plist_t valueForKey(const QString &key) const;
    QVariant decodeReference(quint64 uid);
    void countValues(qint64 count);
    QVariant decodeObjectAt(quint64 uid);
    QVariant decodeClassInstance(quint64 uid, plist_t node);
    // The name of the class to make for an object: its "$classname" when
    // we can decode it, else the first decodable name of its "$classes".
    QString classNameToDecode(quint64 uid, plist_t description);
    bool canDecodeClass(const QString &className) const;
    bool referenceList(plist_t array, const QString &what, QList<quint64> *uids);
    QVariantList decodeList(plist_t node, const QString &className);
    QVariant decodeDictionary(plist_t node, const QString &className);
    QVariant decodeStringObject(plist_t node);
    QVariant decodeDataObject(plist_t node);
    QVariant decodeDateObject(plist_t node);
    QVariant decodeRegistered(const QString &className, plist_t node);

    const ArchiveClassRegistry &m_registry;
    Limits m_limits;
    PlistHandle m_root;
    plist_t m_objects = nullptr;
    quint64 m_objectCount = 0;
    plist_t m_current = nullptr;
    int m_depth = 0;
    struct Decoded
    {
        QVariant value;
        qint64 size = 0; // values, counted as maxValues counts them
    };
    QHash<quint64, Decoded> m_decoded;
    // The size of each value under decoding, innermost last.
    std::vector<qint64> m_sizes;
    QSet<quint64> m_inProgress;
    Error m_error;
};

} // namespace lk
