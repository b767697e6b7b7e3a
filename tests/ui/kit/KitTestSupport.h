/*
 * Gives tests a view controller that writes its appearance, library and observation hooks to a
 * shared string list, so that the order of calls across several controllers can be compared as
 * text. It also makes the responder's action methods public.
 */
#pragma once

#include "support/library/FakeAlerts.h"
#include "ui/kit/LKViewController.h"

#include <QStringList>

namespace lk::test {

// A view controller that logs its hooks and answers actions by name.
class LoggingController : public LKViewController
{
public:
    explicit LoggingController(QString name, QStringList *log = nullptr, QObject *parent = nullptr)
        : LKViewController(parent), m_name(std::move(name)), m_log(log)
    {
        setObjectName(m_name);
    }

    void viewWillAppear() override { note(QStringLiteral("willAppear")); }
    void viewDidAppear() override { note(QStringLiteral("didAppear")); }
    void viewWillDisappear() override { note(QStringLiteral("willDisappear")); }
    void viewDidDisappear() override { note(QStringLiteral("didDisappear")); }
    void setLibrary(LKLibrary *library) override
    {
        // Noted before the base class acts, so entries caused by the base call come after this
        // one.
        note(library ? QStringLiteral("library") : QStringLiteral("noLibrary"));
        LKViewController::setLibrary(library);
    }
    void removeObservations() override
    {
        note(QStringLiteral("removeObservations"));
        LKViewController::removeObservations();
    }

    using Responder::addAction;
    using Responder::removeAction;

    const QString &name() const { return m_name; }

private:
    // A controller named "a" adds "a.willAppear". Without a list nothing is recorded, and the
    // hooks behave as usual.
    void note(const QString &what)
    {
        if (m_log)
            m_log->append(m_name + QLatin1Char('.') + what);
    }

    QString m_name;
    // Borrowed and possibly null; the list must outlive the controller.
    QStringList *m_log;
};

} // namespace lk::test
