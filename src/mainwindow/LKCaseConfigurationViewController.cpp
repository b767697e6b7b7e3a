#include "mainwindow/LKCaseConfigurationViewController.h"

#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKSmartCase.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lk {

LKCaseConfigurationViewController::LKCaseConfigurationViewController(QObject *parent)
    : LKViewController(parent)
{
    setObjectName(QStringLiteral("caseConfigurationViewController"));
}

QWidget *LKCaseConfigurationViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("caseConfigurationView"));
    view->resize(420, 110);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 8);
    m_heading = new QLabel(view);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    layout->addWidget(m_heading);
    auto *form = new QFormLayout;
    m_titleField = new QLineEdit(view);
    m_titleField->setObjectName(QStringLiteral("titleTextField"));
    form->addRow(tr("Title:"), m_titleField);
    layout->addLayout(form);
    layout->addStretch();
    connect(m_titleField, &QLineEdit::textEdited, this, &LKCaseConfigurationViewController::titleEdited);
    updateView();
    return view;
}

void LKCaseConfigurationViewController::setSelectedCaseObjectIDs(const QList<ObjectID> &ids)
{
    m_selectedCaseObjectIDs = ids;
    if (isViewLoaded())
        updateView();
}

QList<LKCase *> LKCaseConfigurationViewController::selectedCases() const
{
    QList<LKCase *> cases;
    ManagedObjectContext *context = library() ? library()->editingManagedObjectContext() : nullptr;
    if (!context)
        return cases;
    for (const ObjectID &id : m_selectedCaseObjectIDs) {
        if (auto *aCase = dynamic_cast<LKCase *>(context->existingObjectWithID(id)))
            cases.append(aCase);
    }
    return cases;
}

void LKCaseConfigurationViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    updateView();
}

void LKCaseConfigurationViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    if (m_titleField && m_titleField->isEnabled()) {
        m_titleField->setFocus(Qt::OtherFocusReason);
        m_titleField->selectAll();
    }
}

void LKCaseConfigurationViewController::updateView()
{
    if (!m_titleField)
        return;
    const QList<LKCase *> cases = selectedCases();
    QString heading;
    if (cases.isEmpty())
        heading = tr("No stack is chosen.");
    else if (dynamic_cast<LKSmartCase *>(cases.first()))
        heading = tr("Smart stack");
    else if (dynamic_cast<LKCollectionCase *>(cases.first()))
        heading = tr("Case");
    else
        heading = tr("Stack");
    if (cases.size() > 1)
        heading = tr("%n stacks", nullptr, int(cases.size()));
    m_heading->setText(heading);
    m_titleField->setEnabled(!cases.isEmpty());
    m_titleField->setText(cases.isEmpty() ? QString() : cases.first()->title());
    m_titleField->selectAll();
}

void LKCaseConfigurationViewController::titleEdited(const QString &title)
{
    for (LKCase *aCase : selectedCases()) {
        if (aCase->title() != title)
            aCase->setTitle(title);
    }
}

} // namespace lk
