#pragma once

#include "objectstore/ObjectID.h"

#include <QList>

#include <cstdint>
#include <memory>

namespace lk {

class ManagedObject;

// A context's objects by id, one entry per object. Each object is filed
// under its own objectID(), so an entry is a pointer and 32 bits of the id's
// hash: a context that fetches a large library holds one entry per row, and
// a general hash would spend three times as much on keeping a copy of every
// id. Open addressing with linear probing; the kept hash bits spare probes
// and rehashes a look at the objects themselves.
//
// An object's id must not change while it is filed: remove it first, then
// insert it again under the new id.
class IdentityMap
{
public:
    IdentityMap() = default;
    IdentityMap(const IdentityMap &) = delete;
    IdentityMap &operator=(const IdentityMap &) = delete;

    // The object filed under the id, or null.
    ManagedObject *value(const ObjectID &id) const;
    bool contains(const ObjectID &id) const { return value(id) != nullptr; }
    // Files the object under its id, in place of any object filed there.
    void insert(ManagedObject *object);
    // The object filed under the id; when there is none, files and answers
    // make()'s, which must carry that id. Hashes the id once.
    template <typename Make> ManagedObject *valueOrInsert(const ObjectID &id, Make &&make)
    {
        const std::uint32_t hash = hashOf(id);
        const size_t i = find(id, hash);
        if (i < m_capacity)
            return m_objects[i];
        ManagedObject *object = make();
        insertAbsent(object, hash);
        return object;
    }
    // Starts loading the memory a look-up of the id reads: a long run of
    // look-ups in no particular order of the table waits far less when
    // each asks ahead for one some steps later.
    void prefetch(const ObjectID &id) const
    {
        if (m_capacity == 0)
            return;
        const size_t i = homeOf(hashOf(id));
        __builtin_prefetch(&m_hashes[i]);
        __builtin_prefetch(&m_objects[i], 1);
    }
    // Room for this many objects in all without growing.
    void reserve(size_t count);
    void remove(const ObjectID &id);
    void clear();
    qsizetype size() const { return qsizetype(m_size); }
    bool isEmpty() const { return m_size == 0; }
    QList<ManagedObject *> values() const;

    class const_iterator
    {
    public:
        ManagedObject *operator*() const { return m_map->m_objects[m_index]; }
        const_iterator &operator++()
        {
            m_index = m_map->occupiedFrom(m_index + 1);
            return *this;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend bool operator!=(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index != b.m_index;
        }

    private:
        friend class IdentityMap;
        const_iterator(const IdentityMap *map, size_t index) : m_map(map), m_index(index) {}
        const IdentityMap *m_map;
        size_t m_index;
    };
    const_iterator begin() const { return {this, occupiedFrom(0)}; }
    const_iterator end() const { return {this, m_capacity}; }

private:
    // Slot marks; the hash bits of an id are never one of them.
    static constexpr std::uint32_t Empty = 0;
    static constexpr std::uint32_t Removed = 1;

    static std::uint32_t hashOf(const ObjectID &id);
    size_t homeOf(std::uint32_t hash) const { return size_t(std::uint32_t(hash * 0x9E3779B9U) >> m_shift); }
    // The slot holding the id, or m_capacity.
    size_t find(const ObjectID &id, std::uint32_t hash) const;
    size_t occupiedFrom(size_t index) const;
    void growForOneMore();
    void insertAbsent(ManagedObject *object, std::uint32_t hash);
    void rehash(size_t capacity);

    std::unique_ptr<std::uint32_t[]> m_hashes;    // Empty, Removed, or the hash bits
    std::unique_ptr<ManagedObject *[]> m_objects; // by slot
    size_t m_capacity = 0;                        // a power of two, or 0
    size_t m_size = 0;
    size_t m_removed = 0; // slots marked Removed
    int m_shift = 32;
};

} // namespace lk
