/*
 * Builds message boxes from Alert values and turns the way each one ends into an Answer. The
 * blocking path, runModal(), and the sheet path, beginSheet(), both get their box from makeBox(),
 * list it in m_visible while it is up and read it with answerOf(). Each button carries its return
 * code as a dynamic property, so answerOf() needs no table of buttons. runModalAlert() and
 * presentError() fill in an Alert and go through runModal().
 */
#include "ui/kit/LKAlertPresenter.h"

#include "foundation/Error.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace lk {

namespace {

const char *const ReturnCodeProperty = "lkReturnCode";

QMessageBox::Icon iconOf(AlertPresenter::Style style)
{
    switch (style) {
    case AlertPresenter::Style::Informational:
        return QMessageBox::Information;
    case AlertPresenter::Style::Critical:
        return QMessageBox::Critical;
    case AlertPresenter::Style::Warning:
        break;
    }
    // The switch has no default label, so a compiler can warn about a style that is left out;
    // Warning itself breaks to here.
    return QMessageBox::Warning;
}

} // namespace

LKAlertPresenter::LKAlertPresenter(Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

LKAlertPresenter::~LKAlertPresenter() = default;

QMessageBox *LKAlertPresenter::makeBox(const Alert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    // The box has to survive its own closing, because answerOf() reads the clicked button and the
    // check box afterwards. Deleting it is up to runModal() and beginSheet().
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setIcon(iconOf(alert.style));
    box->setText(alert.message);
    box->setInformativeText(alert.information);
    auto addButton = [box](const QString &title, QMessageBox::ButtonRole role, int code) {
        QPushButton *button = box->addButton(title, role);
        button->setProperty(ReturnCodeProperty, code);
        return button;
    };
    QPushButton *defaultButton = addButton(alert.defaultButton.isEmpty() ? tr("OK") : alert.defaultButton,
                                           QMessageBox::AcceptRole, DefaultReturn);
    box->setDefaultButton(defaultButton);
    // Escape means the default button until an alternate one exists. With only "OK" it answers
    // DefaultReturn; with "Apply" and "Cancel" it answers AlternateReturn.
    box->setEscapeButton(defaultButton);
    if (!alert.alternateButton.isEmpty())
        box->setEscapeButton(addButton(alert.alternateButton, QMessageBox::RejectRole, AlternateReturn));
    if (!alert.otherButton.isEmpty())
        addButton(alert.otherButton, QMessageBox::DestructiveRole, OtherReturn);
    if (alert.showsSuppressionButton)
        box->setCheckBox(new QCheckBox(tr("Do not show this message again"), box));
    return box;
}

AlertPresenter::Answer LKAlertPresenter::answerOf(QMessageBox *box)
{
    Answer answer;
    // Closed without a button (the window manager's close): as Escape.
    QAbstractButton *clicked = box->clickedButton();
    if (!clicked)
        clicked = box->escapeButton();
    if (clicked)
        answer.returnCode = clicked->property(ReturnCodeProperty).toInt();
    answer.suppressionButtonChecked = box->checkBox() && box->checkBox()->isChecked();
    return answer;
}

void LKAlertPresenter::runModalAlert(const QString &message, const QString &information)
{
    Alert alert;
    alert.message = message;
    alert.information = information;
    runModal(alert);
}

AlertPresenter::Answer LKAlertPresenter::runModal(const Alert &alert)
{
    // Declared first, so it is released last, after the loop and the box are gone.
    ModalScope modal(m_scheduler);
    std::unique_ptr<QMessageBox> box(makeBox(alert, nullptr));
    box->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(box.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    m_visible.append(box.get());
    box->show();
    emit alertShown(box.get());
    // A slot on alertShown may already have closed the box. Its finished signal has then passed,
    // and a quit() before exec() has no effect, so entering the loop would wait for a signal that
    // does not come again.
    if (box->isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The box still exists here, so its entry compares equal and is removed. The second call
    // clears entries that became null because their box was deleted elsewhere.
    m_visible.removeAll(QPointer<QMessageBox>(box.get()));
    m_visible.removeAll(QPointer<QMessageBox>());
    return answerOf(box.get());
}

void LKAlertPresenter::presentError(const Error &error)
{
    Alert alert;
    alert.message = error.localizedDescription();
    alert.information = informationForError(error);
    alert.style = Style::Critical;
    runModal(alert);
}

QMessageBox *LKAlertPresenter::beginSheet(const Alert &alert, QWidget *window,
                                          std::function<void(Answer)> completion)
{
    // The sheet belongs to the top-level window, whichever child widget was passed. Without a
    // window the box has no parent and blocks the whole application.
    QMessageBox *box = makeBox(alert, window ? window->window() : nullptr);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_visible.append(box);
    connect(box, &QDialog::finished, this, [this, box, completion = std::move(completion)] {
        // Taken off the list before completion runs, so that visibleAlerts() no longer reports
        // this box there.
        m_visible.removeAll(QPointer<QMessageBox>(box));
        const Answer answer = answerOf(box);
        // The box is the sender of the signal being handled, so it is deleted on a later turn. The
        // answer was copied out before.
        box->deleteLater();
        if (completion)
            completion(answer);
    });
    box->show();
    emit alertShown(box);
    return box;
}

QString LKAlertPresenter::chooseFolder(Scheduler &scheduler, const QString &title, const QString &startFolder)
{
    ModalScope modal(scheduler);
    QFileDialog chooser(nullptr, title, startFolder);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    chooser.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(&chooser, &QDialog::finished, &loop, &QEventLoop::quit);
    chooser.show();
    if (chooser.isVisible())
        loop.exec(QEventLoop::DialogExec);
    // An accepted chooser with nothing selected counts as cancelled, which also keeps constFirst()
    // below from running on an empty list.
    if (chooser.result() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return {};
    return QFileInfo(chooser.selectedFiles().constFirst()).absoluteFilePath();
}

void LKAlertPresenter::beep()
{
    QApplication::beep();
}

QList<QMessageBox *> LKAlertPresenter::visibleAlerts() const
{
    QList<QMessageBox *> boxes;
    for (const QPointer<QMessageBox> &box : m_visible) {
        // A sheet's box is deleted along with its parent window, which leaves a null entry in the
        // list.
        if (box)
            boxes.append(box);
    }
    return boxes;
}

} // namespace lk
