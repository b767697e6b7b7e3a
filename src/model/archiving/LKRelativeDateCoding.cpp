/*
 * Stores a relative date in a keyed archive as an offset from now and its date units, and rebuilds
 * it from these two numbers. A registry must have gone through registerWithRegistry before its
 * unarchiver can meet the class; relativeDateFromVariant then takes the date out of the decoded
 * value.
 */
#include "model/archiving/LKRelativeDateCoding.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <climits>

namespace lk {

const QString LKRelativeDateCoding::ClassName = QStringLiteral("LKRelativeDate");

void LKRelativeDateCoding::encodeWithCoder(KeyedArchiver &coder) const
{
    // The offset is taken at the moment of encoding, so archiving one date twice can give
    // different bytes.
    coder.encodeDouble(m_date.timeIntervalSinceNow(), LKRelativeDate::TimeIntervalSinceNowKey);
    coder.encodeInt64(m_date.dateUnits(), LKRelativeDate::DateUnitsKey);
}

void LKRelativeDateCoding::registerWithRegistry(ArchiveClassRegistry &registry)
{
    registry.registerClass(ClassName, [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
        const double offset = coder.decodeDoubleForKey(LKRelativeDate::TimeIntervalSinceNowKey);
        const qint64 units = coder.decodeInt64ForKey(LKRelativeDate::DateUnitsKey);
        // The stored integer has 64 bits and the date takes an int. Clamping turns 5000000000 into
        // 2147483647 instead of letting the cast wrap to an unrelated value.
        const LKRelativeDate date(offset, int(qBound(qint64(INT_MIN), units, qint64(INT_MAX))));
        if (!date.isUsable()) {
            coder.failWithReason(QStringLiteral("LKRelativeDate with an offset that names no date"));
            return nullptr;
        }
        return std::make_shared<LKRelativeDateCoding>(date);
    });
}

std::optional<LKRelativeDate> LKRelativeDateCoding::relativeDateFromVariant(const QVariant &value)
{
    if (const auto coding = codingFromVariant<LKRelativeDateCoding>(value))
        return coding->relativeDate();
    return std::nullopt;
}

} // namespace lk
