#include "library/AlertPresenter.h"

#include "foundation/Error.h"

namespace lk {

void AlertPresenter::presentError(const Error &error)
{
    runModalAlert(error.localizedDescription(), error.recoverySuggestion());
}

} // namespace lk
