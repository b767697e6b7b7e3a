#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace lk::qsx {

// The operation's own copy of a text or map from the main thread: nothing is
// shared with the manager's copy, which the main thread may drop while the
// operation's thread is releasing its own.
template <class T> T unshared(const T &value)
{
    T copy = value;
    copy.detach();
    return copy;
}

// Sets the key to the value, or removes it when there is no value, so that
// an information file never carries an empty entry.
inline void setOrRemove(QVariantMap &map, const QString &key, const QVariant &value)
{
    if (value.isValid() && !value.isNull())
        map.insert(key, value);
    else
        map.remove(key);
}

} // namespace lk::qsx
