#pragma once

#include <QString>

namespace lk {

// Identifiers that never repeat.
class UniqueId
{
public:
    // A new random UUID in its canonical upper-case text form,
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    static QString uuidString();

    // A string unique across processes and machines and never repeated
    // within this process: a new UUID, the process id and a per-process
    // sequence number, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F-4242-000000000000001F".
    static QString processUniqueString();

    // A string of processUniqueString's form whose UUID is ordered by time
    // (version 7: milliseconds since 1970, a sequence within the
    // millisecond, then random bits), for the identities of stored objects:
    // each string sorts after every one made before it in this process, so
    // that an index of them grows at its end instead of at random places
    // all over it. Unique as processUniqueString's are.
    static QString orderedProcessUniqueString();

private:
    static QString processUniqueString(bool ordered);
};

} // namespace lk
