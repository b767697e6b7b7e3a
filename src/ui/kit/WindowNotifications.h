#pragma once

// The names of the notifications that one window posts and another
// observes, spelled once here so that an observer below the poster (the
// editor watching the main window's mode) needs no include of the poster and
// no second spelling of its name. The posters' own constants take their
// values from here.
//
//     center.addObserver(QString(WindowNotifications::MainWindowDidSwitchMode), ...);
//
// Constant-initialised, so that the posters' static constants made from
// them are right whatever the order of static initialisation.

#include <QLatin1String>

namespace lk::WindowNotifications {

// The main window switched mode; user info "mode" (posted by
// LKMainWindowController).
inline constexpr QLatin1String MainWindowDidSwitchMode{"LKMainWindowDidSwitchModeNotification"};
// A screen grab began / ended (posted by the editor's LKScreenGrabView,
// observed by the application).
inline constexpr QLatin1String ScreenGrabDidBegin{"LKScreenGrabDidBeginNotification"};
inline constexpr QLatin1String ScreenGrabDidEnd{"LKScreenGrabDidEndNotification"};
// Notes were reordered in a stack (posted by the notes browser, observed by
// the source list).
inline constexpr QLatin1String NotesDidReorder{"LKNotesDidReorderNotification"};

} // namespace lk::WindowNotifications
