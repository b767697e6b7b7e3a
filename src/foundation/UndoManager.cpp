/*
 * Records changes as blocks in groups and replays a group backwards to undo or redo it.
 * registerUndo() adds to the innermost open group, and endUndoGrouping() folds that group into its
 * parent or pushes it on the undo stack. replay() pops a step and runs it while m_collecting
 * points at a fresh group, which gathers the opposite blocks for the other stack. Observers may
 * register during several of the posts, so the order of posts and state changes matters.
 */
#include "foundation/UndoManager.h"

#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

#include <algorithm>

namespace lk {

const QString UndoManager::DidUndoChangeNotification =
    QStringLiteral("NSUndoManagerDidUndoChangeNotification");
const QString UndoManager::DidRedoChangeNotification =
    QStringLiteral("NSUndoManagerDidRedoChangeNotification");
const QString UndoManager::CheckpointNotification = QStringLiteral("NSUndoManagerCheckpointNotification");
const QString UndoManager::DidOpenUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidOpenUndoGroupNotification");
const QString UndoManager::DidCloseUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidCloseUndoGroupNotification");
const QString UndoManager::WillCloseUndoGroupNotification =
    QStringLiteral("NSUndoManagerWillCloseUndoGroupNotification");

namespace {
// Together with the manager's address this identifies the hook, so at most one close is pending
// per manager.
const QString CloseGroupHook = QStringLiteral("UndoManager.closeGroup");

[[noreturn]] void inconsistency(const QString &reason)
{
    throw Exception(QStringLiteral("NSInternalInconsistencyException"), reason);
}

} // namespace

UndoManager::UndoManager(NotificationCenter &center, Scheduler *scheduler)
    : m_center(center), m_scheduler(scheduler), m_groupsByEvent(scheduler != nullptr)
{
}

UndoManager::~UndoManager()
{
    // The hook's block captures this, so it must not outlive the manager.
    if (m_scheduler)
        m_scheduler->removeEndOfPassHooks(this);
}

void UndoManager::post(const QString &name)
{
    m_center.post(name, this);
}

void UndoManager::registerUndo(const void *target, Action action)
{
    if (m_disableCount > 0)
        return;
    // During undo or redo a block goes straight into the opposite step, with no hook armed. If the
    // running action has opened a group, the block goes there and reaches m_collecting when the
    // outermost group closes.
    if (m_collecting && m_openGroups.empty()) {
        m_collecting->entries.push_back(Entry{target, std::move(action)});
        return;
    }
    if (m_openGroups.empty()) {
        if (!m_groupsByEvent)
            inconsistency(QStringLiteral("undo registration outside an undo group"));
        beginUndoGrouping();
        m_autoGroupOpen = true;
        m_scheduler->atEndOfPass(this, CloseGroupHook, [this] { closeGroupAtEndOfPass(); });
    }
    m_openGroups.back().entries.push_back(Entry{target, std::move(action)});
    // A fresh change drops the undone steps. Blocks registered by redo() must not, or redoing the
    // first of three steps would lose the other two.
    if (!m_collecting)
        m_redoStack.clear();
}

void UndoManager::closeGroupAtEndOfPass()
{
    // undo() or an explicit endUndoGrouping() may have closed the group earlier in the pass.
    if (!m_autoGroupOpen)
        return;
    if (groupingLevel() == 1)
        endUndoGrouping();
    else // a group of the caller's own is still open inside ours: try again next pass
        m_scheduler->atEndOfPass(this, CloseGroupHook, [this] { closeGroupAtEndOfPass(); });
}

void UndoManager::setActionName(const QString &name)
{
    // A name belongs to the whole step, so it goes to the outermost open group, or with none open
    // to the latest undo step.
    if (m_collecting && m_openGroups.empty())
        m_collecting->actionName = name;
    else if (!m_openGroups.empty())
        m_openGroups.front().actionName = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().actionName = name;
}

QString UndoManager::undoActionName() const
{
    if (!m_openGroups.empty() && !m_openGroups.front().actionName.isEmpty())
        return m_openGroups.front().actionName;
    return m_undoStack.empty() ? QString() : m_undoStack.back().actionName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().actionName;
}

void UndoManager::beginUndoGrouping()
{
    // Posted before the new group exists, so what observers register now lands in the enclosing
    // group.
    if (!m_openGroups.empty())
        post(CheckpointNotification);
    m_openGroups.emplace_back();
    post(DidOpenUndoGroupNotification);
}

void UndoManager::endUndoGrouping()
{
    if (m_openGroups.empty())
        inconsistency(QStringLiteral("endUndoGrouping without beginUndoGrouping"));
    post(CheckpointNotification);
    post(WillCloseUndoGroupNotification);
    // Observers of the notifications above may register more actions into
    // the group before it closes.
    Group group = std::move(m_openGroups.back());
    m_openGroups.pop_back();
    if (!m_openGroups.empty()) {
        // A parent holding A and a child holding B and C become A, B, C: still one step, in order
        // of registration.
        Group &parent = m_openGroups.back();
        for (Entry &e : group.entries)
            parent.entries.push_back(std::move(e));
        if (parent.actionName.isEmpty())
            parent.actionName = group.actionName;
    } else {
        m_autoGroupOpen = false;
        // A group opened by an action during replay adds to the step being collected and makes
        // none of its own.
        if (m_collecting) {
            for (Entry &e : group.entries)
                m_collecting->entries.push_back(std::move(e));
        } else if (!group.entries.empty()) {
            m_undoStack.push_back(std::move(group));
            trim(m_undoStack);
        }
    }
    post(DidCloseUndoGroupNotification);
}

void UndoManager::disableUndoRegistration()
{
    ++m_disableCount;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disableCount == 0)
        inconsistency(QStringLiteral("enableUndoRegistration without disableUndoRegistration"));
    --m_disableCount;
}

