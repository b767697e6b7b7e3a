/*
 * Serves preferences from two layers: values set by the program, kept in a property-list file, and
 * registered defaults that show through where no such value exists. Reads copy a value under
 * m_mutex and convert it afterwards. Changes compare the effective value before and after, then
 * arm a delayed save and announce real differences once the lock is released. m_dirty links
 * changes to synchronize(), which writes a snapshot. A file that could not be read or moved aside
 * sets m_writeBlocked, and nothing is written over it.
 */
#include "foundation/UserDefaults.h"

#include "foundation/Clock.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <utility>

namespace lk {

const QString UserDefaults::DidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");
const QString UserDefaults::ErrorDomain = QStringLiteral("LKUserDefaultsErrorDomain");

namespace {

// Bool is left out, so the converters below give it a case of its own. Lists, maps, dates and data
// fail here and come out as 0, false or an empty text.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The leading number of a text, as the platform reads "  42 apples" or
// "3.7": leading white space, a sign, digits; the rest is ignored.
QString leadingNumber(const QString &text, bool allowFraction)
{
    // From "3.7" the integer pattern takes "3" and the real one "3.7"; from "1e3" they take "1"
    // and "1e3". The real pattern also accepts "5." and ".5". Without a match the result is empty,
    // which callers read as 0.
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?[0-9]+)"));
    static const QRegularExpression real(
        QStringLiteral("^\\s*([+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch match = (allowFraction ? real : integer).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. The limits are handled first because
// converting a double outside the range of qint64 is undefined.
qint64 clampToInteger(double v)
{
    if (std::isnan(v))
        return 0;
    // A double cannot hold 2^63 - 1, so this literal is 2^63 itself. The comparison must include
    // equality, or 2^63 would reach the cast.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(v);
}

qint64 integerFromText(const QString &text)
{
    const QString digits = leadingNumber(text, false);
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    if (ok)
        return v;
    // The text is known to be a sign and digits, so the conversion can only have failed by
    // overflow. The sign picks the limit: twenty nines give the maximum, the same with a minus the
    // minimum.
    return digits.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                               : std::numeric_limits<qint64>::max();
}

double doubleFromText(const QString &text)
{
    const QString number = leadingNumber(text, true);
    // The C locale keeps the point as decimal separator whatever the user's language.
    return number.isEmpty() ? 0.0 : QLocale::c().toDouble(number);
}

} // namespace

bool UserDefaults::toBool(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Any other text counts by its leading integer: "1" and "42 apples" are true, while "no",
        // "0" and an empty text are false.
        return integerFromText(text) != 0;
    }
    default:
        return isNumber(value) && value.toDouble() != 0.0;
    }
}

qint64 UserDefaults::toInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return clampToInteger(value.toDouble());
    case QMetaType::QString:
        return integerFromText(value.toString());
    default:
        return isNumber(value) ? value.toLongLong() : 0;
    }
}

double UserDefaults::toDouble(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString:
        return doubleFromText(value.toString());
    default:
        return isNumber(value) ? value.toDouble() : 0.0;
    }
}

QString UserDefaults::toString(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    // QVariant's own text for a bool would be "true" or "false"; here it agrees with toInteger().
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return isNumber(value) ? value.toString() : QString();
    }
}

UserDefaults::UserDefaults(const QString &filePath, NotificationCenter *center, const Clock *clock,
                           QObject *parent)
    : QObject(parent), m_filePath(filePath), m_center(center), m_clock(clock)
{
    // Runs without m_mutex, as no other thread can know the object yet. A failure does not stop
    // construction; loadError() reports it.
    load();
}

UserDefaults::~UserDefaults()
{
    // The pending save's block captures this, so it is cancelled before the last write. That
    // write's error can only be logged, as no caller is left to take it.
    saveShortlyAfterChanges(nullptr, 0);
    Error error;
    if (!synchronize(&error))
        qCWarning(lcFoundation).noquote() << "User defaults not saved:" << error.toString();
}

