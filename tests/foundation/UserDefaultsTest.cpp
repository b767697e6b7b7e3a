/*
 * Checks a settings store that layers saved values over registered defaults and keeps the saved
 * ones in a property list file. Each test works on a path inside its own temporary folder, and
 * usually writes through one UserDefaults and reads through a fresh one, so that what is compared
 * comes from the disk and not from memory. The cases cover lookup and type conversion, delayed
 * saving driven by a virtual clock, change signals, damaged or unreadable files and use from
 * several threads. A damaged file is moved aside and replaced by a later save, while an unreadable
 * one blocks saving.
 */
#include "foundation/UserDefaults.h"
#include "foundation/Logging.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "support/HostilePropertyLists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using lk::Error;
using lk::PropertyList;
using lk::UserDefaults;

namespace {

// The temporary folder is created for each test and removed with the fixture, so no file passes
// from one test to the next.
class UserDefaultsTest : public ::testing::Test
{
protected:
    // The folders above the file do not exist at first, so saving has to create them.
    QString file() const { return m_dir.filePath("config/Larkspan/Preferences.plist"); }
    QStringList filesInFolder() const
    {
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        return QDir(m_dir.filePath("config/Larkspan")).entryList(QDir::Files | QDir::Hidden);
    }
    void writeRaw(const QByteArray &bytes) const
    {
        // QFile does not create missing folders, so the path is made first. The file is closed
        // when the method returns, which puts the bytes on disk before a test opens its defaults.
        QDir().mkpath(QFileInfo(file()).path());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserDefaultsTest, PersistentValueWinsOverRegistered)
{
    UserDefaults defaults(file());
    defaults.registerDefaults({{"Size", 12}, {"Name", "registered"}});
    EXPECT_EQ(defaults.integerForKey("Size"), 12);
    defaults.setInteger(20, "Size");
    EXPECT_EQ(defaults.integerForKey("Size"), 20);
    defaults.registerDefaults({{"Size", 14}}); // registering later does not hide the user's value
    EXPECT_EQ(defaults.integerForKey("Size"), 20);
    defaults.removeObjectForKey("Size");
    // The fallback is 14 and not 12, because the later registration replaced "Size". "Name" was
    // not part of it and is still there, so registering merges into the earlier defaults.
    EXPECT_EQ(defaults.integerForKey("Size"), 14);
    EXPECT_EQ(defaults.dictionaryRepresentation(), (QVariantMap{{"Size", 14}, {"Name", "registered"}}));
    EXPECT_FALSE(defaults.objectForKey("Missing").isValid());
}

TEST_F(UserDefaultsTest, TypedReadsConvert)
{
    UserDefaults defaults(file());
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // The milliseconds are not zero, so a date cut to whole seconds would fail the comparison.
    defaults.registerDefaults({
        {"yes", "YES"},
        {"true", "true"},
        {"no", "NO"},
        {"one", "1"},
        {"zero", "0"},
        {"text", "apples"},
        {"num", "  42 apples"},
        {"real", "3.75"},
        {"neg", "-7.9"},
        {"exp", "1e3"},
        {"int", 5},
        {"double", 2.5},
        {"boolT", true},
        {"boolF", false},
        {"date", when},
        {"data", QByteArray("xy")},
        {"list", QVariantList{1}},
        {"map", QVariantMap{{"a", 1}}},
        {"big", "99999999999999999999"},
        {"huge", 1e300},
    });
    // One row gives a key and what its boolean, integer, double and string reads must return.
    struct Case
    {
        const char *key;
        bool b;
        qint64 i;
        double d;
        const char *s;
    };
    // Numbers are read from the start of a string: "  42 apples" gives 42, and "1e3" gives the
    // integer 1 but the double 1000. Fractions are cut towards zero, so -7.9 becomes -7. "YES" and
    // "true" are true although their integer value is 0. "big" and "huge" exceed the 64-bit range
    // and stop at its maximum. Dates, data, lists and missing keys give false, zero and an empty
    // string.
    const std::vector<Case> cases = {
        {"yes", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"no", false, 0, 0.0, "NO"},
        {"one", true, 1, 1.0, "1"},
        {"zero", false, 0, 0.0, "0"},
        {"text", false, 0, 0.0, "apples"},
        {"num", true, 42, 42.0, "  42 apples"},
        {"real", true, 3, 3.75, "3.75"},
        {"neg", true, -7, -7.9, "-7.9"},
        {"exp", true, 1, 1000.0, "1e3"},
        {"int", true, 5, 5.0, "5"},
        {"double", true, 2, 2.5, "2.5"},
        {"boolT", true, 1, 1.0, "1"},
        {"boolF", false, 0, 0.0, "0"},
        {"date", false, 0, 0.0, ""},
        {"data", false, 0, 0.0, ""},
        {"list", false, 0, 0.0, ""},
        {"missing", false, 0, 0.0, ""},
        {"big", true, std::numeric_limits<qint64>::max(), 1e20, "99999999999999999999"},
        {"huge", true, std::numeric_limits<qint64>::max(), 1e300, "1e+300"},
    };
    // The key is printed with each failure, since all the rows share these four lines.
    for (const Case &c : cases) {
        EXPECT_EQ(defaults.boolForKey(c.key), c.b) << c.key;
        EXPECT_EQ(defaults.integerForKey(c.key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.d) << c.key;
        EXPECT_EQ(defaults.stringForKey(c.key), QString::fromUtf8(c.s)) << c.key;
    }
    EXPECT_EQ(defaults.dateForKey("date"), when);
    // The specialised getters do not convert: a value of another type reads as an invalid date or
    // an empty result.
    EXPECT_FALSE(defaults.dateForKey("text").isValid());
    EXPECT_EQ(defaults.dataForKey("data"), QByteArray("xy"));
    EXPECT_TRUE(defaults.dataForKey("text").isEmpty());
    EXPECT_EQ(defaults.arrayForKey("list"), QVariantList{1});
    EXPECT_TRUE(defaults.arrayForKey("map").isEmpty());
    EXPECT_EQ(defaults.dictionaryForKey("map"), (QVariantMap{{"a", 1}}));
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
    // Converting NaN to an integer is undefined in C++, so it needs a case of its own.
    EXPECT_EQ(UserDefaults::toInteger(std::nan("")), 0);
}

TEST_F(UserDefaultsTest, ValuesSurviveAnotherInstance)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        UserDefaults defaults(file());
        defaults.setObject(QVariantMap{{"nested", QVariantList{1, "two"}}}, "Layout");
        defaults.setObject(when, "LastSync");
        // The largest 64-bit integer has no exact double, so it would come back changed if it were
        // stored as a floating-point number.
        defaults.setInteger(std::numeric_limits<qint64>::max(), "Big");
        defaults.setDouble(0.1, "Tenth");
        defaults.setBool(true, "Flag");
        Error error;
        ASSERT_TRUE(defaults.synchronize(&error)) << error.toString().toStdString();
        // Set after the explicit save, so only the destructor at the end of this scope can write
        // it.
        defaults.setObject("unsaved until destruction", "Late");
    }
    UserDefaults again(file());
    EXPECT_FALSE(again.loadError());
    // The 1 went in as an int and comes back as a 64-bit integer. The string beside it is
    // unchanged.
    EXPECT_EQ(again.dictionaryForKey("Layout"), (QVariantMap{{"nested", QVariantList{qint64(1), "two"}}}));
    EXPECT_EQ(again.dateForKey("LastSync"), when);
    EXPECT_EQ(again.integerForKey("Big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(again.objectForKey("Tenth"), QVariant(0.1));
    EXPECT_EQ(again.objectForKey("Flag"), QVariant(true));
    EXPECT_EQ(again.stringForKey("Late"), "unsaved until destruction");
    // Just the settings file remains, so saving left no temporary file behind.
    EXPECT_EQ(filesInFolder(), QStringList{"Preferences.plist"});
}

TEST_F(UserDefaultsTest, ChangesReachTheFileShortlyAfterTheLastOne)
{
    // What another process would read at each moment, as after a crash.
    auto onDisk = [this](const QString &key) { return UserDefaults(file()).objectForKey(key); };
    // Clock and scheduler are declared before the defaults and so outlive them, which matters
    // because the defaults hold on to the scheduler for later saves.
    lk::VirtualClock clock;
    lk::Scheduler scheduler(clock);
    UserDefaults defaults(file());
    defaults.saveShortlyAfterChanges(&scheduler, 2.0);

    defaults.setBool(false, "ShowAtLaunch");
    clock.advance(1.5);
    EXPECT_FALSE(QFileInfo::exists(file()));
    // A burst is written once, 2 s after its last change.
    defaults.setBool(true, "RecentCollapsed");
    // The first change at 0 would have been saved at 2, but the second one at 1.5 moved that to
    // 3.5. Time is now 3, so there is still no file, and the next step to 3.6 passes the deadline.
    clock.advance(1.5);
    EXPECT_FALSE(QFileInfo::exists(file()));
    clock.advance(0.6);
    EXPECT_EQ(onDisk("ShowAtLaunch"), QVariant(false));
    EXPECT_EQ(onDisk("RecentCollapsed"), QVariant(true));

    // Removing counts as a change; setting the same value again does not
    // write at all.
    defaults.removeObjectForKey("ShowAtLaunch");
    clock.advance(2.1);
    EXPECT_FALSE(onDisk("ShowAtLaunch").isValid());
    const QDateTime written = QFileInfo(file()).lastModified();
    // With the file gone, any write would bring it back. That shows more reliably than a time
    // stamp whether the unchanged value caused a save.
    QFile::remove(file());
    defaults.setBool(true, "RecentCollapsed");
    clock.advance(5);
    EXPECT_FALSE(QFileInfo::exists(file())) << written.toString().toStdString();

    // Taken back: later changes wait for synchronize() again.
    defaults.setBool(true, "Other");
    // The change just above has already asked for a save. Passing a null scheduler must drop that
    // request too, which is why nothing is pending at the end.
    defaults.saveShortlyAfterChanges(nullptr, 0);
    clock.advance(5);
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(UserDefaultsTest, StoredValuesReadBackAsTheyWillAfterARestart)
{
    UserDefaults defaults(file());
    defaults.setObject(int(3), "Int");
    defaults.setObject(QVariantHash{{"k", short(1)}}, "Hash");
    // Values are converted when they are set, not when they are loaded: an int becomes a 64-bit
    // integer and a hash becomes a map, inside containers as well. A caller thus sees the same
    // type before and after a restart.
    EXPECT_EQ(defaults.objectForKey("Int").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(defaults.objectForKey("Hash"), QVariant(QVariantMap{{"k", qint64(1)}}));
    // A list holding a null value is refused as a whole, and the key stays unset. A null passed
    // directly, as below, is a removal instead.
    EXPECT_THROW(defaults.setObject(QVariantList{QVariant()}, "Bad"), lk::InvalidArgumentException);
    EXPECT_FALSE(defaults.objectForKey("Bad").isValid());
    defaults.setObject(QVariant(), "Int"); // a null value removes
    EXPECT_FALSE(defaults.objectForKey("Int").isValid());
}

TEST_F(UserDefaultsTest, ChangeSignalNamesEachChangedKeyOnce)
{
    UserDefaults defaults(file());
    defaults.registerDefaults({{"A", 1}});
    QStringList keys;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&keys](const QString &key) { keys << key; });
    defaults.setInteger(2, "A");
    defaults.setInteger(2, "A"); // same value: no change
    defaults.setInteger(1, "B");
    defaults.registerDefaults({{"A", 5}}); // hidden by the persistent value
    defaults.removeObjectForKey("A");      // back to the registered 5
    defaults.removeObjectForKey("Missing");
    defaults.registerDefaults({{"C", true}});
    // A signal is sent when the value a reader would see changes. "A" goes from 1 to 2 and later
    // to 5, which makes two signals. Its repeated set, the hidden registration and the removal of
    // a missing key change nothing visible.
    EXPECT_EQ(keys, (QStringList{"A", "B", "A", "C"}));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideAndReported)
{
    writeRaw("<plist><dict><key>Size</key><integer>12</integer>"); // cut short
    // Set up before the defaults so that a message logged while the file is loaded is captured.
    lk::SystemLogCapture log;
    UserDefaults defaults(file());
    const Error error = defaults.loadError();
    EXPECT_TRUE(error.is(UserDefaults::ErrorDomain, UserDefaults::DamagedFileError));
    ASSERT_NE(error.underlyingError(), nullptr);
    const QString aside = error.userInfoValue("NSFilePath").toString();
    EXPECT_TRUE(aside.startsWith(file() + ".damaged-")) << aside.toStdString();
    // The copy must hold the original bytes, cut short as they were, so that the user's settings
    // can still be recovered by hand.
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("<plist><dict><key>Size</key><integer>12</integer>"));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().value(0).contains(aside));

