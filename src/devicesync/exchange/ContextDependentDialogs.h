#pragma once

#include "devicesync/exchange/MTMessageDialog.h"

#include <QList>

namespace lk {

class LKNote;
class ManagedObjectContext;

// A dialog that reads or writes library objects in the sync's own context.
class ContextDependentMessageDialog : public MTMessageDialog
{
public:
    using MTMessageDialog::MTMessageDialog;
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context) { m_context = context; }

private:
    ManagedObjectContext *m_context = nullptr;
};

// Sends notes to the device: up to 50 a stage, and a note with an image or
// audio in a stage of its own. Notes already deleted are left out before
// the count is announced, so every stage is full and nothing repeats.
class SendNotesMessageDialog : public ContextDependentMessageDialog
{
public:
    static constexpr qint32 NotesPerStage = 50;

    SendNotesMessageDialog(MTMessageBroker *broker, Scheduler &scheduler, const QList<LKNote *> &notes);
    const QList<LKNote *> &notes() const { return m_notes; }

protected:
    qint32 numberOfItemsInNextStage() const override;
    QVariantList payloadItemsToSendForIndexRange(qint32 location, qint32 length) override;
    void processReceivedPayloadItems(const QVariantList &) override {}

private:
    QList<LKNote *> m_notes;
};

// Applies note dictionaries stage by stage: new notes (creation allowed)
// or edits of notes this computer has.
class ReceiveNotesMessageDialog : public ContextDependentMessageDialog
{
public:
    ReceiveNotesMessageDialog(MTMessageBroker *broker, Scheduler &scheduler, bool allowNoteCreation);

protected:
    QVariantList payloadItemsToSendForIndexRange(qint32, qint32) override { return {}; }
    void processReceivedPayloadItems(const QVariantList &items) override;

private:
    bool m_allowNoteCreation;
};

class ReceiveCaseEditsMessageDialog : public ContextDependentMessageDialog
{
public:
    using ContextDependentMessageDialog::ContextDependentMessageDialog;

protected:
    QVariantList payloadItemsToSendForIndexRange(qint32, qint32) override { return {}; }
    void processReceivedPayloadItems(const QVariantList &items) override;
};

} // namespace lk
