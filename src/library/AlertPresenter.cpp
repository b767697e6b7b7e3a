#include "library/AlertPresenter.h"

#include "foundation/Error.h"

#include <QStringList>

namespace lk {

QString AlertPresenter::informationForError(const Error &error)
{
    // The error's own advice first, then what went wrong underneath (which
    // file, and why), unless the alert already says it.
    QStringList lines;
    if (!error.recoverySuggestion().isEmpty())
        lines.append(error.recoverySuggestion());
    const QString message = error.localizedDescription();
    for (const Error *cause = error.underlyingError(); cause; cause = cause->underlyingError()) {
        const QString reason = cause->localizedDescription();
        if (reason.isEmpty() || reason == message || lines.contains(reason))
            continue;
        lines.append(reason);
    }
    return lines.join(QStringLiteral("\n\n"));
}

void AlertPresenter::presentError(const Error &error)
{
    runModalAlert(error.localizedDescription(), informationForError(error));
}

} // namespace lk
