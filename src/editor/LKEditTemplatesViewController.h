#pragma once

// The panel that lists and edits the note templates of one context, shown
// in a popover from the stack configuration sheet's "Edit Templates..."
// button.
//
//     auto *panel = new LKEditTemplatesViewController(scheduler, sheetContext, this);
//     panel->setDelegate(this);
//     popover->setContentViewController(panel);
//
// - Every template, by orderIndex, under its localized title.
// - A template the user made has its title edited in place (an empty
//   title is refused and the old one comes back); the built-in ones are
//   read-only.
// - A user template can be removed; the stacks that used it fall back to
//   the default template.
// - Every edit goes into the given context at once. The sheet gives its
//   editing context, so the sheet's Cancel drops what was done here and
//   its OK keeps it.
// - "Done" dismisses the panel.
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"
#include "ui/kit/LKAttachedViewController.h"
// Complete, for the base class's inline QPointer accessor.
#include "ui/kit/LKAttachedWindow.h"

#include <QList>
#include <QPointer>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace lk {

class LKNoteTemplate;
class ManagedObjectContext;

class LKEditTemplatesViewController : public LKAttachedViewController
{
    Q_OBJECT

public:
    LKEditTemplatesViewController(Scheduler &scheduler, ManagedObjectContext *context,
                                  QObject *parent = nullptr);
    ~LKEditTemplatesViewController() override;

    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context);

    // The templates shown, row by row.
    QList<LKNoteTemplate *> noteTemplates() const;
    QListWidget *templatesList() const { return m_list; }
    QPushButton *removeButton() const { return m_removeButton; }

    // Renames the template of a row; refused (false) for a built-in one,
    // an empty title or a row out of range.
    bool renameTemplateAtRow(int row, const QString &title);
    // Removes the user template of a row; refused for a built-in one.
    bool removeTemplateAtRow(int row);
    // Removes the selected row's template.
    void removeSelectedTemplate();
    void close();

    // Reads the templates again.
    void reloadTemplates();

signals:
    // A title changed or a template went: what shows templates reads them again.
    void templatesChanged();

protected:
    QWidget *loadView() override;

private:
    LKNoteTemplate *templateAtRow(int row) const;
    void itemChanged(QListWidgetItem *item);
    void updateRemoveButton();

    ManagedObjectContext *m_context = nullptr;
    QList<ObjectID> m_templateIDs;
    QListWidget *m_list = nullptr;
    QPushButton *m_removeButton = nullptr;
    bool m_reloading = false;
};

} // namespace lk
