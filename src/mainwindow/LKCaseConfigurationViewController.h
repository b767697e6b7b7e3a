#pragma once

// The content of the case configuration sheet. For now it edits the title
// of the chosen cases; the panes of each kind of case come later. It works
// on the cases as objects of the library's editing context, so nothing
// reaches the library before the sheet's OK.
//
//     configuration->setLibrary(library);                  // a data-sharing child
//     configuration->setSelectedCaseObjectIDs({aCase->objectID()});
//     configuration->view();                                // the title field
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"
#include "ui/kit/LKViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace lk {

class LKCase;

class LKCaseConfigurationViewController : public LKViewController
{
    Q_OBJECT

public:
    explicit LKCaseConfigurationViewController(QObject *parent = nullptr);

    const QList<ObjectID> &selectedCaseObjectIDs() const { return m_selectedCaseObjectIDs; }
    void setSelectedCaseObjectIDs(const QList<ObjectID> &ids);
    // The chosen cases in the editing context (those that resolve).
    QList<LKCase *> selectedCases() const;
    QLineEdit *titleTextField() const { return m_titleField; }

    void viewWillAppear() override;
    // The title field takes the keyboard, its text selected.
    void viewDidAppear() override;

protected:
    QWidget *loadView() override;

private:
    void updateView();
    void titleEdited(const QString &title);

    QList<ObjectID> m_selectedCaseObjectIDs;
    QPointer<QLineEdit> m_titleField;
    QPointer<QLabel> m_heading;
};

} // namespace lk
