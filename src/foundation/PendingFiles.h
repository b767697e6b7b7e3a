#pragma once

// Temporary files the program writes outside its own folders, beside a
// destination the user chose (".<name>.XXXXXX" next to an exported
// archive, renamed over the destination once complete). A process killed
// while writing one leaves it behind, and nothing else knows where it is;
// so each such file is recorded while it is written:
//
//     PendingFiles::Record record;
//     record.begin(paths, temporaryPath);      // a locked record names the file
//     ... write, rename into place or remove ...
//     record.end();                            // (or the destructor)
//
// and PendingFiles::sweep(paths), at the next start, removes the files of
// records whose writer is gone. A record is a small file in the private
// folder "PendingFiles" of the program's data folder, holding the path,
// locked (flock) by its writer for as long as it lives: a record that can
// be locked belongs to no running process. The sweep removes only a regular
// file of this user whose name has the temporary form above, never a link
// or anything else a damaged record might name.
//
// Threads: a Record is used by one thread; sweep() may run on any.

#include <QString>

namespace lk {

class Paths;

namespace PendingFiles {

class Record
{
public:
    Record() = default;
    ~Record() { end(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Records that this process writes `path`. False when no record could
    // be made; the writer then goes on, and only its own clean-up on
    // failure removes the file.
    bool begin(const Paths &paths, const QString &path);
    // Drops the record; the file is then the writer's business alone.
    void end();

private:
    QString m_recordPath;
    int m_fd = -1;
};

// The folder of the records.
QString recordFolder(const Paths &paths);

// Whether `name` has the form of a temporary name beside a destination,
// "." + the destination's name + "." + six letters or digits.
bool isTemporaryName(const QString &name);

// Removes the files of records whose writer has gone, and those records;
// answers how many files were removed.
int sweep(const Paths &paths);

} // namespace PendingFiles

} // namespace lk
