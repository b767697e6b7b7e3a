#pragma once

#include "objectstore/KeyValueCoding.h"

#include <QVariantMap>

#include <deque>

namespace lk::test {

// A plain object whose properties are a map: to-one values are object
// variants, to-many values lists of them.
class TestObject : public KeyValueCoding
{
public:
    QVariant valueForKey(const QString &key) const override { return values.value(key); }
    void set(const QString &key, const QVariant &value) { values.insert(key, value); }
    QVariant variant() const { return objectVariant(this); }

    QVariantMap values;
};

// Owns the objects of a small graph; addresses stay put.
class TestGraph
{
public:
    TestObject *make(const QVariantMap &values = {})
    {
        m_objects.emplace_back();
        m_objects.back().values = values;
        return &m_objects.back();
    }

private:
    std::deque<TestObject> m_objects;
};

inline QVariantList variants(std::initializer_list<const TestObject *> objects)
{
    QVariantList out;
    for (const TestObject *o : objects)
        out.append(objectVariant(o));
    return out;
}

} // namespace lk::test
