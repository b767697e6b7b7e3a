#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <compare>
#include <initializer_list>
#include <limits>

namespace lk {

// A path of unsigned indexes into nested lists (the card grid addresses a
// facet by box, note and facet). A value type: compared element by element,
// a shorter path that is a prefix of a longer one ordering first.
class IndexPath
{
public:
    // What indexAtPosition answers for a position the path does not have.
    static constexpr quint64 NotFound = std::numeric_limits<quint64>::max();

    IndexPath() = default;
    IndexPath(std::initializer_list<quint64> indexes) : m_indexes(indexes) {}
    explicit IndexPath(QList<quint64> indexes) : m_indexes(std::move(indexes)) {}

    qsizetype length() const { return m_indexes.size(); }
    const QList<quint64> &indexes() const { return m_indexes; }

    quint64 indexAtPosition(qsizetype position) const
    {
        return position >= 0 && position < m_indexes.size() ? m_indexes.at(position) : NotFound;
    }

    IndexPath indexPathByAddingIndex(quint64 index) const
    {
        IndexPath longer = *this;
        longer.m_indexes.append(index);
        return longer;
    }

    // "(2, 5, 1)", for test output and logs.
    QString toString() const;

    friend bool operator==(const IndexPath &, const IndexPath &) = default;
    friend std::strong_ordering operator<=>(const IndexPath &a, const IndexPath &b);

private:
    QList<quint64> m_indexes;
};

size_t qHash(const IndexPath &path, size_t seed = 0);

} // namespace lk

Q_DECLARE_METATYPE(lk::IndexPath)
