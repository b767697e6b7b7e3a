#pragma once

#include <QString>

namespace lk::StoreOpenCheck {

// Whether a store file should pass SQLite's quick check before it is
// opened for writing. A clean close records the file as it left it
// (device, inode, size and modification time, in a file of the store's
// support folder); the check is needed when there is no such record, when
// the file is no longer as recorded (a crash after writing, a copy put in
// its place, an edit by another program) or when a rollback journal or
// write-ahead log lies beside it (a connection ended without closing, or
// one is open now). A file closed cleanly and untouched since opens
// without reading every page.
bool isNeeded(const QString &storePath);

// At a clean close, once the file is closed.
void recordCleanClose(const QString &storePath);

} // namespace lk::StoreOpenCheck
