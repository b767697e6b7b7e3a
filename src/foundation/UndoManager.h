#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace lk {

class NotificationCenter;
class Scheduler;

// Undo and redo stacks of grouped actions for one owner (a context, a text
// editor). Confined to the thread of its owner.
//
// An action is registered with a target (so that all of one target's actions
// can be dropped) and a block that reverts the change. Registrations made
// while undoing go to the redo stack, while redoing to the undo stack, and
// otherwise to the undo stack, clearing the redo stack.
//
// With groupsByEvent (on by default when a scheduler is given) the first
// registration in an event-loop pass opens a group that the scheduler's
// end-of-pass hook closes, so one user event makes one undo step.
class UndoManager
{
public:
    using Action = std::function<void()>;

    static const QString DidUndoChangeNotification;      // "NSUndoManagerDidUndoChangeNotification"
    static const QString DidRedoChangeNotification;      // "NSUndoManagerDidRedoChangeNotification"
    static const QString CheckpointNotification;         // "NSUndoManagerCheckpointNotification"
    static const QString DidOpenUndoGroupNotification;   // "NSUndoManagerDidOpenUndoGroupNotification"
    static const QString DidCloseUndoGroupNotification;  // "NSUndoManagerDidCloseUndoGroupNotification"
    static const QString WillCloseUndoGroupNotification; // "NSUndoManagerWillCloseUndoGroupNotification"

    // Notifications go to center with this manager as sender. scheduler may
    // be null, which turns grouping by event off.
    explicit UndoManager(NotificationCenter &center, Scheduler *scheduler = nullptr);
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    void registerUndo(const void *target, Action action);
    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;

    // Groups nest; only closing the outermost group makes an undo step. An
    // empty group makes none. Throws lk::Exception
    // ("NSInternalInconsistencyException") on an end without a begin.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return int(m_openGroups.size()); }

    void setGroupsByEvent(bool on) { m_groupsByEvent = on && m_scheduler; }
    bool groupsByEvent() const { return m_groupsByEvent; }

    // Nested: registration is on again after as many enables as disables.
    // Throws on an enable without a disable.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disableCount == 0; }

    // 0 means unlimited; otherwise the oldest steps beyond n are dropped.
    void setLevelsOfUndo(int n);
    int levelsOfUndo() const { return m_levels; }

    bool canUndo() const;
    bool canRedo() const;
    // undo() first closes a group opened by grouping by event; it throws
    // when a group opened by beginUndoGrouping is still open. Both do nothing
    // when there is nothing to undo or redo.
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    void removeAllActions();
    void removeAllActionsWithTarget(const void *target);

    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

private:
    struct Entry
    {
        const void *target = nullptr;
        Action action;
    };
    struct Group
    {
        QString actionName;
        std::vector<Entry> entries;
    };

    void post(const QString &name);
    void closeGroupAtEndOfPass();
    void trim(std::vector<Group> &stack);
    void replay(std::vector<Group> &from, bool undoing);

    NotificationCenter &m_center;
    Scheduler *m_scheduler = nullptr;
    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::vector<Group> m_openGroups;
    Group *m_collecting = nullptr; // the group filled while undoing or redoing
    bool m_groupsByEvent = false;
    bool m_autoGroupOpen = false;
    int m_disableCount = 0;
    int m_levels = 0;
    bool m_undoing = false;
    bool m_redoing = false;
};

} // namespace lk
