/*
 * Turns a variant into a translated word; an invalid variant, or one whose toBool() is false,
 * gives "No".
 */
#include "ui/kit/LKYesOrNoValueTransformer.h"

#include <QCoreApplication>

namespace lk {

QVariant LKYesOrNoValueTransformer::transformedValue(const QVariant &value) const
{
    const bool yes = value.isValid() && value.toBool();
    return yes ? QCoreApplication::translate("LKYesOrNoValueTransformer", "Yes")
               : QCoreApplication::translate("LKYesOrNoValueTransformer", "No");
}

} // namespace lk
