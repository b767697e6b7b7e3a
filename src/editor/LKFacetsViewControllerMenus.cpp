// The note editor's menu items and keys, and the Info pane's help.

#include "editor/EditorCommandRules.h"
#include "editor/LKFacetsViewController.h"
#include "library/AlertPresenter.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/HelpPage.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>

namespace lk {

void LKFacetsViewController::makeMenuActions()
{
    for (const editorcommands::MenuCommand &command : editorcommands::menuCommands()) {
        auto *item = new QAction(this);
        if (command.selector.isEmpty()) {
            item->setSeparator(true);
            m_menuActions.append(item);
            continue;
        }
        item->setText(command.title);
        item->setObjectName(command.selector);
        item->setShortcut(command.shortcut);
        // The keys act in the editor only: another screen has keys of its
        // own, and a menu bar that holds the item adds no second binding.
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ActionRouter::setSelector(item, command.selector);
        const QString selector = command.selector;
        connect(item, &QAction::triggered, this, [this, selector] { performMenuCommand(selector); });
        m_menuActions.append(item);
    }
}

void LKFacetsViewController::performMenuCommand(const QString &selector)
{
    const auto command = m_menuCommands.constFind(selector);
    if (command == m_menuCommands.constEnd())
        return;
    // Previous and Next answer a missing note with their bounce.
    const bool moves =
        selector == QLatin1String("selectPreviousNote:") || selector == QLatin1String("selectNextNote:");
    if (!moves && !validateCommand(selector)) {
        QApplication::beep();
        return;
    }
    (*command)();
}

QWidget *LKFacetsViewController::makeNoteInfoHelpButton()
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("noteInfoHelpButton"));
    button->setText(tr("?"));
    button->setToolTip(tr("Help on the note's settings"));
    button->setAccessibleName(tr("Help"));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this] { showNoteInfoHelpPage(); });
    return button;
}

void LKFacetsViewController::showNoteInfoHelpPage()
{
    QWidget *window = isViewLoaded() ? view()->window() : nullptr;
    if (helppage::show(NoteInfoHelpBook, NoteInfoHelpAnchor, window))
        return;
    if (AlertPresenter *presenter = alertPresenter())
        presenter->runModalAlert(tr("Help is not available."),
                                 tr("The help pages are not installed with this version of Larkspan."));
}

} // namespace lk
