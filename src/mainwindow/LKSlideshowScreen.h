#pragma once

// What the main window asks of the slideshow screen, apart from being a view
// controller: the cases and notes to study, handed over before its view is
// shown, and the start of a standard slideshow. The screen's controller
// derives from LKViewController and from this interface; the main window
// finds the interface with dynamic_cast, so a screen without it still shows.
//
// LKSlideshowPlaceholder stands in until the slideshow screen exists: it
// keeps what it was given and says that it cannot run a slideshow.
//
// Threads: main thread only.

#include "mainwindow/LKPlaceholderViewController.h"

#include <QList>

namespace lk {

class LKCase;
class LKNote;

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
};

class LKSlideshowPlaceholder : public LKPlaceholderViewController, public LKSlideshowScreen
{
    Q_OBJECT

public:
    explicit LKSlideshowPlaceholder(QObject *parent = nullptr);

    void setSelectedCases(const QList<LKCase *> &cases) override { m_selectedCases = cases; }
    void setSelectedNotes(const QList<LKNote *> &notes) override { m_selectedNotes = notes; }
    // Nothing can start: the view says so, naming the kind asked for.
    void beginStandardSlideshow(int kind) override;

    QList<LKCase *> selectedCases() const { return m_selectedCases; }
    QList<LKNote *> selectedNotes() const { return m_selectedNotes; }
    // The kind last asked for, -1 before any.
    int requestedKind() const { return m_requestedKind; }

private:
    QList<LKCase *> m_selectedCases;
    QList<LKNote *> m_selectedNotes;
    int m_requestedKind = -1;
};

} // namespace lk
