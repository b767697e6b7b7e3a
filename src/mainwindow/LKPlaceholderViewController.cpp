/*
 * Shows one centred line of text where a screen would be. The text is kept as a string and copied
 * into the label when the view is loaded, so it can be set before or after that.
 */
#include "mainwindow/LKPlaceholderViewController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lk {

LKPlaceholderViewController::LKPlaceholderViewController(const QString &what, QObject *parent)
    : LKViewController(parent), m_what(what), m_message(tr("%1 is not built yet.").arg(what))
{
    setObjectName(what);
    setTitle(what);
}

QString LKPlaceholderViewController::message() const
{
    return m_message;
}

void LKPlaceholderViewController::setMessage(const QString &message)
{
    m_message = message;
    // There is no label until loadView has run; loadView then starts from the stored text.
    if (m_label)
        m_label->setText(message);
}

QWidget *LKPlaceholderViewController::loadView()
{
    auto *view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    view->setPalette(palette);
    m_label = new QLabel(m_message, view);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(m_label);
    return view;
}

} // namespace lk