    // Moving the damaged file away frees its path, so saving works again. The folder then holds
    // two files, the copy and the new one.
    defaults.setInteger(3, "Size");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file()).integerForKey("Size"), 3);
    EXPECT_EQ(filesInFolder().size(), 2);
}

// The name of the damaged copy carries the time of the clock the defaults
// were given (the environment's), not the machine's.
TEST_F(UserDefaultsTest, TheDamagedCopyIsNamedAfterTheGivenClocksTime)
{
    writeRaw("<plist><dict>");
    lk::SystemLogCapture log;
    // The suffix is built from this time: 2001-02-03 at 04:05:06 becomes 20010203T040506.
    lk::VirtualClock clock(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC));
    UserDefaults defaults(file(), nullptr, &clock);
    EXPECT_EQ(defaults.loadError().userInfoValue("NSFilePath").toString(),
              file() + ".damaged-20010203T040506");
}

TEST_F(UserDefaultsTest, HostileBinaryFileIsMovedAsideNotParsed)
{
    // Deep enough to overflow a recursive reader's stack.
    const QByteArray hostile = lk::test::nestedArraysPlist(100000);
    writeRaw(hostile);
    UserDefaults defaults(file());
    const Error error = defaults.loadError();
    EXPECT_TRUE(error.is(UserDefaults::ErrorDomain, UserDefaults::DamagedFileError));
    ASSERT_NE(error.underlyingError(), nullptr);
    // The cause must be the depth limit. Some other parse error would also count as damage, but
    // would not show that the limit was applied.
    EXPECT_TRUE(error.underlyingError()->localizedDescription().contains("nested too deeply"));
    QFile kept(error.userInfoValue("NSFilePath").toString());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), hostile);
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
}