void UndoManager::setLevelsOfUndo(int n)
{
    m_levels = std::max(0, n);
    trim(m_undoStack);
    trim(m_redoStack);
}

void UndoManager::trim(std::vector<Group> &stack)
{
    // The oldest step is at the front: with m_levels 3 and 5 steps, the first 2 go.
    if (m_levels > 0 && int(stack.size()) > m_levels)
        stack.erase(stack.begin(), stack.begin() + (int(stack.size()) - m_levels));
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    // Blocks in an open group count, since undo() closes a group at level 1 before it replays.
    return std::any_of(m_openGroups.begin(), m_openGroups.end(),
                       [](const Group &g) { return !g.entries.empty(); });
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::undo()
{
    if (m_undoing || m_redoing)
        inconsistency(QStringLiteral("undo while undoing or redoing"));
    if (groupingLevel() > 1)
        inconsistency(QStringLiteral("undo with nested undo groups still open"));
    // Observers of the checkpoint (contexts processing their pending
    // changes) may still register into the open group before it closes.
    post(CheckpointNotification);
    // The level is read again because an observer's registration may just have opened a group by
    // event.
    if (groupingLevel() == 1)
        endUndoGrouping();
    if (m_undoStack.empty())
        return;
    replay(m_undoStack, true);
    post(DidUndoChangeNotification);
}

void UndoManager::redo()
{
    if (m_undoing || m_redoing)
        inconsistency(QStringLiteral("redo while undoing or redoing"));
    if (groupingLevel() > 1)
        inconsistency(QStringLiteral("redo with nested undo groups still open"));
    post(CheckpointNotification);
    if (groupingLevel() == 1)
        endUndoGrouping();
    // Checked only now, because a registration during the checkpoint clears the redo stack.
    if (m_redoStack.empty())
        return;
    replay(m_redoStack, false);
    post(DidRedoChangeNotification);
}

void UndoManager::replay(std::vector<Group> &from, bool undoing)
{
    // Taken off the stack first, since an action may change the stacks, for instance through
    // removeAllActions().
    Group group = std::move(from.back());
    from.pop_back();
    Group inverse;
    inverse.actionName = group.actionName;
    bool &flag = undoing ? m_undoing : m_redoing;
    flag = true;
    m_collecting = &inverse;
    {
        // Works for a throwing action too: m_collecting points at the local inverse and must not
        // outlive it.
        struct Reset
        {
            UndoManager *self;
            bool &flag;
            ~Reset()
            {
                flag = false;
                self->m_collecting = nullptr;
            }
        } reset{this, flag};
        // Blocks registered as A, B, C run as C, B, A. Their inverses are collected in that order,
        // so a redo, again backwards, starts with A's.
        for (auto it = group.entries.rbegin(); it != group.entries.rend(); ++it)
            it->action();
    }
    // Empty when the actions registered nothing or registration is disabled; the other stack then
    // gets no step.
    if (inverse.entries.empty())
        return;
    std::vector<Group> &to = undoing ? m_redoStack : m_undoStack;
    to.push_back(std::move(inverse));
    trim(to);
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_openGroups.clear();
    // Flag and hook go with the group they were to close; the level limit and the disable count
    // stay.
    m_autoGroupOpen = false;
    if (m_scheduler)
        m_scheduler->removeEndOfPassHooks(this);
}

void UndoManager::removeAllActionsWithTarget(const void *target)
{
    const auto strip = [target](Group &g) {
        std::erase_if(g.entries, [target](const Entry &e) { return e.target == target; });
    };
    for (std::vector<Group> *stack : {&m_undoStack, &m_redoStack}) {
        for (Group &g : *stack)
            strip(g);
        // A step without blocks would be an undo that does nothing. Open groups stay even when
        // emptied, since their endUndoGrouping() is still to come.
        std::erase_if(*stack, [](const Group &g) { return g.entries.empty(); });
    }
    for (Group &g : m_openGroups)
        strip(g);
    if (m_collecting)
        strip(*m_collecting);
}

} // namespace lk
