/*
 * Builds small study libraries for slideshow tests and reads the built slideshow back as plain
 * lists. Objects are inserted into the context of the base fixture and linked by the helpers, each
 * of which takes the results of earlier ones: notes and facets first, then pairs over them, then
 * progress and answers on the pairs. The random seed and the undo manager are in place before a
 * test body runs, and the slideshow is fetched only when a test first asks for it.
 */
#pragma once

#include "../../model/entities/LibraryModelFixture.h"

#include "foundation/Clock.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/StudyRandom.h"

#include <initializer_list>

namespace lk::slideshowtest {

// How one facet of a test note is made.
struct FacetSpec
{
    // Becomes both the plain and the HTML string of the facet, unescaped, so markup characters in
    // it count as markup in the latter.
    QString text;
    bool factual = true;
    bool visible = true;
    bool promptable = true;
    // Last in the struct, so a spec written as a plain braced list must spell out the three flags
    // before it.
    bool combinable = false;
};

// A small library in memory: notes with facets, manual cases, pairs with
// due progress and study events, and the shared slideshow.
class SlideshowFixture : public modeltest::LibraryModelFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because the lines below use its context and environment.
        LibraryModelFixture::SetUp();
        // A fixed seed makes whatever draws on the study generator repeat from run to run.
        seedStudyRandomGenerator(12345);
        undoManager = std::make_unique<UndoManager>(context->notificationCenter(), &environment->scheduler());
        context->setUndoManager(undoManager.get());
    }
    void TearDown() override
    {
        // The context was handed a raw pointer to a manager this fixture owns, so it lets go of it
        // while the manager still lives. The check covers a set-up that left no context.
        if (context)
            context->setUndoManager(nullptr);
        LibraryModelFixture::TearDown();
    }

    LKNoteFacet *addFacet(LKNote *note, const FacetSpec &spec)
    {
        auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
        text->setPlainString(spec.text);
        text->setHtmlString(spec.text);
        facet->setScalableText(text);
        facet->setIsFactual(spec.factual);
        facet->setAppearsInSlideshows(spec.visible);
        facet->setCanBePrompt(spec.promptable);
        facet->setCanBeCombinedOnSlide(spec.combinable);
        // Counted before setNote() links the new facet: the first facet of a note gets 0, the
        // third gets 2.
        facet->setOrderIndex(int(note->noteFacets().size()));
        facet->setNote(note);
        return facet;
    }

    LKNote *makeNote(std::initializer_list<FacetSpec> facets)
    {
        auto *note = context->insert<LKNote>(LKNote::EntityName);
        for (const FacetSpec &spec : facets)
            addFacet(note, spec);
        return note;
    }
    // A note of `n` plain factual facets named prefix0, prefix1 ...
    LKNote *makeTextNote(const QString &prefix, int n = 2)
    {
        auto *note = context->insert<LKNote>(LKNote::EntityName);
        for (int i = 0; i < n; ++i)
            addFacet(note, {prefix + QString::number(i)});
        return note;
    }
    QList<LKNoteFacet *> facetsOf(LKNote *note)
    {
        QList<LKNoteFacet *> facets = note->noteFacets();
        // Sorts a copy of the list by index, so tests need not rely on the order in which the note
        // returns its facets.
        std::sort(facets.begin(), facets.end(),
                  [](LKNoteFacet *a, LKNoteFacet *b) { return a->orderIndex() < b->orderIndex(); });
        return facets;
    }

    LKManualCase *makeCase(const QString &title)
    {
        auto *aCase = context->insert<LKManualCase>(LKManualCase::EntityName);
        aCase->setTitle(title);
        return aCase;
    }
    LKNoteOccurrence *file(LKNote *note, LKManualCase *aCase, bool primary = true)
    {
        auto *occurrence = context->insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        // Counted before the occurrence joins the case, so a note filed into a case of two gets
        // index 2, the end.
        occurrence->setOrderIndex(int(aCase->noteOccurrences().size()));
        occurrence->setManualCaseIsPrimary(primary);
        occurrence->setNote(note);
        occurrence->setManualCase(aCase);
        return occurrence;
    }

    // Direction matters: swapping prompt and response in a second call makes a second pair.
    // Nothing checks that both facets belong to the note, so callers must see to it.
    LKFacetPermutation *makePair(LKNote *note, LKNoteFacet *prompt, LKNoteFacet *response)
    {
        auto *pair = context->insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
        pair->setPromptFacet(prompt);
        pair->setResponseFacet(response);
        pair->setNote(note);
        return pair;
    }
    // The due flag and the date are stored independently; without a date argument the progress
    // holds a null date even when it is due.
    LKLongTermScheduleProgress *giveProgress(LKFacetPermutation *pair, bool due,
                                             const QDateTime &dueDate = {})
    {
        auto *progress = context->insert<LKLongTermScheduleProgress>(LKLongTermScheduleProgress::EntityName);
        progress->setIsDueForStudy(due);
        progress->setDueDate(dueDate);
        pair->setScheduleProgress(progress);
        return progress;
    }
    // Each call adds one more event, so repeated calls build up a pair's history, with dates
    // exactly as the caller gives them.
    LKStudyEvent *answer(LKFacetPermutation *pair, bool correct, const QDateTime &date)
    {
        auto *event = context->insert<LKStudyEvent>(LKStudyEvent::EntityName);
        event->setAnsweredCorrectly(correct);
        event->setDate(date);
        event->setFacetPermutation(pair);
        return event;
    }

    LKSlideshow *slideshow()
    {
        if (!m_slideshow)
            m_slideshow = LKSlideshow::sharedSlideshowInManagedObjectContext(context.get());
        return m_slideshow;
    }

    // The notes of the built slideshow's places, in place order.
    QList<LKNote *> builtNotes()
    {
        // One entry per place, not per note: a slide set standing at two places gives its note
        // twice.
        QList<LKNote *> notes;
        for (LKSlideSetOccurrence *occurrence : slideshow()->orderedSlideSetOccurrences())
            notes.append(occurrence->slideSet()->note());
        return notes;
    }
    // Texts of each slide's facets of a slide set, slide by slide.
    static QList<QStringList> slideTexts(const LKSlideSet *slideSet)
    {
        // The nesting shows which facets share a slide: a prompt alone and two merged answers give
        // {{"a0"}, {"a1", "a2"}}.
        QList<QStringList> slides;
        for (LKSlide *slide : slideSet->orderedSlides()) {
            QStringList texts;
            for (LKNoteFacet *facet : slide->orderedNoteFacets())
                texts.append(facet->scalableText()->plainString());
            slides.append(texts);
        }
        return slides;
    }

    std::unique_ptr<UndoManager> undoManager;

private:
    // Not owned; caches the result of slideshow() for the length of one test.
    LKSlideshow *m_slideshow = nullptr;
};

} // namespace lk::slideshowtest
