#include "ui/kit/Responder.h"

namespace lk {

Responder::~Responder() = default;

bool Responder::handleKeyPress(QKeyEvent *)
{
    return false;
}

void Responder::addAction(const QString &selector, Handler handler, Validation validation)
{
    m_actions.insert(selector, Action{std::move(handler), std::move(validation)});
}

void Responder::removeAction(const QString &selector)
{
    m_actions.remove(selector);
}

const Responder::Action *Responder::action(const QString &selector) const
{
    auto it = m_actions.constFind(selector);
    return it == m_actions.constEnd() ? nullptr : &it.value();
}

} // namespace lk
