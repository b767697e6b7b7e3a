// Feeds arbitrary bytes to the keyed-archive decoder. Every input must end
// in a value or an error; a crash, a sanitizer report or a hang is a bug.

#include "archive/ArchiveClassRegistry.h"
#include "archive/ArchiveValues.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A class of our own that reads one key of every kind, so that the coder's
// readers meet hostile values too.
class FuzzObject : public lk::KeyedCoding
{
public:
    QString classNameForArchiver() const override { return QStringLiteral("LKFuzzObject"); }
    void encodeWithCoder(lk::KeyedArchiver &) const override {}
};

const lk::ArchiveClassRegistry &registry()
{
    static const lk::ArchiveClassRegistry instance = [] {
        lk::ArchiveClassRegistry r;
        r.registerClass(QStringLiteral("LKFuzzObject"), [](lk::KeyedUnarchiver &coder) -> lk::KeyedCodingPtr {
            const QString key = QStringLiteral("k");
            coder.containsValueForKey(key);
            coder.decodeBoolForKey(key);
            coder.decodeInt32ForKey(key);
            coder.decodeInt64ForKey(key);
            coder.decodeDoubleForKey(key);
            coder.decodeStringForKey(key);
            coder.decodeDataForKey(key);
            coder.decodeObjectForKey(QStringLiteral("$k"));
            coder.decodeObjectOfClassForKey<FuzzObject>(QStringLiteral("child"));
            return std::make_shared<FuzzObject>();
        });
        return r;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // A smaller bound on values keeps the re-encoding below quick.
    lk::UnarchiverLimits limits;
    limits.maxValues = 100000;
    lk::Error error;
    const QVariant value = lk::KeyedUnarchiver::unarchiveObjectWithData(bytes, registry(), &error, limits);
    // A failed decoding gives no value (a nil root gives neither).
    if (value.isValid() && !error.isNull())
        std::abort();
    // Whatever was read can be written again (unless it holds what libplist
    // cannot write: a U+0000 in a string).
    if (value.isValid()) {
        try {
            lk::KeyedArchiver::archivedDataWithRootObject(value);
        } catch (const lk::InvalidArgumentException &) {
        }
    }
    return 0;
}
