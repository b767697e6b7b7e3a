// The slideshow screen's media, preview, navigator and note actions: the
// second half of LKSlideshowViewController.

#include "studyscreens/screen/LKSlideshowViewController.h"

#include "library/LKLibrary.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/controller/LKSlideController.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/media/MediaPreviewPanel.h"
#include "studyscreens/screen/LKSlideshowBackgroundView.h"
#include "ui/media/MediaDevices.h"
#include "ui/media/SoundPlayer.h"
#include "ui/media/SpeechSynthesizer.h"

#include <QAction>
#include <QPushButton>

namespace lk {

namespace {

// Objects a merge deleted stay in memory without a context; they are not
// flagged, edited, read aloud or played.
template <class T> T *alive(T *object)
{
    // One test covers null, a lost context and a pending deletion, so callers need to check just
    // the returned pointer.
    return object && object->managedObjectContext() && !object->isDeleted() ? object : nullptr;
}

// The navigator's table as the popover's content.
class NavigatorContent : public LKViewController
{
public:
    NavigatorContent(LKSlideshowNavigationTableViewController *navigator, QObject *parent)
        : LKViewController(parent), m_navigator(navigator)
    {
    }

protected:
    QWidget *loadView() override
    {
        // The QPointer reads null once the navigator is destroyed. The popover then still gets a
        // view, though an empty one.
        if (!m_navigator)
            return new QWidget;
        QWidget *table = m_navigator->view();
        // The heads-up popover writes in light grey: the table takes its
        // dark ground, or its rows would be white on white.
        table->setStyleSheet(QStringLiteral("QTableView { background: rgb(28,28,28); color: rgb(225,225,225);"
                                            " border: none; selection-background-color: rgb(48,110,190); }"));
        return table;
    }

private:
    // Not owned. LKSlideshowViewController holds the navigator, which is also this object's parent
    // and so deletes it.
    QPointer<LKSlideshowNavigationTableViewController> m_navigator;
};

} // namespace

// --- Sound and speech ---------------------------------------------------------------------

SoundPlayer *LKSlideshowViewController::soundPlayer()
{
    // Made on first use and kept. Without an environment the result is null and nothing is
    // remembered, so a later call tries again; callers must test the pointer.
    if (!m_soundPlayer) {
        if (Environment *env = environment())
            m_soundPlayer = MediaDevices::of(*env).makeSoundPlayer();
    }
    return m_soundPlayer.get();
}

// Filled on first use like soundPlayer(), but from a const method, which is why the member has to
// be mutable.
SpeechSynthesizer *LKSlideshowViewController::speechSynthesizer() const
{
    if (!m_speechSynthesizer) {
        if (Environment *env = environment())
            m_speechSynthesizer = MediaDevices::of(*env).makeSpeechSynthesizer();
    }
    return m_speechSynthesizer.get();
}

// Picks the facet whose recording playCurrentAudio() plays. The result may be null or already
// deleted by a merge; the caller passes it through alive().
LKNoteFacet *LKSlideshowViewController::facetForAudio() const
{
    if (!m_slideController)
        return nullptr;
    LKSlideshow *show = m_slideController->slideshow();
    // A multiple-choice slide plays its prompt whichever choice is current.
    if (show && show->multipleChoiceQuiz()) {
        // The first facet in slide order is the prompt. A missing slide or one without facets
        // gives null, since constFirst() must not be called on an empty list.
        LKSlide *slide = m_slideController->currentSlide();
        const QList<LKNoteFacet *> facets = slide ? slide->orderedNoteFacets() : QList<LKNoteFacet *>();
        return facets.isEmpty() ? nullptr : facets.constFirst();
    }
    return m_slideController->currentNoteFacet();
}

void LKSlideshowViewController::playCurrentAudio()
{
    // Nothing plays behind the statistics either: a merge that refreshes
    // the session under them must not start a recording.
    if (m_showingSettings || m_statisticsShown)
        return;
    // No facet, a deleted facet and a facet without a recording all end as an empty path and take
    // the same branch below.
    LKNoteFacet *facet = alive(facetForAudio());
    const QString path = facet ? facet->audioPath() : QString();
    if (path.isEmpty()) {
        // A facet without a recording silences the one before it.
        if (m_soundPlayer)
            m_soundPlayer->stop();
        return;
    }
    // Each time from the beginning, also for the same recording.
    if (SoundPlayer *player = soundPlayer())
        player->play(path);
}

void LKSlideshowViewController::stopPlayingSound()
{
    if (m_soundPlayer)
        m_soundPlayer->stop();
}

// Reads the current facet itself. Unlike facetForAudio(), it makes no exception for multiple
// choice, so there it speaks the current choice and not the prompt.
void LKSlideshowViewController::startSpeaking()
{
    LKNoteFacet *facet = m_slideController ? alive(m_slideController->currentNoteFacet()) : nullptr;
    LKScalableText *text = facet ? facet->scalableText() : nullptr;
    // isNull() is true just for a string that was never set; an empty but non-null text still goes
    // on to the synthesizer.
    if (!text || text->plainString().isNull())
        return;
    if (SpeechSynthesizer *speech = speechSynthesizer())
        speech->startSpeaking(text->plainString());
}

void LKSlideshowViewController::stopSpeaking()
{
    if (m_speechSynthesizer)
        m_speechSynthesizer->stopSpeaking();
}

// --- Preview ----------------------------------------------------------------------------------

void LKSlideshowViewController::updateSlidePreviewItems()
{
    // The list is emptied and marked fresh before the slide is looked up. Without a slide the
    // empty list is therefore the valid answer, and it is not rebuilt until
    // currentSlideMayHaveChanged() marks it stale.
    m_slidePreviewItems.clear();
    m_slidePreviewItemsNeedUpdate = false;
    LKSlide *slide = m_slideController ? m_slideController->currentSlide() : nullptr;
    if (!slide)
        return;
    QList<LKNoteFacet *> facets;
    for (LKNoteFacet *facet : slide->orderedNoteFacets())
        if (alive(facet))
            facets.append(facet);
    m_slidePreviewItems = slidePreviewItemsForFacets(facets);
}

// Reading goes through here so that a stale list is rebuilt first. Reading m_slidePreviewItems
// directly could return the items of the previous slide.
QList<LKSlidePreviewItem> LKSlideshowViewController::slidePreviewItems()
{
    if (m_slidePreviewItemsNeedUpdate)
        updateSlidePreviewItems();
    return m_slidePreviewItems;
}

// Call this after anything that may change the slide or its facets. An open panel gets new items
// at once; otherwise the rebuilding waits until the items are next asked for.
void LKSlideshowViewController::currentSlideMayHaveChanged()
{
    m_slidePreviewItemsNeedUpdate = true;
    if (m_previewPanel && m_previewPanel->isVisible())
        m_previewPanel->setItems(slidePreviewItems());
}

void LKSlideshowViewController::toggleQuicklookPanel()
{
    if (m_previewPanel && m_previewPanel->isVisible()) {
        m_previewPanel->close();
        return;
    }
    showPreviewForMediaAtIndex(0);
}

void LKSlideshowViewController::showPreviewForMediaAtIndex(int index)
{
    // Only a screen that is in a window opens the preview.
    if (!m_root || !m_root->window() || !m_root->window()->isVisible())
        return;
    // Created once and reused. The root view is its parent and deletes it.
    if (!m_previewPanel)
        m_previewPanel = new MediaPreviewPanel(m_root);
    // The items go in before the index, because the index counts within the new list.
    m_previewPanel->setItems(slidePreviewItems());
    m_previewPanel->setCurrentIndex(index);
    m_previewPanel->show();
    m_previewPanel->raise();
    m_previewPanel->activateWindow();
}

// --- Navigator --------------------------------------------------------------------------------

void LKSlideshowViewController::showSlideNavigator()
{
    // The member stays set until popoverDidClose() clears it, so a second click while the popover
    // is up does nothing.
    if (m_slideNavigationPopover)
        return;
    Environment *env = environment();
    QPushButton *anchor = toolbarButton(QStringLiteral("navigationButton"));
    if (!env || !m_slideController || !anchor)
        return;
    // The navigator lives as long as its popover: it is made here and given up in
    // popoverDidClose(), or below if showing fails.
    m_navigator = std::make_unique<LKSlideshowNavigationTableViewController>(*env);
    m_navigator->setDelegate(this);
    // Its rows exist before its table does.
    m_navigator->setSlideshow(m_slideController->slideshow());
    // The navigator is passed twice: as the table's source and as the parent that deletes the
    // content with it.
    auto *content = new NavigatorContent(m_navigator.get(), m_navigator.get());
    auto *popover = new LKPopover(this);
    // Stored before the popover is shown, because popoverWillShow() and popoverDidClose() ignore a
    // popover that is not this member.
    m_slideNavigationPopover = popover;
    popover->setDelegate(this);
    popover->setBehavior(LKPopover::Semitransient);
    popover->setAppearance(LKPopover::HeadsUpDisplay);
    popover->setContentViewController(content);
    popover->setContentSize(QSize(360, 420));
    // Above the button: the screen's bottom bar is where it sits.
    if (!popover->showRelativeToRect(anchor->rect(), anchor, LKPopover::MinYEdge)) {
        // Undoes the set-up so that the next click can try again. release() gives up ownership
        // first, or the unique_ptr and deleteLater() would both delete the navigator.
        m_slideNavigationPopover = nullptr;
        popover->deleteLater();
        m_navigator.release()->deleteLater();
    }
}

void LKSlideshowViewController::popoverWillShow(LKPopover *popover)
{
    if (popover != m_slideNavigationPopover || !m_navigator || !m_slideController)
        return;
    // The rows are loaded again just when the session's slideshow has been replaced since they
    // were set.
    if (m_navigator->slideshow() != m_slideController->slideshow())
        m_navigator->setSlideshow(m_slideController->slideshow());
    // Selects the note being studied. popoverDidClose() reads the selection back, so closing
    // without a pick returns this index.
    m_navigator->setSelectionIndex(int(m_slideController->slideSetOccurrenceIndex()));
}

// A pick merely closes the popover. The move to the note follows in popoverDidClose(), which also
// serves a popover closed in another way.
void LKSlideshowViewController::slideshowNavigationTableViewControllerSelectionDidChange(
    LKSlideshowNavigationTableViewController *navigator)
{
    if (navigator == m_navigator.get() && m_slideNavigationPopover)
        m_slideNavigationPopover->performClose();
}

void LKSlideshowViewController::popoverDidClose(LKPopover *popover)
{
    if (popover != m_slideNavigationPopover)
        return;
    // Read before the navigator is released below; -1 stands for no navigator and fails the range
    // test at the end.
    const int index = m_navigator ? m_navigator->selectionIndex() : -1;
    // Released after the closing's own calls have returned: this may run
    // inside the table's selection signal.
    m_slideNavigationPopover = nullptr;
    popover->deleteLater();
    if (m_navigator) {
        // The table lives on until the event loop deletes it. Without a delegate it can no longer
        // call back into this screen meanwhile.
        m_navigator->setDelegate(nullptr);
        m_navigator.release()->deleteLater();
    }
    // The index comes from the table and is checked against the session as it is now: with 3
    // occurrences, 0 to 2 pass and 3 is ignored. The move comes last, when the popover's members
    // are already cleared.
    if (m_slideController && index >= 0 && index < m_slideController->slideSetOccurrences().size())
        m_slideController->moveToSlideSetOccurrenceAtIndex(index);
}

// --- The note ---------------------------------------------------------------------------------

LKNote *LKSlideshowViewController::currentNoteIfExists() const
{
    // Null without a controller or a current set, and also when a merge has deleted the note.
    // Flagging and editing both start from here.
    LKSlideSet *set = m_slideController ? m_slideController->currentSlideSet() : nullptr;
    return set ? alive(set->note()) : nullptr;
}

void LKSlideshowViewController::changeFlagStatus()
{
    LKNote *note = currentNoteIfExists();
    if (!note)
        return;
    note->setIsFlagged(!note->isFlagged());
    // The flag changes no slide, so refreshing the buttons is all the screen needs here.
    updateToolbarButtons();
}

void LKSlideshowViewController::editNoteInCollectionView()
{
    LKNote *note = currentNoteIfExists();
    if (!note || !m_host)
        return;
    // Set only when the screen is left for the note: leaving then does not
    // count a fully revealed set as studied.
    m_editingCurrentNote = true;
    m_host->editNoteFromSlideshow(note);
}

// --- Actions ----------------------------------------------------------------------------------

void LKSlideshowViewController::registerMediaActions()
{
    using C = SlideshowMenuCommand;
    // Builds an enabling test for one command. The command is captured by value and the state is
    // read anew whenever the test runs, not at registration.
    auto validation = [this](C command) {
        return [this, command](QAction *) { return validateCommand(command).enabled; };
    };
    // Pairs a selector with the command that decides whether it is enabled and the method that
    // carries it out. Two selectors, toggleQuicklookPanel: and quicklook:, lead to the same
    // preview.
    const struct
    {
        const char *selector;
        C command;
        void (LKSlideshowViewController::*action)();
    } actions[] = {
        {"playCurrentAudio:", C::PlayAudio, &LKSlideshowViewController::playCurrentAudio},
        {"startSpeaking:", C::StartSpeaking, &LKSlideshowViewController::startSpeaking},
        {"stopSpeaking:", C::StopSpeaking, &LKSlideshowViewController::stopSpeaking},
        {"toggleQuicklookPanel:", C::TogglePreview, &LKSlideshowViewController::toggleQuicklookPanel},
        {"quicklook:", C::TogglePreview, &LKSlideshowViewController::toggleQuicklookPanel},
        {"showSlideNavigator:", C::ShowSlideNavigator, &LKSlideshowViewController::showSlideNavigator},
        {"editNoteInCollectionView:", C::EditNote, &LKSlideshowViewController::editNoteInCollectionView},
    };
    for (const auto &entry : actions) {
        // Copied so that the lambda holds the member pointer itself; the table is local and gone
        // when the action runs.
        const auto action = entry.action;
        addAction(
            QString::fromLatin1(entry.selector), [this, action](QObject *) { (this->*action)(); },
            validation(entry.command));
    }
    // Registered apart from the table because its test also writes the item's title, which
    // validation() drops.
    addAction(
        QStringLiteral("changeFlagStatus:"), [this](QObject *) { changeFlagStatus(); },
        [this](QAction *item) {
            const SlideshowMenuItem answer = validateCommand(C::ChangeFlagStatus);
            // There may be no item to write to, and an empty title means that the item keeps its
            // text.
            if (item && !answer.title.isEmpty())
                item->setText(answer.title);
            return answer.enabled;
        });
}

} // namespace lk
