/*
 * Loads a data model from the program's resources by its bare name, checking first that the name
 * is a plain path component and that the resource exists.
 */
#include "model/entities/ManagedObjectModelExtensions.h"

#include "foundation/Paths.h"
#include "objectstore/ManagedObjectModel.h"

#include <QFileInfo>

namespace lk::ManagedObjectModelExtensions {

std::shared_ptr<const ManagedObjectModel> managedObjectModelForFile(const QString &name)
{
    if (!isPlainPathComponent(name))
        return nullptr;
    const QString resource = QStringLiteral(":/models/%1.json").arg(name);
    if (!QFileInfo::exists(resource))
        return nullptr;
    return ManagedObjectModel::fromJsonFile(resource);
}

} // namespace lk::ManagedObjectModelExtensions
