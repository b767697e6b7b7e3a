/*
 * Builds the sync dialogs that carry notes and edits between the message protocol and
 * NoteExchange. The sending dialog fixes its list and announced count in the constructor, then
 * turns notes into dictionaries only when a stage is due. The receiving ones hand each stage
 * straight to NoteExchange with the dialog's context, which therefore has to be set before the
 * dialog begins.
 */
#include "devicesync/exchange/ContextDependentDialogs.h"

#include "devicesync/exchange/NoteExchange.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"

namespace lk {

namespace {

bool hasMedia(const LKNote *note)
{
    for (LKNoteFacet *facet : note->orderedNoteFacets()) {
        if (facet->hasImage() || facet->hasAudio())
            return true;
    }
    return false;
}

} // namespace

SendNotesMessageDialog::SendNotesMessageDialog(MTMessageBroker *broker, Scheduler &scheduler,
                                               const QList<LKNote *> &notes)
    : ContextDependentMessageDialog(broker, scheduler)
{
    for (LKNote *note : notes) {
        if (note && !note->isDeleted())
            m_notes.append(note);
    }
    setNumberOfPayloadItemsToSend(qint32(m_notes.size()));
    setMaximumItemsPerStage(NotesPerStage);
}

qint32 SendNotesMessageDialog::numberOfItemsInNextStage() const
{
    // The base class gives the upper limit, and the scan stops early at the first note with media.
    // With notes plain, plain, image, plain the stages are 2, 1 and 1.
    const qint32 base = MTMessageDialog::numberOfItemsInNextStage();
    const qint32 start = numberOfPayloadItemsSent();
    qint32 count = 0;
    while (count < base && start + count < m_notes.size() && !hasMedia(m_notes[start + count]))
        ++count;
    // A media note at the start leaves the count at 0; raising it to 1 sends that note alone,
    // where an empty stage would never advance the dialog.
    return std::max(count, qint32(1));
}

QVariantList SendNotesMessageDialog::payloadItemsToSendForIndexRange(qint32 location, qint32 length)
{
    QVariantList items;
    for (qint32 i = location; i < location + length && i < m_notes.size(); ++i)
        items.append(NoteExchange::propertyListForNote(m_notes[i]));
    return items;
}

ReceiveNotesMessageDialog::ReceiveNotesMessageDialog(MTMessageBroker *broker, Scheduler &scheduler,
                                                     bool allowNoteCreation)
    : ContextDependentMessageDialog(broker, scheduler), m_allowNoteCreation(allowNoteCreation)
{
}

void ReceiveNotesMessageDialog::processReceivedPayloadItems(const QVariantList &items)
{
    NoteExchange::applyReceivedNotes(managedObjectContext(), items, m_allowNoteCreation);
}

void ReceiveCaseEditsMessageDialog::processReceivedPayloadItems(const QVariantList &items)
{
    NoteExchange::applyCaseEdits(managedObjectContext(), items);
}

} // namespace lk
