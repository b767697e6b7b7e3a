#pragma once

// The setup pane of the slideshow screen: the options of the library's
// shared slideshow in two sets (basic and advanced, one shown at a time,
// switched by the Advanced button) and the Start button, which asks the
// delegate (the slideshow screen) to build and begin.
//
// Basic: where the notes come from, their order, a limit on their number,
// only due notes, multiple choice. Advanced: which facet prompts and which
// respond, facets merged on slides and revealed one by one, notes grouped
// by stack, animated transitions, grading moving on at once, and repeats of
// wrongly answered notes.
//
// Each control writes its setting to the slideshow at once, with undo
// registration off (study set-up is not the person's editing). The screen
// calls refreshFromSlideshow() whenever the shared slideshow may have been
// replaced (a reload, a merge), and the controls read it afresh.
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QPushButton;
class QSpinBox;

namespace lk {

class LKBackgroundView;
class LKSlideshow;
class LKSlideshowSetupViewController;

class LKSlideshowSetupViewControllerDelegate
{
public:
    virtual ~LKSlideshowSetupViewControllerDelegate() = default;
    virtual void slideshowSetupViewControllerSlideshowShouldBegin(LKSlideshowSetupViewController *setup) = 0;
};

class LKSlideshowSetupViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKSlideshowSetupViewController(QObject *parent = nullptr);
    ~LKSlideshowSetupViewController() override;

    // The shared slideshow of the library's main context; null without one.
    LKSlideshow *slideshow() const;

    LKSlideshowSetupViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKSlideshowSetupViewControllerDelegate *delegate) { m_delegate = delegate; }

    void toggleAdvancedSettings();
    void startSlideshow();
    // The controls show the current shared slideshow's settings.
    void refreshFromSlideshow();

    QWidget *basicOptionsView() const { return m_basic; }
    QWidget *advancedOptionsView() const { return m_advanced; }
    QPushButton *advancedButton() const { return m_advancedButton; }
    QPushButton *startButton() const { return m_startButton; }

protected:
    QWidget *loadView() override;

private:
    QWidget *makeBasicOptions();
    QWidget *makeAdvancedOptions();
    QHBoxLayout *makeButtons();
    void addCheckBox(QWidget *pane, QFormLayout *form, const QString &key, const QString &title);
    void addComboBox(QWidget *pane, QFormLayout *form, const QString &key, const QString &title,
                     const QList<QPair<QString, int>> &choices);
    void write(const QString &key, const QVariant &value);

    LKSlideshowSetupViewControllerDelegate *m_delegate = nullptr;
    LKBackgroundView *m_background = nullptr;
    QWidget *m_basic = nullptr;
    QWidget *m_advanced = nullptr;
    QPushButton *m_advancedButton = nullptr;
    QPushButton *m_startButton = nullptr;
    QHash<QString, QWidget *> m_controls;
    bool m_refreshing = false;
};

} // namespace lk
