#pragma once

// A form page for a navigation stack: a titled box centred in the page;
// its Cancel and Save commands both leave the page. Subclasses do the
// saving before calling the base.
//
//     auto *form = new LKFormViewController;
//     form->boxTitle()->setText(tr("Schedule"));
//     navigation->pushViewController(form);   // "save:" or "cancel:" pops it

#include "ui/kit/LKViewController.h"

class QLabel;

namespace lk {

class LKCenteredBox;
class LKCenteredView;

class LKFormViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKFormViewController(QObject *parent = nullptr);

    virtual void cancel(QObject *sender);
    virtual void save(QObject *sender);

    QLabel *boxTitle();
    LKCenteredBox *box();
    LKCenteredView *containerView();

protected:
    QWidget *loadView() override;

private:
    void leave();

    QLabel *m_boxTitle = nullptr;
    LKCenteredBox *m_box = nullptr;
    LKCenteredView *m_containerView = nullptr;
};

} // namespace lk
