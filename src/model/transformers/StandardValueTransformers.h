#pragma once

#include "objectstore/ValueTransformer.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lk {

// Where registrations go. The default is the object store's table
// (ValueTransformer::setValueTransformer), where the last registration under
// a name wins; a test can hand in its own.
using ValueTransformerRegistrar =
    std::function<void(std::shared_ptr<const ValueTransformer> transformer, const QString &name)>;

// The start-up registrations:
// - "LKNumberEqualsZeroValueTransformer" ... "LKNumberEqualsSevenValueTransformer",
//   "LKNumberNotEqualZero..." ... "LKNumberNotEqualSeven...",
//   "LKNumberGreaterThanZero..." ... "LKNumberGreaterThanSeven..." (N = 0 ... 7);
// - "LKMultiplyByTenValueTransformer" (10) and "LKMultiplyByOneHundredValueTransformer" (100);
// - the three unparametrised transformers under their class names
//   ("LKColorToRGBAValueTransformer", "LKColorToRGBADataValueTransformer",
//   "LKAddOneValueTransformer"), which the model and bindings name;
// - the smart case's stored query and order, "LKPredicateToStringValueTransformer"
//   and "LKSortDescriptorsToStringValueTransformer".
// The data-to-file transformer needs a folder and is registered by whoever
// copies notes (registerDataToFileValueTransformer).
void registerStandardValueTransformers(
    const ValueTransformerRegistrar &registrar = ValueTransformer::setValueTransformer);

// The names registerStandardValueTransformers registers, in its order.
QStringList standardValueTransformerNames();

// Registers a data-to-file transformer over folder under
// "LKDataToFileValueTransformer", replacing the previous one.
void registerDataToFileValueTransformer(const QString &folder, const ValueTransformerRegistrar &registrar =
                                                                   ValueTransformer::setValueTransformer);

} // namespace lk
