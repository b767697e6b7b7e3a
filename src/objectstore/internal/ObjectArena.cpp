#include "objectstore/internal/ObjectArena.h"

#include <cstdlib>
#include <new>

namespace lk {

namespace {
thread_local ObjectArena *t_currentArena = nullptr;
}

ObjectArena::~ObjectArena()
{
    clear();
}

void *ObjectArena::allocate(std::size_t size)
{
    size = (size + Alignment - 1) & ~(Alignment - 1);
    if (size > std::size_t(m_end - m_next)) {
        // A block too large to share a chunk gets one of its own, and the
        // chunk being filled stays the one to fill.
        if (size > ChunkSize / 4) {
            void *own = std::malloc(size);
            if (!own)
                throw std::bad_alloc();
            m_chunks.push_back(own);
            return own;
        }
        void *chunk = std::malloc(ChunkSize);
        if (!chunk)
            throw std::bad_alloc();
        m_chunks.push_back(chunk);
        m_next = static_cast<char *>(chunk);
        m_end = m_next + ChunkSize;
    }
    void *p = m_next;
    m_next += size;
    return p;
}

void ObjectArena::clear()
{
    for (void *chunk : m_chunks)
        std::free(chunk);
    m_chunks.clear();
    m_next = m_end = nullptr;
}

ObjectArena *ObjectArena::current()
{
    return t_currentArena;
}

ObjectArena::Scope::Scope(ObjectArena *arena) : m_previous(t_currentArena)
{
    t_currentArena = arena;
}

ObjectArena::Scope::~Scope()
{
    t_currentArena = m_previous;
}

} // namespace lk
