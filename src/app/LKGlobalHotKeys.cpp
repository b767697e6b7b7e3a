#include "app/LKGlobalHotKeys.h"

#include "foundation/Logging.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace lk {

const QString HotKeyCodeKey = QStringLiteral("LKUserDefaultKeyCode");
const QString HotKeyModifierFlagsKey = QStringLiteral("LKUserDefaultModifierFlags");

namespace {

// The modifier bits a stored hot key may contain; they lie above the key codes, so the two never
// overlap.
constexpr int ModifierMask =
    int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier);

// An integer that was stored as one (property lists keep integers as
// qint64); text, reals with a fraction and other values are damage.
std::optional<qint64> storedInteger(const QVariant &value)
{
    // The stored type is tested first because QVariant would also convert text such as "12" to a
    // number.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

} // namespace

// Any damage gives no hot key at all, never a partly read one. A missing modifier entry is not
// damage and means no modifiers; an entry of the wrong type or with unknown bits is.
std::optional<HotKeyCombination> hotKeyFromDictionary(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<qint64> code = storedInteger(map.value(HotKeyCodeKey));
    if (!code || *code < 0 || *code == 0 || *code >= qint64(Qt::Key_unknown))
        return std::nullopt;
    qint64 flags = 0;
    if (map.contains(HotKeyModifierFlagsKey)) {
        const std::optional<qint64> stored = storedInteger(map.value(HotKeyModifierFlagsKey));
        // Bits outside the mask reject the whole value: Ctrl+Shift, 0x06000000, passes, while
        // 0x06000001 does not.
        if (!stored || *stored < 0 || (*stored & ~qint64(ModifierMask)) != 0)
            return std::nullopt;
        flags = *stored;
    }
    HotKeyCombination combination;
    combination.key = Qt::Key(*code);
    combination.modifiers = Qt::KeyboardModifiers(int(flags));
    return combination;
}

// Writes the form hotKeyFromDictionary() reads. Modifier bits outside the mask are dropped here,
// since reading them back would fail; the key code is written unchecked.
QVariantMap dictionaryForHotKey(int keyCode, Qt::KeyboardModifiers modifiers)
{
    return {{HotKeyCodeKey, qint64(keyCode)},
            {HotKeyModifierFlagsKey, qint64(int(modifiers) & ModifierMask)}};
}

namespace {

// The X keysym of a Qt key; 0 for keys without one here.
quint32 keysymForKey(Qt::Key key)
{
    const int k = int(key);
    // X names letter keys by their lower-case keysym, with Shift as a separate modifier. Key_C is
    // 0x43, so 0x43 - 0x41 + 0x61 gives 0x63, 'c'.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return quint32(k - Qt::Key_A + 'a');
    // For the rest of printable ASCII, digits and punctuation, the Qt key and the X keysym are the
    // same number.
    if (k >= 0x20 && k <= 0x7e)
        return quint32(k);
    // Function keys are consecutive in both sets: F5 is 4 past F1, giving 0xffbe + 4 = 0xffc2.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        return 0xffbe + quint32(k - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    default:
        return 0;
    }
}

// Alt is taken as Mod1 and Meta as Mod4, the usual X layout. The keypad modifier has no X bit and
// is dropped, so combinations differing only in it give the same grab.
quint16 x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Caps Lock and Num Lock (Mod2 on every common layout) must not matter.
constexpr quint16 LockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The lock bits taken out of an incoming key press before lookup. They must cover the same locks
// as the masks grabbed, or presses with a lock on would not be found.
constexpr quint16 IgnoredMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

