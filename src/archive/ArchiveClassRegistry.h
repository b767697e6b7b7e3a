#pragma once

#include "archive/KeyedCoding.h"

#include <QHash>
#include <QString>

#include <functional>

namespace lk {

class KeyedUnarchiver;

// The classes of our own that an unarchiver may make, by archived class
// name. Archives come from files and peers we do not control, so nothing is
// instantiated by a name that is not listed here. One factory may be listed
// under several names (an old name kept readable next to the current one).
class ArchiveClassRegistry
{
public:
    // Reads the object from the coder (whose keys are the object's own).
    // Answers null, or calls coder.failWithError, when the data makes no sense.
    using Factory = std::function<KeyedCodingPtr(KeyedUnarchiver &coder)>;

    // Throws InvalidArgumentException for an empty name or one of the
    // built-in classes the unarchiver decodes by itself ("NSArray", ...).
    void registerClass(const QString &className, Factory factory);

    // Null when the name is not registered.
    const Factory *factoryForClassName(const QString &className) const;
    bool contains(const QString &className) const { return m_factories.contains(className); }

    // The classes every unarchiver knows without registration.
    static bool isBuiltInClassName(const QString &className);

private:
    QHash<QString, Factory> m_factories;
};

} // namespace lk
