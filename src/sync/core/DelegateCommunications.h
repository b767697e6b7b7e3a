#pragma once

#include "foundation/MainExecutor.h"

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// How the sync engine's managers and operations call their delegates.
//
// A delegate protocol is an abstract class whose optional members have
// default bodies: an operation the delegate lacks is skipped, and a question
// it does not answer counts as no. A receiver (a manager or an operation)
// names its delegate through a member function delegate() answering a
// pointer; a receiver without one has no delegate. The delegate is called
// with the receiver itself as the first argument, followed by the given
// arguments.
//
// A call whose delegate protocol is a refinement of the receiver's declared
// delegate type reaches the delegate only when it implements that
// refinement; otherwise it is skipped like any operation the delegate lacks.
namespace lk::DelegateCommunications {

namespace detail {

template <class Receiver>
concept HasDelegate = requires(Receiver &receiver)
{
    {receiver.delegate()};
};

// The receiver's delegate as the protocol that declares the method, or null
// when the delegate does not implement that protocol.
template <class Protocol, class Receiver> Protocol *delegateAs(Receiver &receiver)
{
    auto *delegate = receiver.delegate();
    using Declared = std::remove_pointer_t<decltype(delegate)>;
    if constexpr (std::is_convertible_v<Declared *, Protocol *>)
        return delegate;
    else
        return dynamic_cast<Protocol *>(delegate);
}

} // namespace detail

// Calls the delegate's method on the current thread; nothing happens
// without a delegate.
template <class Receiver, class Protocol, class R, class... Params, class... Args>
void alertDelegate(Receiver &receiver, R (Protocol::*method)(Params...), Args &&...args)
{
    if constexpr (detail::HasDelegate<Receiver>) {
        if (Protocol *delegate = detail::delegateAs<Protocol>(receiver))
            (delegate->*method)(&receiver, std::forward<Args>(args)...);
    }
}

// The delegate's answer; false without a delegate.
template <class Receiver, class Protocol, class... Params, class... Args>
bool boolFromDelegate(Receiver &receiver, bool (Protocol::*method)(Params...), Args &&...args)
{
    if constexpr (detail::HasDelegate<Receiver>) {
        if (Protocol *delegate = detail::delegateAs<Protocol>(receiver))
            return (delegate->*method)(&receiver, std::forward<Args>(args)...);
    }
    return false;
}

// The delegate's answer; true without a delegate.
template <class Receiver, class Protocol, class... Params, class... Args>
bool optimisticBoolFromDelegate(Receiver &receiver, bool (Protocol::*method)(Params...), Args &&...args)
{
    if constexpr (detail::HasDelegate<Receiver>) {
        if (Protocol *delegate = detail::delegateAs<Protocol>(receiver))
            return (delegate->*method)(&receiver, std::forward<Args>(args)...);
    }
    return true;
}

// The value the delegate returns; a default-made value (a null pointer, an
// empty string) without a delegate.
template <class Receiver, class Protocol, class R, class... Params, class... Args>
R objectFromDelegate(Receiver &receiver, R (Protocol::*method)(Params...), Args &&...args)
{
    if constexpr (detail::HasDelegate<Receiver>) {
        if (Protocol *delegate = detail::delegateAs<Protocol>(receiver))
            return (delegate->*method)(&receiver, std::forward<Args>(args)...);
    }
    return R();
}

// Calls the delegate's method on the main thread of executor. With
// waitUntilDone the calling thread blocks until the call has run (on the
// main thread itself it runs at once); otherwise it is queued and the caller
// goes on.
//
// The receiver is kept alive until the call has run, and the arguments are
// copied. The delegate is looked up on the main thread when the call runs,
// not when it is queued: delegates are not owned by their receivers and are
// detached on the main thread, so a delegate detached in between is not
// called.
template <class Receiver, class Protocol, class R, class... Params, class... Args>
void alertDelegateOnMainThread(MainExecutor &executor, std::shared_ptr<Receiver> receiver, bool waitUntilDone,
                               R (Protocol::*method)(Params...), Args &&...args)
{
    if constexpr (!detail::HasDelegate<Receiver>) {
        return;
    } else {
        if (!receiver)
            return;
        auto call = [receiver, method,
                     arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)] {
            Protocol *delegate = detail::delegateAs<Protocol>(*receiver);
            if (!delegate)
                return;
            std::apply([&](const auto &...values) { (delegate->*method)(receiver.get(), values...); },
                       arguments);
        };
        if (waitUntilDone)
            executor.runOnMainAndWait(call);
        else
            executor.post(std::move(call));
    }
}

} // namespace lk::DelegateCommunications