// Holds the grabs and listens for their key presses. The connection is borrowed from Qt and must
// stay open until the destructor has released the grabs.
class XcbHotKeyRegistry : public GlobalHotKeyRegistry, public QAbstractNativeEventFilter
{
public:
    XcbHotKeyRegistry(xcb_connection_t *connection, xcb_window_t root)
        : m_connection(connection), m_root(root)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XcbHotKeyRegistry() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        const auto grabs = m_grabs;
        for (auto it = grabs.cbegin(); it != grabs.cend(); ++it)
            ungrab(it.key());
        xcb_flush(m_connection);
    }

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }

    // Returns null when the key is not on the keyboard, is already taken in this registry, or is
    // refused by the X server; only full success leaves anything registered. The key code is
    // looked up once, here.
    std::shared_ptr<GlobalHotKey> registerHotKey(const QString &identifier, HotKeyCombination combination,
                                                 std::function<void()> action) override
    {
        const xcb_keycode_t keycode = keycodeFor(keysymForKey(combination.key));
        if (!keycode) {
            qCWarning(lcApp) << "hot key" << identifier << "has no key code on this keyboard; not registered";
            return nullptr;
        }
        const Grab grab{keycode, x11Modifiers(combination.modifiers)};
        // Compared by key code and X modifiers, not by Qt key, since that is all an incoming event
        // will show.
        if (m_grabs.contains(grab)) {
            qCWarning(lcApp) << "hot key" << identifier << "is already registered for another command";
            return nullptr;
        }
        bool refused = false;
        // X matches modifiers exactly, so Ctrl+K with Num Lock on is a different grab from Ctrl+K
        // alone. Each lock state is therefore grabbed separately; the checked call waits for the
        // server's answer.
        for (quint16 lock : LockMasks) {
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | lock, keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // One refusal undoes all four, so the key does not work in some lock states only.
            // Releasing a combination this client does not hold has no effect.
            for (quint16 lock : LockMasks)
                xcb_ungrab_key(m_connection, keycode, m_root, grab.modifiers | lock);
            xcb_flush(m_connection);
            qCWarning(lcApp) << "hot key" << identifier << "is held by another program; not registered";
            return nullptr;
        }
        auto hotKey = std::make_shared<GlobalHotKey>(identifier, combination, std::move(action));
        // One entry stands for the four grabs, stored without lock bits.
        m_grabs.insert(grab, hotKey);
        return hotKey;
    }

    // Null or a hot key not found here is ignored. The key is copied before erase() because the
    // iterator is invalid afterwards.
    void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey) override
    {
        if (!hotKey)
            return;
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
            if (it.value() == hotKey) {
                const Grab grab = it.key();
                m_grabs.erase(it);
                ungrab(grab);
                xcb_flush(m_connection);
                return;
            }
        }
    }

    // Returns true only for a registered hot key, which stops Qt from handling that press further;
    // everything else passes on untouched.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The high bit marks events sent by another client; it is masked so that only the event
        // type is compared.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        if (press->event != m_root)
            return false;
        // Reduces the state to the form used when registering. Ctrl with Num Lock is 0x04 | 0x10 =
        // 0x14; without the lock bits it is 0x04. The 0xff removes the mouse button bits above the
        // eight modifiers.
        const Grab grab{press->detail, quint16(press->state & ~IgnoredMask & 0xff)};
        const std::shared_ptr<GlobalHotKey> hotKey = m_grabs.value(grab);
        if (!hotKey)
            return false;
        // Not from inside the filter: the action may open windows.
        std::weak_ptr<GlobalHotKey> weak = hotKey;
        // The weak pointer lets a hot key that was dropped before the timer runs go without
        // firing.
        QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
            if (auto live = weak.lock())
                live->fire();
        });
        return true;
    }

private:
    struct Grab
    {
        xcb_keycode_t keycode;
        quint16 modifiers;
        bool operator==(const Grab &other) const
        {
            return keycode == other.keycode && modifiers == other.modifiers;
        }
    };
    // Must hash just the fields that operator== compares, or lookups in m_grabs would miss.
    friend size_t qHash(const Grab &grab, size_t seed)
    {
        return qHashMulti(seed, grab.keycode, grab.modifiers);
    }

    void ungrab(const Grab &grab)
    {
        for (quint16 lock : LockMasks)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | lock);
    }

    // Searches the server's keyboard table for the keysym and returns the lowest key code that has
    // it, or 0 when there is none. Valid X key codes start at 8, so 0 is free to mean failure.
    xcb_keycode_t keycodeFor(quint32 keysym) const
    {
        if (!keysym)
            return 0;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        // Both ends count: codes 8 to 255 make 248, which still fits the 8-bit argument.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, quint8(count)), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code) {
            for (int i = 0; i < perCode; ++i) {
                // The table is flat, with perCode keysyms to a key: with 7 of them, the third
                // key's entries start at index 14. Any column may match, so a symbol typed with
                // Shift finds its key as well.
                if (syms[code * perCode + i] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + code);
                    break;
                }
            }
        }
        std::free(reply);
        return found;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    // Shares ownership with the callers, so a hot key stays alive while registered even if the
    // caller lets go of it.
    QHash<Grab, std::shared_ptr<GlobalHotKey>> m_grabs;
};

} // namespace

// Never returns null: if the platform is not X11, or its connection or screen cannot be had,
// callers get a registry that carries a reason to show the user.
std::unique_ptr<GlobalHotKeyRegistry> GlobalHotKeyRegistry::forPlatform()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->connection()) {
            xcb_connection_t *connection = x11->connection();
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            if (screen)
                return std::make_unique<XcbHotKeyRegistry>(connection, screen->root);
        }
    }
    QString reason;
    if (platform.startsWith(QLatin1String("wayland")))
        reason = QCoreApplication::translate(
            "lk::GlobalHotKeyRegistry", "Global hot keys are not available: Wayland does not let programs "
                                        "take keys from other windows. Use your desktop's keyboard settings "
                                        "to start a quick note instead.");
    else
        reason = QCoreApplication::translate("lk::GlobalHotKeyRegistry",
                                             "Global hot keys are not available on this display (%1).")
                     .arg(platform);
    qCInfo(lcApp).noquote() << "global hot keys unavailable on platform" << platform;
    return std::make_unique<UnavailableHotKeyRegistry>(reason);
}

} // namespace lk
