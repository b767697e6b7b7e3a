/*
 * Shows the context's note templates in a list and turns edits of that list into changes of the
 * context. Row n of the list widget and entry n of m_templateIDs stand for the same template;
 * reloadTemplates() rebuilds both, and work on a row finds its object through templateAtRow(). A
 * title typed in place arrives in itemChanged() and goes on to renameTemplateAtRow(), while the
 * Remove button leads to removeTemplateAtRow(). m_reloading marks changes the code itself makes to
 * the list, so that they are not taken for the user's edits.
 */
#include "editor/LKEditTemplatesViewController.h"

#include "model/entities/LKNoteTemplate.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lk {

LKEditTemplatesViewController::LKEditTemplatesViewController(Scheduler &scheduler,
                                                             ManagedObjectContext *context, QObject *parent)
    : LKAttachedViewController(scheduler, parent), m_context(context)
{
}

LKEditTemplatesViewController::~LKEditTemplatesViewController() = default;

void LKEditTemplatesViewController::setManagedObjectContext(ManagedObjectContext *context)
{
    // The IDs kept so far belong to the former context, so they are read anew at once. A null
    // context is allowed and leaves the list empty.
    m_context = context;
    reloadTemplates();
}

QWidget *LKEditTemplatesViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("editTemplatesView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto *heading = new QLabel(tr("Templates"), view);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *hint = new QLabel(tr("Double-click a template you made to rename it."), view);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    m_list = new QListWidget(view);
    m_list->setObjectName(QStringLiteral("noteTemplatesList"));
    m_list->setMinimumSize(280, 220);
    // These triggers hold for the whole list; whether an editor opens on a row depends on the item
    // flags set in reloadTemplates().
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(m_list, 1);

    auto *buttons = new QHBoxLayout;
    m_removeButton = new QPushButton(tr("Remove"), view);
    m_removeButton->setObjectName(QStringLiteral("removeTemplateButton"));
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    auto *done = new QPushButton(tr("Done"), view);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    buttons->addWidget(done);
    layout->addLayout(buttons);

    // This signal also comes when code changes an item that is already in the list, hence the
    // m_reloading test in the slot.
    connect(m_list, &QListWidget::itemChanged, this, &LKEditTemplatesViewController::itemChanged);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateRemoveButton(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeSelectedTemplate(); });
    connect(done, &QPushButton::clicked, this, [this] { close(); });

    // Comes last because it fills the list and sets the button's state, so both must exist by now.
    reloadTemplates();
    return view;
}

void LKEditTemplatesViewController::reloadTemplates()
{
    const QList<LKNoteTemplate *> templates =
        m_context ? LKNoteTemplate::allNoteTemplatesInManagedObjectContext(m_context)
                  : QList<LKNoteTemplate *>();
    m_templateIDs.clear();
    for (LKNoteTemplate *noteTemplate : templates)
        m_templateIDs.append(noteTemplate->objectID());
    // Before the view is loaded only the IDs are refreshed; that is enough for noteTemplates(),
    // renaming and removing to work.
    if (!m_list)
        return;
    m_reloading = true;
    // Read before clear(), which resets the current row to -1.
    const int current = m_list->currentRow();
    m_list->clear();
    for (LKNoteTemplate *noteTemplate : templates) {
        auto *item = new QListWidgetItem(noteTemplate->localizedTitle());
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (noteTemplate->userCreated()) {
            flags |= Qt::ItemIsEditable;
        } else {
            item->setToolTip(tr("Built-in templates cannot be changed."));
            item->setForeground(m_list->palette().color(QPalette::Disabled, QPalette::Text));
        }
        item->setFlags(flags);
        m_list->addItem(item);
    }
    // The selection stays at its position. With five rows and row 4 removed, qMin(4, 3) selects
    // the new last row; with row 2 removed, row 2 is now the template that followed. An empty list
    // or no earlier selection gives -1, no row.
    m_list->setCurrentRow(qMin(current, m_list->count() - 1));
    m_reloading = false;
    // Called outright because a current row that was -1 and stays -1 emits no signal, and the
    // button would keep its old state.
    updateRemoveButton();
}

QList<LKNoteTemplate *> LKEditTemplatesViewController::noteTemplates() const
{
    QList<LKNoteTemplate *> templates;
    for (int row = 0; row < m_templateIDs.size(); ++row) {
        // A template deleted since the last reload is left out, so the result can be shorter than
        // the list and its indexes need not be row numbers.
        if (LKNoteTemplate *noteTemplate = templateAtRow(row))
            templates.append(noteTemplate);
    }
    return templates;
}

LKNoteTemplate *LKEditTemplatesViewController::templateAtRow(int row) const
{
    // The lower bound matters in normal use: currentRow() is -1 when nothing is selected.
    if (!m_context || row < 0 || row >= m_templateIDs.size())
        return nullptr;
    auto *noteTemplate =
        dynamic_cast<LKNoteTemplate *>(m_context->objectRegisteredForID(m_templateIDs.at(row)));
    return noteTemplate && !noteTemplate->isDeleted() ? noteTemplate : nullptr;
}

bool LKEditTemplatesViewController::renameTemplateAtRow(int row, const QString &title)
{
    LKNoteTemplate *noteTemplate = templateAtRow(row);
    if (!noteTemplate || !noteTemplate->userCreated() || title.isEmpty())
        return false;
    // An unchanged title counts as accepted but emits nothing, which spares the listeners a
    // needless reload.
    if (noteTemplate->title() != title) {
        noteTemplate->setLocalizedTitle(title);
        emit templatesChanged();
    }
    return true;
}

void LKEditTemplatesViewController::itemChanged(QListWidgetItem *item)
{
    if (m_reloading || !m_list)
        return;
    const int row = m_list->row(item);
    const QString title = item->text();
    if (!renameTemplateAtRow(row, title)) {
        // Refused: the stored title shows again.
        if (title.isEmpty())
            QApplication::beep();
        if (LKNoteTemplate *noteTemplate = templateAtRow(row)) {
            // setText() emits itemChanged again; without the guard this slot would run a second
            // time for its own correction.
            m_reloading = true;
            item->setText(noteTemplate->localizedTitle());
            m_reloading = false;
        }
    }
}

bool LKEditTemplatesViewController::removeTemplateAtRow(int row)
{
    LKNoteTemplate *noteTemplate = templateAtRow(row);
    if (!noteTemplate || !noteTemplate->userCreated())
        return false;
    // The stacks that used it lose it (the relationship is cleared), and a
    // stack without a template of its own takes the default one.
    m_context->deleteObject(noteTemplate);
    m_context->processPendingChanges();
    // The list and the IDs are rebuilt before the signal, so listeners that ask noteTemplates() no
    // longer get the removed template.
    reloadTemplates();
    emit templatesChanged();
    return true;
}

void LKEditTemplatesViewController::removeSelectedTemplate()
{
    if (!m_list || !removeTemplateAtRow(m_list->currentRow()))
        QApplication::beep();
}

void LKEditTemplatesViewController::updateRemoveButton()
{
    if (!m_removeButton || !m_list)
        return;
    LKNoteTemplate *noteTemplate = templateAtRow(m_list->currentRow());
    // The same test as in removeTemplateAtRow(), so the button is enabled just for the rows that
    // function accepts.
    m_removeButton->setEnabled(noteTemplate && noteTemplate->userCreated());
}

void LKEditTemplatesViewController::close()
{
    dismiss();
}

} // namespace lk
