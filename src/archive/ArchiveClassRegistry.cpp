/*
 * Maps archived class names to the factories that may build them, and keeps the built-in names out
 * of that map. Registration checks the name and the factory first, so a lookup never yields an
 * empty function.
 */
#include "archive/ArchiveClassRegistry.h"

#include "archive/KeyedArchiveNames.h"
#include "foundation/Error.h"

namespace lk {

void ArchiveClassRegistry::registerClass(const QString &className, Factory factory)
{
    if (className.isEmpty() || isBuiltInClassName(className))
        throw InvalidArgumentException(
            QStringLiteral("cannot register archive class name \"%1\"").arg(className));
    if (!factory)
        throw InvalidArgumentException(QStringLiteral("no factory for archive class \"%1\"").arg(className));
    // Registering a name again replaces its earlier factory.
    m_factories.insert(className, std::move(factory));
}

// The pointer leads into the hash, so it must not be kept across a later registerClass().
const ArchiveClassRegistry::Factory *ArchiveClassRegistry::factoryForClassName(const QString &className) const
{
    const auto it = m_factories.constFind(className);
    return it == m_factories.constEnd() ? nullptr : &it.value();
}

bool ArchiveClassRegistry::isBuiltInClassName(const QString &className)
{
    using namespace archive_names;
    static const QStringList builtIn = {
        ObjectClass,      ArrayClass,      MutableArrayClass, DictionaryClass,    MutableDictionaryClass,
        SetClass,         MutableSetClass, StringClass,       MutableStringClass, DataClass,
        MutableDataClass, DateClass,       NullClass,
    };
    // The match is exact and case-sensitive: "NSArray" is built in, "nsarray" could be registered.
    return builtIn.contains(className);
}

} // namespace lk
