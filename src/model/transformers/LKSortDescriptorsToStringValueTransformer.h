#pragma once

#include "objectstore/ValueTransformer.h"
#include "objectstore/predicate/SortDescriptor.h"

#include <QList>

#include <optional>

namespace lk {

// Stores a list of sort descriptors (a QVariant holding a
// QList<SortDescriptor>) as its text form, "creationDate ASC, title DESC
// caseInsensitiveCompare". Forward answers a QString, reverse reads a
// QString or UTF-8 data back; an empty list is stored as nil. Anything
// unreadable answers a null value (reverse logs why). Registered under its
// class name.
class LKSortDescriptorsToStringValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKSortDescriptorsToStringValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The descriptors a value holds; empty for nil or anything else.
    static QList<SortDescriptor> sortDescriptorsFromValue(const QVariant &value);
    // Nil for an empty list.
    static QVariant valueWithSortDescriptors(const QList<SortDescriptor> &descriptors);
};

} // namespace lk
