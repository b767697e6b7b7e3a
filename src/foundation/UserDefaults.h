#pragma once

#include "foundation/Error.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

namespace lk {

class Clock;
class NotificationCenter;
class Scheduler;

// The program's preferences: a persistent domain, kept as a binary property
// list (by default Paths::userDefaultsFile()), over a registered-defaults
// domain that is never saved (the bundle's "Defaults" property list).
// Reading a key answers the persistent value when there is one, else the
// registered one.
//
// Values are property-list values (see PropertyList); they are stored the
// way they read back, so setting an int reads back a qint64.
//
// Thread-safe: any thread may read, write and synchronize. valueChanged is
// emitted on the thread that made the change, once per key whose effective
// value changed, after the change is visible.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    static const QString DidChangeNotification; // "NSUserDefaultsDidChangeNotification"
    static const QString ErrorDomain;           // "LKUserDefaultsErrorDomain"
    enum ErrorCode
    {
        DamagedFileError = 1,    // the file was not a property list; it was moved aside
        UnreadableFileError = 2, // the file could not be read; it is left alone and never overwritten
        NotRegisteredError = 3,  // a defaults property list is not a dictionary
    };

    // Loads filePath if it exists. A damaged file is renamed aside (to
    // "<file>.damaged-<UTC time>", the time read from clock, the system's
    // when null) and reported through loadError() and the system log, and
    // the domain starts empty. center, when given, also receives
    // DidChangeNotification (sender: this) after every change that changed
    // at least one value; it and the clock must outlive this object.
    explicit UserDefaults(const QString &filePath, NotificationCenter *center = nullptr,
                          const Clock *clock = nullptr, QObject *parent = nullptr);
    // Writes pending changes.
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }
    // What went wrong when the file was loaded; null when all was well.
    Error loadError() const;

    // Adds to (and replaces keys of) the registered domain.
    void registerDefaults(const QVariantMap &defaults);
    // Registers a property list (a resource ":/..." or a file) holding a
    // dictionary.
    bool registerDefaultsFromResource(const QString &path, Error *error = nullptr);

    QVariant objectForKey(const QString &key) const;
    // Typed reads with the usual conversions: a number or a string "YES",
    // "true" or "1" reads as true; a numeric string reads as its number; a
    // number reads as its text. A missing or unconvertible value reads as
    // false, 0, an empty string, an invalid date or an empty container.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    // Sets the persistent value; a null QVariant removes it. A value that is
    // not a property-list value throws InvalidArgumentException.
    void setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key) { setObject(QVariant(value), key); }
    void setInteger(qint64 value, const QString &key) { setObject(QVariant(value), key); }
    void setDouble(double value, const QString &key) { setObject(QVariant(value), key); }
    void removeObjectForKey(const QString &key);

    // Registered values overlaid with persistent ones.
    QVariantMap dictionaryRepresentation() const;
    QVariantMap persistentDomain() const;

    // Writes pending changes atomically. False with an error when the file
    // cannot be written (the changes stay pending) or must not be (it could
    // not be read at load time).
    bool synchronize(Error *error = nullptr);

    // From now on, writes the file delaySeconds after the last change, on
    // the scheduler's thread, so that a run that ends without a word (a
    // crash, a kill) loses at most the last few seconds of changes; changes
    // in quick succession are written once. Fires in modal loops too. A
    // null scheduler stops it. The scheduler must outlive this object or
    // be taken back first.
    void saveShortlyAfterChanges(Scheduler *scheduler, double delaySeconds);

    // The conversions behind the typed reads, for other stores of loose values.
    static bool toBool(const QVariant &value);
    static qint64 toInteger(const QVariant &value);
    static double toDouble(const QVariant &value);
    static QString toString(const QVariant &value);

signals:
    void valueChanged(const QString &key);

private:
    void load();
    QVariant effectiveValue(const QString &key) const; // caller holds m_mutex
    void announce(const QStringList &keys);
    void scheduleSave();

    const QString m_filePath;
    NotificationCenter *const m_center;
    const Clock *const m_clock;

    mutable QMutex m_mutex;
    QVariantMap m_registered;
    QVariantMap m_persistent;
    bool m_dirty = false;
    bool m_writeBlocked = false;
    Error m_loadError;
    Scheduler *m_saveScheduler = nullptr; // guarded by m_mutex
    double m_saveDelay = 0;

    QMutex m_writeMutex; // keeps concurrent synchronize() calls in order
};

} // namespace lk
