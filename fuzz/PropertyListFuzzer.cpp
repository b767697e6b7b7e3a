// Feeds arbitrary bytes to the property-list reader, binary and XML alike.
// Every input must end in a value or an error; a crash, a sanitizer report
// or a hang is a bug. A value read must also write again and read back the
// same: what the reader accepts, the writer must be able to keep.

#include "foundation/PropertyList.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Equal values, NaN equal to itself. (The written bytes are not compared:
// libplist's binary writer shares equal objects only some of the time.)
bool same(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::Double:
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

void checkRewrites(const QVariant &value, lk::PropertyList::Format format)
{
    lk::Error error;
    const QByteArray written = lk::PropertyList::toData(value, format, &error);
    if (error) {
        // XML cannot carry some characters that binary strings may hold.
        if (format == lk::PropertyList::Format::Xml)
            return;
        std::abort();
    }
    const QVariant back = lk::PropertyList::fromData(written, &error);
    if (error || !back.isValid())
        std::abort();
    // XML keeps dates to the second: compare what a second trip gives.
    const QVariant again = lk::PropertyList::fromData(lk::PropertyList::toData(back, format), &error);
    if (error || !same(back, again))
        std::abort();
    if (format == lk::PropertyList::Format::Binary && !same(value, back))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    lk::Error error;
    const QVariant value = lk::PropertyList::fromData(bytes, &error);
    if (value.isValid() == !error.isNull())
        std::abort();
    if (value.isValid()) {
        checkRewrites(value, lk::PropertyList::Format::Binary);
        checkRewrites(value, lk::PropertyList::Format::Xml);
    }
    return 0;
}