void UserDefaults::load()
{
    // A missing file is no error: the domain starts empty and may be written.
    if (!QFileInfo::exists(m_filePath))
        return;
    Error error;
    const QVariant value = PropertyList::fromFile(m_filePath, &error);
    if (error.is(PropertyList::ErrorDomain, PropertyList::FileReadError)) {
        // Perhaps a permission problem: the file may be fine, so never
        // overwrite it with an empty domain.
        m_writeBlocked = true;
        m_loadError =
            Error::withDescription(ErrorDomain, UnreadableFileError,
                                   QStringLiteral("The preferences file \u201c%1\u201d could not be read; "
                                                  "changes to preferences will not be saved.")
                                       .arg(m_filePath))
                .withUnderlyingError(error);
        systemLog(m_loadError.localizedDescription());
        return;
    }
    if (!error && value.metaType().id() == QMetaType::QVariantMap) {
        m_persistent = value.toMap();
        return;
    }
    // A readable list of another type is handled like a corrupt file from here on.
    if (!error)
        error = Error::withDescription(PropertyList::ErrorDomain, PropertyList::ReadCorruptError,
                                       QStringLiteral("The property list is not a dictionary."));

    // Damaged: keep it for whoever wants to look at it, and start afresh.
    const QString base =
        m_filePath + QStringLiteral(".damaged-") +
        (m_clock ? m_clock->now() : SystemClock().now()).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    QString aside = base;
    // QFile::rename does not replace an existing file, so a second damaged file within the same
    // second gets "~2", the next "~3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("~%1").arg(n);
    const bool moved = QFile::rename(m_filePath, aside);
    // Once the file is moved its path is free for a new one. If it is still there, writing stays
    // blocked so that its contents survive.
    m_writeBlocked = !moved;
    const QString description =
        moved ? QStringLiteral(
                    "The preferences file \u201c%1\u201d was damaged and has been moved to \u201c%2\u201d.")
                    .arg(m_filePath, aside)
              : QStringLiteral("The preferences file \u201c%1\u201d is damaged and could not be moved aside; "
                               "changes to preferences will not be saved.")
                    .arg(m_filePath);
    m_loadError =
        Error::withDescription(ErrorDomain, DamagedFileError, description).withUnderlyingError(error);
    if (moved)
        m_loadError = m_loadError.withUserInfoValue(QStringLiteral("NSFilePath"), aside);
    systemLog(description);
}

Error UserDefaults::loadError() const
{
    QMutexLocker lock(&m_mutex);
    return m_loadError;
}

// The caller holds m_mutex. A persistent value hides the registered one; with neither, the result
// is an invalid QVariant.
QVariant UserDefaults::effectiveValue(const QString &key) const
{
    const auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return it.value();
    return m_registered.value(key);
}

// Call it without m_mutex held, so that receivers may read or change preferences. The signal is
// emitted once per key, the notification once for the whole batch.
void UserDefaults::announce(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    for (const QString &key : keys)
        emit valueChanged(key);
    if (m_center)
        m_center->post(DidChangeNotification, this);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            const QVariant before = effectiveValue(it.key());
            m_registered.insert(it.key(), it.value());
            // A default hidden by a persistent value changes nothing visible: with 12 set,
            // registering 10 is not announced. Registered values never set m_dirty, as they are
            // not saved.
            if (effectiveValue(it.key()) != before)
                changed.append(it.key());
        }
    }
    announce(changed);
}

// On failure nothing is registered. error may be null; on success it is cleared.
bool UserDefaults::registerDefaultsFromResource(const QString &path, Error *error)
{
    Error readError;
    const QVariant value = PropertyList::fromResource(path, &readError);
    if (readError) {
        if (error)
            *error = readError;
        return false;
    }
    if (value.metaType().id() != QMetaType::QVariantMap) {
        if (error)
            *error = Error::withDescription(
                ErrorDomain, NotRegisteredError,
                QStringLiteral("The defaults property list \u201c%1\u201d is not a dictionary.").arg(path));
        return false;
    }
    registerDefaults(value.toMap());
    if (error)
        *error = Error();
    return true;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return effectiveValue(key);
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return toBool(objectForKey(key));
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    return toInteger(objectForKey(key));
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return toDouble(objectForKey(key));
}

QString UserDefaults::stringForKey(const QString &key) const
{
    return toString(objectForKey(key));
}

