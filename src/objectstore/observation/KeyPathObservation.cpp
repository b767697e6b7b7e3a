#include "objectstore/observation/KeyPathObservation.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/KeyValueCoding.h"

#include <algorithm>

namespace lk {

namespace {

// Member-path dependencies may refer back to the keys that declare them; the
// observation of such a cycle stops at this depth.
constexpr int MaxDependencyDepth = 8;

void appendObjects(const QVariant &value, std::vector<ManagedObject *> &objects)
{
    if (value.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &member : value.toList())
            appendObjects(member, objects);
        return;
    }
    if (auto *object = dynamic_cast<ManagedObject *>(objectFromVariant(value)))
        objects.push_back(object);
}

} // namespace

// The observation of the rest of a path on one object: path[0] is observed
// on `object`, the rest on the objects it leads to (children). On the last
// key the children observe the member paths the key depends on.
class KeyPathObservation::Node
{
public:
    Node(ManagedObject *object, QStringList path, int depth, std::shared_ptr<const Callback> callback)
        : m_object(object), m_path(std::move(path)), m_depth(depth), m_callback(std::move(callback))
    {
        m_token =
            m_object->addObserver(m_path.first(), [this](ManagedObject *, const QString &) { changed(); });
        if (m_path.size() > 1)
            attachNextStep();
        else
            attachMemberPathDependencies();
    }
    ~Node() { m_object->removeObserver(m_token); }
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    ManagedObject *object() const { return m_object; }

private:
    bool followsNextStep() const { return m_path.size() > 1 && !m_path.at(1).startsWith(QLatin1Char('@')); }

    // Observes the rest of the path on the objects path[0] now leads to,
    // keeping the observations of objects that are still there.
    void attachNextStep()
    {
        if (!followsNextStep())
            return;
        std::vector<ManagedObject *> targets;
        appendObjects(m_object->valueForKey(m_path.first()), targets);
        std::vector<std::unique_ptr<Node>> previous = std::move(m_children);
        m_children.clear();
        const QStringList rest = m_path.mid(1);
        for (ManagedObject *target : targets) {
            auto kept =
                std::find_if(previous.begin(), previous.end(),
                             [target](const std::unique_ptr<Node> &n) { return n && n->object() == target; });
            if (kept != previous.end())
                m_children.push_back(std::move(*kept));
            else
                m_children.push_back(std::make_unique<Node>(target, rest, m_depth, m_callback));
        }
        // The old chain's observations end with `previous`.
    }

    void attachMemberPathDependencies()
    {
        if (m_depth >= MaxDependencyDepth)
            return;
        const QStringList dependencies =
            EntityClassRegistry::shared().keysAffectingKey(m_object->entity(), m_path.first());
        for (const QString &dependency : dependencies) {
            if (dependency.contains(QLatin1Char('.')))
                m_children.push_back(std::make_unique<Node>(m_object, dependency.split(QLatin1Char('.')),
                                                            m_depth + 1, m_callback));
        }
    }

    void changed()
    {
        if (followsNextStep())
            attachNextStep();
        // The callback may destroy the whole observation, this node included:
        // keep the callback alive and touch nothing afterwards.
        std::shared_ptr<const Callback> callback = m_callback;
        (*callback)();
    }

    ManagedObject *m_object;
    QStringList m_path;
    int m_depth;
    std::shared_ptr<const Callback> m_callback;
    ManagedObject::ObserverToken m_token = 0;
    std::vector<std::unique_ptr<Node>> m_children;
};

KeyPathObservation::KeyPathObservation(ManagedObject *object, const QString &keyPath, Callback callback)
    : m_keyPath(keyPath)
{
    if (!object || keyPath.isEmpty())
        return;
    QStringList path = keyPath.split(QLatin1Char('.'));
    if (path.first().startsWith(QLatin1Char('@')))
        return;
    m_root = std::make_unique<Node>(object, std::move(path), 0,
                                    std::make_shared<const Callback>(std::move(callback)));
}

KeyPathObservation::~KeyPathObservation() = default;

ManagedObject *KeyPathObservation::object() const
{
    return m_root ? m_root->object() : nullptr;
}

} // namespace lk
