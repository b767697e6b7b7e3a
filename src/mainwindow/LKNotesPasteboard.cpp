/*
 * Carries notes between the cases controller and the system clipboard as one block of bytes. The
 * controller makes the bytes on copy and reads them on paste, so both ways must use the same
 * format name.
 */
#include "mainwindow/LKNotesPasteboard.h"

#include <QClipboard>
#include <QMimeData>

namespace lk::LKNotesPasteboard {

bool copySelectedNotes(LKCasesController &controller, QClipboard &clipboard)
{
    if (controller.selectedNotes().isEmpty())
        return false;
    // Made before the clipboard is touched, so an empty archive leaves its present contents in
    // place.
    const QByteArray data = controller.dataForSelectedNotes();
    if (data.isEmpty())
        return false;
    auto *mime = new QMimeData;
    mime->setData(LKCasesController::NotesPasteboardType, data);
    clipboard.setMimeData(mime); // the clipboard owns it
    return true;
}

bool hasNotes(const QClipboard &clipboard)
{
    const QMimeData *mime = clipboard.mimeData();
    return mime && mime->hasFormat(LKCasesController::NotesPasteboardType);
}

std::optional<QList<IndexPath>> pasteNotes(LKCasesController &controller, const QClipboard &clipboard)
{
    if (!hasNotes(clipboard))
        return std::nullopt;
    return controller.addNotesForData(clipboard.mimeData()->data(LKCasesController::NotesPasteboardType));
}

} // namespace lk::LKNotesPasteboard
