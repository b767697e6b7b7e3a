#pragma once

#include <sys/types.h>

namespace lk {

// The mode a file the person asked for (an export, a slide image) gets:
// what any program of theirs would create, read and write for everyone the
// umask lets through (0666 less the umask). A file first written under a
// private temporary name (created 0600) takes this mode before it is
// renamed into place.
//
// The umask is read from the kernel's view of the process when it offers
// one, so no other thread ever runs under a changed umask; it is read
// again on every call, so a umask set after start-up counts.
//
// Threads: any.
namespace FileModes {

mode_t userFileMode();

// Gives the open file the user's file mode; false with errno set when that
// fails.
bool applyUserFileMode(int fd);

} // namespace FileModes

} // namespace lk
