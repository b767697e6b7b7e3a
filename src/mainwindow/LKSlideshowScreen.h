#pragma once

// What the main window and the slideshow screen ask of each other.
//
// LKSlideshowScreen is what the main window asks of the screen, apart from
// being a view controller: the cases and notes to study, handed over before
// its view is shown, and the start of a standard slideshow. The screen's
// controller derives from LKViewController and from this interface; the
// main window finds the interface with dynamic_cast and hands the screen
// itself as its host.
//
// LKSlideshowScreenHost is what the screen asks of the window it is shown
// in, so that the screen never casts to the window's class.
//
// Threads: main thread only.

#include <QList>

namespace lk {

class LKCase;
class LKNote;

class LKSlideshowScreenHost
{
public:
    virtual ~LKSlideshowScreenHost();
    // Leaves the slideshow for the notes browser with the note open in the
    // editor (the note is shown in its stack first).
    virtual void editNoteFromSlideshow(LKNote *note) = 0;
};

class LKSlideshowScreen
{
public:
    virtual ~LKSlideshowScreen();
    // Copies of the lists are kept; the cases and notes belong to the
    // library's main context.
    virtual void setSelectedCases(const QList<LKCase *> &cases) = 0;
    virtual void setSelectedNotes(const QList<LKNote *> &notes) = 0;
    // Kind 0 shows the set-up of a custom slideshow; other kinds start at once.
    virtual void beginStandardSlideshow(int kind) = 0;
    // The window the screen is shown in (not owned; it outlives the screen
    // or sets null first). Null, the screen stays where it is.
    virtual void setSlideshowHost(LKSlideshowScreenHost *host) = 0;
};

} // namespace lk
