#pragma once

// A fixture shared by a benchmark and its baseline (a loaded library, a
// browser on screen), made on first use and released by the last benchmark
// of its file, or else by main before the application goes
// (releaseKeptFixtures). A function-local static would outlive
// QApplication, whose widgets and timers then crash the process at exit,
// and a library kept loaded to the end weighs on every later benchmark of
// the run (its objects and threads stay), so the figures of a benchmark
// would depend on which ran before it.
//
//     LoadedAllNotes &loaded() { return keptFixture<LoadedAllNotes>().get(); }
//     ... at the end of the file's last benchmark:
//     keptFixture<LoadedAllNotes>().release();

#include <functional>
#include <memory>
#include <vector>

namespace lk::bench {

inline std::vector<std::function<void()>> &keptFixtureReleases()
{
    static std::vector<std::function<void()>> releases;
    return releases;
}

// Releases every fixture still made, in the reverse order of making.
inline void releaseKeptFixtures()
{
    std::vector<std::function<void()>> &releases = keptFixtureReleases();
    for (auto it = releases.rbegin(); it != releases.rend(); ++it)
        (*it)();
}

template <typename T> class KeptFixture
{
public:
    T &get()
    {
        if (!m_made) {
            if (!m_registered) {
                keptFixtureReleases().push_back([this] { release(); });
                m_registered = true;
            }
            m_made = std::make_unique<T>();
        }
        return *m_made;
    }
    void release() { m_made.reset(); }

private:
    std::unique_ptr<T> m_made;
    bool m_registered = false;
};

template <typename T> KeptFixture<T> &keptFixture()
{
    static KeptFixture<T> fixture;
    return fixture;
}

} // namespace lk::bench
