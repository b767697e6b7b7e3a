#include "model/entities/LibraryModelRegistration.h"

#include "model/generated/LibraryEntities.h"
#include "model/transformers/LKColorRGBA.h"
#include "model/transformers/StandardValueTransformers.h"

#include <mutex>

namespace lk {

void registerLibraryClassesAndTransformers()
{
    // Registering the transformers again would replace instances that
    // contexts may be using on other threads; once per process is enough.
    static std::once_flag once;
    std::call_once(once, [] {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        LKColorRGBA::registerConversions();
    });
}

} // namespace lk