// Dates, data, arrays and dictionaries are not converted: a value of another type gives an invalid
// or empty result, even a text that looks like a date.
QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        // An invalid QVariant means removal, which uncovers the registered default.
        removeObjectForKey(key);
        return;
    }
    // Stored as it will read back from the file, so that reads before and
    // after a restart agree (an int becomes a qint64, a hash a map).
    Error error;
    const QVariant stored = PropertyList::fromData(PropertyList::toBinary(value, &error));
    if (error)
        throw InvalidArgumentException(
            QStringLiteral("Attempt to set a value that is not a property-list value "
                           "for key %1: %2")
                .arg(key, error.localizedDescription()));
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant before = effectiveValue(key);
        const auto it = m_persistent.constFind(key);
        // Storing and announcing are decided apart. Setting 10 where the registered default is 10
        // still stores it, so a later change of the default no longer shows, but the effective
        // value is the same and nothing is announced.
        if (it == m_persistent.cend() || it.value() != stored) {
            m_persistent.insert(key, stored);
            m_dirty = true;
        }
        changed = effectiveValue(key) != before;
    }
    // Armed before the announcement, so an observer that throws cannot keep the change from being
    // saved.
    scheduleSave();
    if (changed)
        announce({key});
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const QVariant before = effectiveValue(key);
        if (m_persistent.remove(key) > 0)
            m_dirty = true;
        // With 12 set and 10 registered, the value goes from 12 to 10 and is announced. If both
        // are equal, only the file changes.
        changed = effectiveValue(key) != before;
    }
    scheduleSave();
    if (changed)
        announce({key});
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    QVariantMap all = m_registered;
    // Inserted second, so that persistent values replace registered ones under the same key.
    all.insert(m_persistent);
    return all;
}

QVariantMap UserDefaults::persistentDomain() const
{
    QMutexLocker lock(&m_mutex);
    return m_persistent;
}

// A null scheduler turns delayed saving off. This arms no timer itself; the next setObject() or
// removeObjectForKey() does so if there are unsaved changes.
void UserDefaults::saveShortlyAfterChanges(Scheduler *scheduler, double delaySeconds)
{
    Scheduler *previous = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        previous = std::exchange(m_saveScheduler, scheduler);
        m_saveDelay = delaySeconds;
    }
    // The old scheduler may still hold a save for this object. The target and key must match those
    // scheduleSave() uses.
    if (previous)
        previous->cancelPreviousRequests(this, QStringLiteral("synchronize"));
}

void UserDefaults::scheduleSave()
{
    Scheduler *scheduler = nullptr;
    double delay = 0;
    {
        QMutexLocker lock(&m_mutex);
        // With writing blocked, a timer could only repeat the load error.
        if (!m_dirty || !m_saveScheduler || m_writeBlocked)
            return;
        scheduler = m_saveScheduler;
        delay = m_saveDelay;
    }
    // Only the last change's timer stays: a burst of changes is one write.
    scheduler->cancelPreviousRequests(this, QStringLiteral("synchronize"));
    // With a delay of 2 s, changes at 0, 1 and 1.5 s give one write at 3.5 s. Common mode lets it
    // happen while a modal dialog is open.
    scheduler->schedule(
        delay,
        [this] {
            Error error;
            if (!synchronize(&error))
                qCWarning(lcFoundation).noquote() << "User defaults not saved:" << error.toString();
        },
        FireMode::Common, this, QStringLiteral("synchronize"));
}

bool UserDefaults::synchronize(Error *error)
{
    // Held through the whole write, so that an older snapshot cannot land on top of a newer one.
    // m_mutex is always taken after it, never before; the reverse order could deadlock.
    QMutexLocker writeLock(&m_writeMutex);
    QVariantMap snapshot;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty) {
            if (error)
                *error = Error();
            return true;
        }
        if (m_writeBlocked) {
            if (error)
                *error = m_loadError;
            return false;
        }
        snapshot = m_persistent;
        // Cleared together with taking the snapshot, not after the write: a change made during the
        // write sets it again and is saved by the next call.
        m_dirty = false;
    }
    Error writeError;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    bool written = QDir().mkpath(folder);
    if (!written)
        writeError = Error::withDescription(
            PropertyList::ErrorDomain, PropertyList::FileWriteError,
            QStringLiteral("The folder \u201c%1\u201d could not be made.").arg(folder));
    else
        written = PropertyList::writeFile(snapshot, m_filePath, PropertyList::Format::Binary, &writeError);
    if (!written) {
        QMutexLocker lock(&m_mutex);
        // The snapshot did not reach the file, so the next synchronize() must try again. No timer
        // is armed here.
        m_dirty = true;
    }
    if (error)
        *error = writeError;
    return written;
}

} // namespace lk
