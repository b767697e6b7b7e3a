#pragma once

// Asking the application to open its help at a page. A screen that has a
// help button sends "showHelpPage:" along its window's responder chain; the
// application's delegate, the chain's last link, answers it and opens the
// help at the anchor.
//
//     if (!helppage::show(QStringLiteral("com.tarnwick.larkspan2.mac.help"),
//                         QStringLiteral("configuringlarkspannotes"), view()->window()))
//         ... // nothing answered: say that help is not available
//
// The request is the sender of the action: a QObject with the book and the
// anchor as the two properties below.
//
// Threads: main thread only.

#include <QString>

#include <utility>

class QObject;
class QWidget;

namespace lk::helppage {

inline const QString Selector = QStringLiteral("showHelpPage:");
inline constexpr const char *BookProperty = "lkHelpBook";
inline constexpr const char *AnchorProperty = "lkHelpAnchor";

// Whether a responder took the request (the running kit application's
// router, the chain of window or of the active window).
bool show(const QString &book, const QString &anchor, QWidget *window);
// The book and anchor a request carries; empty for any other sender.
std::pair<QString, QString> request(const QObject *sender);

} // namespace lk::helppage
