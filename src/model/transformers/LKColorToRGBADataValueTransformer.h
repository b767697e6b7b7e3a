#pragma once

#include "objectstore/ValueTransformer.h"

namespace lk {

// As LKColorToRGBAValueTransformer, with the text as UTF-8 data (no
// terminator). Reverse answers null for data that is not valid UTF-8.
// Registered under its class name.
class LKColorToRGBADataValueTransformer : public ValueTransformer
{
public:
    static QString name() { return QStringLiteral("LKColorToRGBADataValueTransformer"); }

    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;

private:
    static QVariant decoded(const QByteArray &data);
};

} // namespace lk
