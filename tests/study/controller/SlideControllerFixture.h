#pragma once

#include "../slideshow/SlideshowFixture.h"

#include "foundation/VirtualClock.h"
#include "study/controller/LKSlideController.h"
#include "study/controller/LKSlideControllerDelegate.h"
#include "study/controller/LKSlideControllerLibrary.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <functional>

namespace lk::controllertest {

// Records what the controller tells the slideshow screen, with the position
// at that moment, as short strings: "slide 1/0/0" (occurrence, slide,
// facet), "graded yes", "inserted 3,5".
class RecordingDelegate : public LKSlideControllerDelegate
{
public:
    void slideControllerCurrentSlideDidChange(LKSlideController *c) override
    {
        events.append(QStringLiteral("slide %1/%2/%3")
                          .arg(c->slideSetOccurrenceIndex())
                          .arg(c->slideInSetIndex())
                          .arg(c->facetInSlideIndex()));
    }
    void slideControllerDidUpdateCurrentSlideSetWithGradeChange(LKSlideController *,
                                                                bool gradeChange) override
    {
        events.append(gradeChange ? QStringLiteral("graded yes") : QStringLiteral("graded no"));
    }
    void slideControllerDidInsertSlideSetOccurrencesAtIndexes(LKSlideController *,
                                                              const QList<qint64> &indexes) override
    {
        QStringList parts;
        for (qint64 i : indexes)
            parts.append(QString::number(i));
        events.append(QStringLiteral("inserted ") + parts.join(QLatin1Char(',')));
    }
    QStringList take()
    {
        QStringList taken = events;
        events.clear();
        return taken;
    }
    QStringList events;
};

// Stands in for the library store: counts saves, and looks at the
// controller and the context at the moment of the save.
class FakeLibrary : public LKSlideControllerLibrary
{
public:
    void saveAndSync(bool synchronize) override
    {
        ++saves;
        lastSynchronize = synchronize;
        if (onSave)
            onSave();
    }
    int saves = 0;
    bool lastSynchronize = false;
    std::function<void()> onSave;
};

class SlideControllerFixture : public slideshowtest::SlideshowFixture
{
protected:
    void SetUp() override
    {
        SlideshowFixture::SetUp();
        // The controller's saves stamp what they change; one date for every
        // save keeps those stamps out of the undo history the tests read.
        context->setFixedSaveDate(now());
        // Every option a test relies on is set here, whatever the data
        // model's defaults are.
        LKSlideshow *s = slideshow();
        s->setMultipleChoiceQuiz(false);
        s->setRevealMergedFacetsIndividually(false);
        s->setRepeatWrongNotesThroughout(false);
        s->setRepeatWrongNotesAtEnd(false);
        s->setGradingAdvancesImmediately(false);
        s->setDefaultGrade(0);
        s->setUpdateStudyScheduleProgress(false);
        controller = std::make_unique<LKSlideController>(environment->scheduler());
        controller->setLibrary(&library);
        controller->setSlideshow(slideshow());
        controller->setDelegate(&delegate);
        forgetUndo();
    }
    void TearDown() override
    {
        controller.reset();
        SlideshowFixture::TearDown();
    }

    // Test data is made with undo on; what the controller does afterwards
    // must add nothing to the user's undo history.
    void forgetUndo()
    {
        context->processPendingChanges();
        undoManager->removeAllActions();
    }
    void advance(double seconds) { environment->virtualClock()->advance(seconds); }
    // Lets every pending pause, retried move and advance run (autoplay
    // steps too when they fall within the time).
    void settle(double seconds = 2.0) { advance(seconds); }

    // A slide set of `note` with the given slides (each a list of the
    // note's facets), placed at the end of the slideshow.
    LKSlideSet *addSlideSet(LKNote *note, const QList<QList<LKNoteFacet *>> &slides,
                            LKFacetPermutation *pair = nullptr)
    {
        auto *slideSet = context->insert<LKSlideSet>(LKSlideSet::EntityName);
        slideSet->setNote(note);
        slideSet->setFacetPermutation(pair);
        for (int s = 0; s < slides.size(); ++s) {
            auto *slide = context->insert<LKSlide>(LKSlide::EntityName);
            slide->setOrderIndex(s);
            slide->setSlideSet(slideSet);
            for (int f = 0; f < slides[s].size(); ++f) {
                auto *occurrence =
                    context->insert<LKSlideFacetOccurrence>(LKSlideFacetOccurrence::EntityName);
                occurrence->setNoteFacet(slides[s][f]);
                occurrence->setOrderIndex(f);
                occurrence->setIsPrompt(s == 0 && f == 0);
                occurrence->setSlide(slide);
            }
        }
        addOccurrence(slideSet);
        return slideSet;
    }
    LKSlideSetOccurrence *addOccurrence(LKSlideSet *slideSet)
    {
        auto *occurrence = context->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
        occurrence->setOrderIndex(int(slideshow()->slideSetOccurrences().size()));
        occurrence->setSlideSet(slideSet);
        occurrence->setSlideshow(slideshow());
        if (!slideshow()->selectedSlideSetOccurrence())
            slideshow()->setSelectedSlideSetOccurrence(occurrence);
        return occurrence;
    }
    // `count` sets of one note each, every set one slide of two facets
    // (prompt, answer), the prompt facet promptable.
    QList<LKSlideSet *> addSimpleSets(int count)
    {
        QList<LKSlideSet *> sets;
        for (int i = 0; i < count; ++i) {
            LKNote *note = makeTextNote(QStringLiteral("n%1f").arg(i), 2);
            const QList<LKNoteFacet *> facets = facetsOf(note);
            sets.append(addSlideSet(note, {{facets[0], facets[1]}}));
        }
        return sets;
    }
    // The note facet texts of the session list's sets, "R" marking repeats.
    QStringList sessionNotes() const
    {
        QStringList names;
        for (LKSlideSetOccurrence *occurrence : controller->slideSetOccurrences()) {
            const QString text = occurrence->slideSet()
                                     ->firstSlide()
                                     ->orderedNoteFacets()
                                     .first()
                                     ->scalableText()
                                     ->plainString();
            names.append(text.left(text.size() - 2) +
                         (occurrence->isRepeat() ? QStringLiteral("R") : QString()));
        }
        return names;
    }
    QString position() const
    {
        return QStringLiteral("%1/%2/%3")
            .arg(controller->slideSetOccurrenceIndex())
            .arg(controller->slideInSetIndex())
            .arg(controller->facetInSlideIndex());
    }
    LKStudyScheduler *giveScheduler(LKManualCase *aCase, int mode = LKStudyScheduler::LongTermStudyMode)
    {
        LKStudyScheduler *scheduler = LKStudyScheduler::insertNewSchedulerForStudyMode(mode, context.get());
        aCase->setStudyScheduler(scheduler);
        return scheduler;
    }

    RecordingDelegate delegate;
    FakeLibrary library;
    std::unique_ptr<LKSlideController> controller;
};

} // namespace lk::controllertest
