#pragma once

#include <QString>

namespace lk::cardstore {

// The store's notification names, as the browser observes them. All are
// posted on the main thread, on the environment's notification centre.
//
// Our centre's sender is an opaque pointer, so a notification whose object
// is a value (an error message, a boolean) carries it in the user info under
// ORNotificationObjectKey; one whose object is a card set has the card set's
// address as sender and the card set itself under ORNotificationCardSetKey.
inline const QString ORNotificationObjectKey = QStringLiteral("object");
inline const QString ORNotificationCardSetKey = QStringLiteral("ORCardSet");

inline const QString kORCardSetListDidBeginDownloading = QStringLiteral("kORCardSetListDidBeginDownloading");
inline const QString kORCardSetListDidFinishDownloading =
    QStringLiteral("kORCardSetListDidFinishDownloading");
inline const QString kORCardSetListDidFinishValidationCheck =
    QStringLiteral("kORCardSetListDidFinishValidationCheck");
inline const QString kORNotesDidBeginDownloading = QStringLiteral("kORNotesDidBeginDownloading");
inline const QString kORNotesDidUpdateProgressDownloading =
    QStringLiteral("kORNotesDidUpdateProgressDownloading");
inline const QString kORNotesDidFinishDownloading = QStringLiteral("kORNotesDidFinishDownloading");
inline const QString kORNotesDidFailDownloading = QStringLiteral("kORNotesDidFailDownloading");
inline const QString ORNotesDidFailErrorMessage = QStringLiteral("ORNotesDidFailErrorMessage");
// Beside the answer of a login check: whether the service answered at all
// (false when it could not be reached), so that a network failure is not
// reported as an unknown user name.
inline const QString ORValidationServiceAnsweredKey = QStringLiteral("ORValidationServiceAnswered");

inline const QString kORSelectedServerDidChange = QStringLiteral("kORSelectedServerDidChange");
inline const QString kORDataControllerDidAddDownloadedCardSetList =
    QStringLiteral("kORDataControllerDidAddDownloadedCardSetList");
inline const QString kORLoadingError = QStringLiteral("kORLoadingError");

} // namespace lk::cardstore
