/*
 * Fails an import request with error 400 and delivers that result through the post function given
 * at construction.
 */
#include "app/LKImportViewController.h"

#include "library/LKLibrary.h"

namespace lk {

void LKUnavailableImportViewController::importFiles(const QStringList &paths, Completion completion)
{
    const Error error = Error::withDescription(
        LKLibrary::ErrorDomain, 400,
        paths.size() == 1 ? tr("\u201c%1\u201d could not be imported.").arg(paths.first())
                          : tr("The %1 files could not be imported.").arg(paths.size()),
        tr("This version of Larkspan cannot import files yet. Nothing was changed in your library."));
    // The error and completion are captured by value because the posted call may run after this
    // method returns.
    m_post([completion, error] {
        if (completion)
            completion(false, error);
    });
}

} // namespace lk
