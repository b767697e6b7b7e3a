#pragma once

// Global hot keys: key combinations that reach this program whatever
// application has the keyboard.
//
//     auto registry = GlobalHotKeyRegistry::forPlatform();
//     auto hotKey = registry->registerHotKey(QStringLiteral("LKUserDefaultQuickNoteHotKey"),
//                                            {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier},
//                                            [] { addQuickNote(); });
//     registry->unregisterHotKey(hotKey);
//
// On X11 (the xcb platform) a combination is a passive key grab on the
// root window, taken with and without Caps Lock and Num Lock so that those
// locks do not disable it. Wayland gives clients no global keys and the
// offscreen platform has no keyboard: there the registry is unavailable,
// registers nothing and says why (unavailableReason()).
//
// Stored combinations: the preferences keep a combination as the dictionary
// {"LKUserDefaultKeyCode": Qt::Key, "LKUserDefaultModifierFlags":
// Qt::KeyboardModifiers}, both integers, a negative key code meaning none.
// hotKeyFromDictionary() reads one defensively: anything damaged reads as
// no combination.
//
// Errors: a combination the X server refuses (another client holds it) or a
// key with no key code on this keyboard registers nothing (null, logged).
//
// Threads: main thread only; actions run on the main thread, from the event
// loop, never inside the native event filter.

#include <QKeyCombination>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace lk {

struct HotKeyCombination
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    bool operator==(const HotKeyCombination &other) const
    {
        return key == other.key && modifiers == other.modifiers;
    }
};

// The dictionary keys of a stored combination.
extern const QString HotKeyCodeKey;          // "LKUserDefaultKeyCode"
extern const QString HotKeyModifierFlagsKey; // "LKUserDefaultModifierFlags"

// The combination a stored dictionary names; none for no dictionary, a
// negative key code, or anything damaged (wrong types, unknown modifier
// bits, a key code outside Qt's key range).
std::optional<HotKeyCombination> hotKeyFromDictionary(const QVariant &value);
// The dictionary stored for a recorded combination (key code -1: none).
QVariantMap dictionaryForHotKey(int keyCode, Qt::KeyboardModifiers modifiers);

// A registered hot key; identity matters, the registry owns nothing else.
class GlobalHotKey
{
public:
    GlobalHotKey(QString identifier, HotKeyCombination combination, std::function<void()> action)
        : m_identifier(std::move(identifier)), m_combination(combination), m_action(std::move(action))
    {
    }
    const QString &identifier() const { return m_identifier; }
    HotKeyCombination combination() const { return m_combination; }
    void fire() const
    {
        if (m_action)
            m_action();
    }

private:
    QString m_identifier;
    HotKeyCombination m_combination;
    std::function<void()> m_action;
};

class GlobalHotKeyRegistry
{
public:
    virtual ~GlobalHotKeyRegistry() = default;

    // The registry of the running platform: X11 grabs on xcb, otherwise
    // one that is unavailable.
    static std::unique_ptr<GlobalHotKeyRegistry> forPlatform();

    virtual bool isAvailable() const = 0;
    // Why hot keys do not work here, for the person; empty when they do.
    virtual QString unavailableReason() const = 0;
    // Null when nothing could be registered.
    virtual std::shared_ptr<GlobalHotKey> registerHotKey(const QString &identifier,
                                                         HotKeyCombination combination,
                                                         std::function<void()> action) = 0;
    virtual void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey) = 0;
};

// A registry with no global keys (Wayland, offscreen).
class UnavailableHotKeyRegistry : public GlobalHotKeyRegistry
{
public:
    explicit UnavailableHotKeyRegistry(QString reason) : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    std::shared_ptr<GlobalHotKey> registerHotKey(const QString &, HotKeyCombination,
                                                 std::function<void()>) override
    {
        return nullptr;
    }
    void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &) override {}

private:
    QString m_reason;
};

} // namespace lk
