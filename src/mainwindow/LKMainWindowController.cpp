#include "mainwindow/LKMainWindowController.h"

#include <QWidget>

namespace lk {

LKMainWindowController::LKMainWindowController(LKLibrary *library, QObject *parent)
    : ZQWindowController(parent), m_library(library)
{
}

LKMainWindowController::~LKMainWindowController() = default;

void LKMainWindowController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void LKMainWindowController::setMode(unsigned mode)
{
    m_mode = mode;
}

} // namespace lk
