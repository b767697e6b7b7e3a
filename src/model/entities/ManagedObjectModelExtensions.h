#pragma once

#include <QString>

#include <memory>

namespace lk {

class ManagedObjectModel;

// Finding the program's data models among its resources.
namespace ManagedObjectModelExtensions {

// The model of the resource ":/models/<name>.json" (for example
// "LarkspanDataModelv3"); null when there is no such resource, when it
// cannot be read, or when the name is not one plain path component.
std::shared_ptr<const ManagedObjectModel> managedObjectModelForFile(const QString &name);

} // namespace ManagedObjectModelExtensions

} // namespace lk
