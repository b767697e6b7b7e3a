/*
 * Tests that each virtual environment owns its folders, its user defaults and its notification
 * center. Values set in one must not appear in another, yet must come back when a later
 * environment is opened on the same home folder.
 */
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using lk::Environment;
using lk::UserDefaults;

TEST(EnvironmentData, TwoEnvironmentsHaveSeparateFoldersAndDefaults)
{
    auto one = Environment::makeVirtual();
    auto two = Environment::makeVirtual();
    EXPECT_NE(one->paths().homeDirectory(), two->paths().homeDirectory());
    EXPECT_NE(one->paths().temporaryDirectory(), two->paths().temporaryDirectory());
    // The trailing slash keeps a sibling folder whose name merely begins with the home folder's
    // name from matching.
    EXPECT_FALSE(one->paths().homeDirectory().startsWith(QDir::homePath() + "/"));

    one->userDefaults().setObject("machine one", "Name");
    EXPECT_EQ(one->userDefaults().stringForKey("Name"), "machine one");
    EXPECT_FALSE(two->userDefaults().objectForKey("Name").isValid());
}

TEST(EnvironmentData, DefaultsPersistInTheEnvironmentsHome)
{
    // Declared outside the inner block so that the folder outlives the first environment and the
    // second can read what was saved.
    QTemporaryDir home;
    {
        auto environment = Environment::makeVirtual(home.path());
        environment->userDefaults().setInteger(7, "Count");
    } // saved as the environment goes
    auto again = Environment::makeVirtual(home.path());
    EXPECT_EQ(again->userDefaults().integerForKey("Count"), 7);
    EXPECT_TRUE(again->paths().userDefaultsFile().startsWith(QDir(home.path()).absolutePath()));
}

TEST(EnvironmentData, DefaultsChangesArePostedOnTheEnvironmentsCentre)
{
    auto environment = Environment::makeVirtual();
    auto other = Environment::makeVirtual();
    UserDefaults *defaults = &environment->userDefaults();
    int posted = 0;
    int postedElsewhere = 0;
    environment->notificationCenter().addObserver(UserDefaults::DidChangeNotification, defaults,
                                                  [&](const lk::Notification &) { ++posted; });
    // A null sender matches any sender, so a count of zero means that nothing at all arrived on
    // this center.
    other->notificationCenter().addObserver(UserDefaults::DidChangeNotification, nullptr,
                                            [&](const lk::Notification &) { ++postedElsewhere; });
    defaults->setBool(true, "A");
    defaults->setBool(true, "A"); // no change, no notification
    defaults->registerDefaults({{"B", 1}, {"C", 2}});
    // One for the first setBool() and one for registerDefaults(), which posts once although it
    // brings two keys.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(postedElsewhere, 0);
}