TEST_F(UserDefaultsTest, NonDictionaryFileIsTreatedAsDamaged)
{
    // This is a well-formed property list, but its root is an array, and settings need a
    // dictionary to look keys up in.
    writeRaw(PropertyList::toXml(QVariantList{1, 2}));
    UserDefaults defaults(file());
    EXPECT_TRUE(defaults.loadError().is(UserDefaults::ErrorDomain, UserDefaults::DamagedFileError));
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverOverwritten)
{
    // A folder where the file should be cannot be read as a file; nothing
    // may replace it.
    ASSERT_TRUE(QDir().mkpath(file()));
    UserDefaults defaults(file());
    EXPECT_TRUE(defaults.loadError().is(UserDefaults::ErrorDomain, UserDefaults::UnreadableFileError));
    defaults.setBool(true, "Flag");
    // The store stays usable in memory, so the new value can be read although it cannot be saved.
    EXPECT_TRUE(defaults.boolForKey("Flag"));
    Error error;
    // Saving fails with the same error that loading gave, and the folder is still in place
    // afterwards. This is stricter than for a damaged file, whose content was read and could be
    // set aside.
    EXPECT_FALSE(defaults.synchronize(&error));
    EXPECT_TRUE(error.is(UserDefaults::ErrorDomain, UserDefaults::UnreadableFileError));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(UserDefaultsTest, RegistersDefaultsFromAPropertyListFile)
{
    // Kept apart from the settings file, since this one stands for defaults supplied with an
    // application.
    const QString path = m_dir.filePath("Defaults.plist");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap{{"Speed", 1.5}, {"Show", true}}, path));
    UserDefaults defaults(file());
    Error error;
    ASSERT_TRUE(defaults.registerDefaultsFromResource(path, &error)) << error.toString().toStdString();
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("Speed"), 1.5);
    EXPECT_TRUE(defaults.boolForKey("Show"));
    EXPECT_TRUE(defaults.persistentDomain().isEmpty()) << "registered values are never saved";

    // Replaces the file with a readable list whose root is an array. It has no keys to register,
    // so the call must fail although reading works.
    ASSERT_TRUE(PropertyList::writeFile(QVariantList{1}, path));
    EXPECT_FALSE(defaults.registerDefaultsFromResource(path, &error));
    EXPECT_TRUE(error.is(UserDefaults::ErrorDomain, UserDefaults::NotRegisteredError));
    EXPECT_FALSE(defaults.registerDefaultsFromResource(m_dir.filePath("none.plist"), &error));
    EXPECT_TRUE(error);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    UserDefaults defaults(file());
    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Thread and index form the key, so no two writes share one and each must survive.
                // The saves at 0, 50, 100 and 150 run while other threads are still changing
                // values.
                defaults.setInteger(i, QStringLiteral("t%1-%2").arg(t).arg(i));
                if (i % 50 == 0)
                    defaults.synchronize();
                (void)defaults.integerForKey(QStringLiteral("t%1-%2").arg((t + 1) % Threads).arg(i));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Each thread saved last at index 150, so values set after that may not be on disk yet. This
    // save writes them before a new instance counts the 4 times 200 keys.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file()).persistentDomain().size(), Threads * PerThread);
}
