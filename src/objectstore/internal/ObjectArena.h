#pragma once

#include <cstddef>
#include <vector>

namespace lk {

// Memory for a context's objects and their value blocks. A context frees
// its objects only all together (reset, destruction), so they need not go
// through the heap one by one: taking them from large chunks in turn
// packs the objects a context makes together next to each other, and
// giving the chunks back at once spares the heap a hundred thousand frees
// and the fragmentation they leave behind for whoever allocates next.
//
// Used on its context's thread only. While a Scope lives on a thread,
// ManagedObject's allocations there come from its arena.
class ObjectArena
{
public:
    ObjectArena() = default;
    ~ObjectArena();
    ObjectArena(const ObjectArena &) = delete;
    ObjectArena &operator=(const ObjectArena &) = delete;

    void *allocate(std::size_t size);
    // Gives every chunk back. Whatever was made in the arena must be
    // destroyed first.
    void clear();

    // The arena of the current thread's scope, or null.
    static ObjectArena *current();

    class Scope
    {
    public:
        explicit Scope(ObjectArena *arena);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        ObjectArena *m_previous;
    };

private:
    static constexpr std::size_t ChunkSize = 256 * 1024;
    static constexpr std::size_t Alignment = alignof(std::max_align_t);

    std::vector<void *> m_chunks;
    char *m_next = nullptr;
    char *m_end = nullptr;
};

} // namespace lk
