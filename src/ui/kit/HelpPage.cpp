/*
 * Sends a help request through the application's action router, carrying the book and anchor as
 * properties of a temporary sender, from which request() reads them back.
 */
#include "ui/kit/HelpPage.h"

#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"

#include <QObject>
#include <QVariant>

namespace lk::helppage {

bool show(const QString &book, const QString &anchor, QWidget *window)
{
    LKApplication *application = LKApplication::instance();
    if (!application)
        return false;
    ActionRouter &router = application->actionRouter();
    // Asked first, so that a chain without help gives no beep.
    if (!router.targetFor(Selector, window))
        return false;
    // Lives only until this function returns, so a responder has to read the book and anchor
    // during the send and must not keep the pointer.
    QObject sender;
    sender.setProperty(BookProperty, book);
    sender.setProperty(AnchorProperty, anchor);
    return router.send(Selector, &sender, window);
}

std::pair<QString, QString> request(const QObject *sender)
{
    if (!sender)
        return {};
    return {sender->property(BookProperty).toString(), sender->property(AnchorProperty).toString()};
}

} // namespace lk::helppage
