#pragma once

#include <QString>
#include <QStringList>

namespace lk {

// The names of the external data files one save places or gives up,
// written to a file of the external data folder before the first of them
// is placed and before the save commits, and removed once the save has
// committed and tidied up (or been undone). A journal that is still there
// at the next open belongs to a save that was cut short: the names it
// lists that no row names are what that save left, and only those may be
// deleted. Every other file no row names is kept.
//
// Each save has a journal of its own (a fresh name), so a killed save's
// journal is never overwritten by the next one. The lines are not synced
// to disk: a journal lost with the power only means its files are kept
// as unreferenced instead of deleted.
class ExternalFileJournal
{
public:
    explicit ExternalFileJournal(QString folder);
    ~ExternalFileJournal();
    ExternalFileJournal(const ExternalFileJournal &) = delete;
    ExternalFileJournal &operator=(const ExternalFileJournal &) = delete;

    // Adds the names, making the journal on the first; false with `error`
    // set when it cannot be written.
    bool record(const QStringList &names, QString *error);
    // Removes the journal (nothing when none was made).
    void clear();

    // The temporary name a file of external data is written under before
    // it is renamed to its name.
    static QString temporaryName(const QString &name);
    static bool isJournalName(const QString &fileName);
    // The names a journal lists; false when it cannot be read.
    static bool read(const QString &folder, const QString &journalName, QStringList *names);

private:
    QString m_folder;
    QString m_name;
    int m_fd = -1;
};

} // namespace lk
