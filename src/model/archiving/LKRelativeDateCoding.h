#pragma once

#include "archive/KeyedCoding.h"
#include "objectstore/predicate/LKRelativeDate.h"

#include <optional>

namespace lk {

class ArchiveClassRegistry;

// A relative date as an object of a keyed archive: class "LKRelativeDate"
// (a direct subclass of NSObject) with "timeIntervalSinceNow" (double) and
// "dateUnits" (integer). Stored smart-case predicates of earlier versions
// hold relative dates in this form.
class LKRelativeDateCoding : public KeyedCoding
{
public:
    static const QString ClassName; // "LKRelativeDate"

    explicit LKRelativeDateCoding(const LKRelativeDate &date) : m_date(date) {}

    const LKRelativeDate &relativeDate() const { return m_date; }

    QString classNameForArchiver() const override { return ClassName; }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // Lets an unarchiver make relative dates. Decoding reads the two keys and
    // nothing else; an offset that names no date (not finite, or absurdly
    // large) fails the decoding instead of reaching a predicate.
    static void registerWithRegistry(ArchiveClassRegistry &registry);

    // The relative date a decoded value holds, when it holds one.
    static std::optional<LKRelativeDate> relativeDateFromVariant(const QVariant &value);

private:
    LKRelativeDate m_date;
};

} // namespace lk
