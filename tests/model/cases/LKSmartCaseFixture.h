#pragma once

#include "model/entities/LibraryModelFixture.h"

#include "foundation/Calendar.h"
#include "foundation/NotificationCenter.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"

namespace lk::modeltest {

// Notes and smart cases over the library's model, counting the smart cases'
// refresh notifications.
class LKSmartCaseFixture : public LibraryModelFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LibraryModelFixture::SetUp());
        environment->notificationCenter().addObserver(
            LKSmartCase::DidRefreshNotification, nullptr,
            [this](const Notification &n) { refreshed.append(n.object); }, this);
    }
    void TearDown() override { environment->notificationCenter().removeObserversOwnedBy(this); }

    // Local midnight starting the day `days` before today, plus `seconds`.
    QDateTime dayStart(int daysBefore, int seconds = 0) const
    {
        const Calendar &calendar = Calendar::sharedGregorianCalendar();
        return calendar.dateByAddingDays(calendar.startOfDayOnDate(now()), -daysBefore).addSecs(seconds);
    }

    // A note with the one facet (and its text) that a note needs to be saved.
    LKNote *note(const QDateTime &created, bool trash = false)
    {
        auto *n = dynamic_cast<LKNote *>(context->insertNewObject(LKNote::EntityName));
        n->setCreationDate(created);
        n->setIsTrash(trash);
        ManagedObject *facet = context->insertNewObject(QStringLiteral("LKNoteFacet"));
        facet->setToOne(QStringLiteral("note"), n);
        context->insertNewObject(QStringLiteral("LKScalableText"))
            ->setToOne(QStringLiteral("noteFacet"), facet);
        return n;
    }
    LKSmartCase *userCase(const QString &format, const QVariantList &args = {})
    {
        auto *c = dynamic_cast<LKSmartCase *>(context->insertNewObject(LKSmartCase::EntityName));
        c->setBindablePredicate(Predicate::withFormat(format, args));
        return c;
    }
    // Sends the objects-did-change notification for what changed so far.
    void changes() { context->processPendingChanges(); }

    QList<const void *> refreshed;
};

} // namespace lk::modeltest
