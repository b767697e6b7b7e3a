/*
 * Finds, files and drops object pointers by id in two parallel slot arrays, one of hash bits and
 * one of pointers. A probe starts at the hash's home slot and walks forward, wrapping at the end,
 * until it meets the id or an empty slot. Both insertion paths make room first, which keeps at
 * least one slot empty so that probes end.
 */
#include "objectstore/internal/IdentityMap.h"

#include "objectstore/ManagedObject.h"

#include <algorithm>
#include <bit>

namespace lk {

namespace {
constexpr size_t MinimumCapacity = 16;
}

std::uint32_t IdentityMap::hashOf(const ObjectID &id)
{
    // Folds the upper half of a 64-bit hash into the lower; results 0 and 1 become 2 and 3, clear
    // of the slot marks.
    const size_t full = qHash(id, 0);
    const auto hash = std::uint32_t(full ^ (full >> 32));
    return hash > Removed ? hash : hash + 2;
}

size_t IdentityMap::find(const ObjectID &id, std::uint32_t hash) const
{
    if (m_capacity == 0)
        return m_capacity;
    const size_t mask = m_capacity - 1;
    for (size_t i = homeOf(hash);; i = (i + 1) & mask) {
        const std::uint32_t h = m_hashes[i];
        if (h == Empty)
            return m_capacity;
        // Removed slots hold null, but no id hashes to their mark, so the pointer is read only for
        // a filed object.
        if (h == hash && m_objects[i]->objectID() == id)
            return i;
    }
}

ManagedObject *IdentityMap::value(const ObjectID &id) const
{
    const size_t i = find(id, hashOf(id));
    return i < m_capacity ? m_objects[i] : nullptr;
}

// With 16 slots and 14 in use, 15 * 8 exceeds 112: 7 objects rehash at 16, 8 objects go to 32.
void IdentityMap::growForOneMore()
{
    // At most seven eighths of the slots in use, counting removed ones,
    // which only a rehash frees; the table doubles when more than half of
    // them hold objects.
    if ((m_size + m_removed + 1) * 8 > m_capacity * 7)
        rehash((m_size + 1) * 2 > m_capacity ? std::max(MinimumCapacity, m_capacity * 2) : m_capacity);
}

void IdentityMap::reserve(size_t count)
{
    if (count * 2 <= m_capacity)
        return;
    // Room for 100 objects takes 256 slots.
    rehash(std::max(MinimumCapacity, std::bit_ceil(count * 2)));
}

// The id must not be filed yet: the first free slot is taken without looking for a duplicate.
void IdentityMap::insertAbsent(ManagedObject *object, std::uint32_t hash)
{
    growForOneMore();
    const size_t mask = m_capacity - 1;
    size_t i = homeOf(hash);
    while (m_hashes[i] > Removed)
        i = (i + 1) & mask;
    if (m_hashes[i] == Removed)
        --m_removed;
    m_hashes[i] = hash;
    m_objects[i] = object;
    ++m_size;
}

void IdentityMap::insert(ManagedObject *object)
{
    const ObjectID &id = object->objectID();
    const std::uint32_t hash = hashOf(id);
    // Must precede the probe, since a rehash moves every slot.
    growForOneMore();
    const size_t mask = m_capacity - 1;
    size_t free = m_capacity;
    size_t i = homeOf(hash);
    for (;; i = (i + 1) & mask) {
        const std::uint32_t h = m_hashes[i];
        if (h == Empty)
            break;
        if (h == Removed) {
            // Remembers the first reusable slot but probes on, as the id may be filed further
            // along.
            if (free == m_capacity)
                free = i;
        } else if (h == hash && m_objects[i]->objectID() == id) {
            m_objects[i] = object;
            return;
        }
    }
    if (free == m_capacity)
        free = i;
    else
        --m_removed;
    m_hashes[free] = hash;
    m_objects[free] = object;
    ++m_size;
}

void IdentityMap::remove(const ObjectID &id)
{
    const size_t i = find(id, hashOf(id));
    if (i >= m_capacity)
        return;
    // The slot stays marked so that probes for entries filed beyond it
    // still reach them.
    m_hashes[i] = Removed;
    m_objects[i] = nullptr;
    --m_size;
    ++m_removed;
}

void IdentityMap::clear()
{
    m_hashes.reset();
    m_objects.reset();
    m_capacity = 0;
    m_size = 0;
    m_removed = 0;
    m_shift = 32;
}

QList<ManagedObject *> IdentityMap::values() const
{
    QList<ManagedObject *> list;
    list.reserve(qsizetype(m_size));
    for (ManagedObject *object : *this)
        list.append(object);
    return list;
}

// Answers m_capacity when no object is left, which is what end() holds.
size_t IdentityMap::occupiedFrom(size_t index) const
{
    while (index < m_capacity && m_hashes[index] <= Removed)
        ++index;
    return index;
}

void IdentityMap::rehash(size_t capacity)
{
    std::unique_ptr<std::uint32_t[]> oldHashes = std::move(m_hashes);
    std::unique_ptr<ManagedObject *[]> oldObjects = std::move(m_objects);
    const size_t oldCapacity = m_capacity;
    m_hashes = std::make_unique<std::uint32_t[]>(capacity); // zeroed: Empty
    // Left uninitialised: a pointer may be read only where the hash marks an object.
    m_objects = std::make_unique_for_overwrite<ManagedObject *[]>(capacity);
    m_capacity = capacity;
    // homeOf() keeps the top bits of its product: 16 slots give a shift of 28, so homes 0 to 15.
    m_shift = 32 - std::countr_zero(capacity);
    m_removed = 0;
    const size_t mask = capacity - 1;
    for (size_t j = 0; j < oldCapacity; ++j) {
        const std::uint32_t hash = oldHashes[j];
        if (hash <= Removed)
            continue;
        size_t i = homeOf(hash);
        while (m_hashes[i] != Empty)
            i = (i + 1) & mask;
        m_hashes[i] = hash;
        m_objects[i] = oldObjects[j];
    }
}

} // namespace lk
