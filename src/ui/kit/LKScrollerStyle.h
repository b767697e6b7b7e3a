#pragma once

// Custom-drawn scroll bars as a proxy style: a gradient slot, a rounded
// gradient knob inset from the platform's (adjustedKnobRect), arrow buttons
// with gradient bodies and triangular arrows, dimmed while the application
// is inactive. How scrolling works is the base style's.
//
//     installCustomScrollers(notesList, environment.userDefaults());
//
// installCustomScrollers() gives a scroll area the light scroll bars unless
// the setting ScrollBarVariantKey is "DoubleBoth", which keeps the
// platform's.
//
// Threads: main thread only.

#include "ui/kit/ScrollerGeometry.h"

#include <QProxyStyle>

class QAbstractScrollArea;

namespace lk {

class UserDefaults;

class LKScrollerStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // variant: the arrow setting; empty lets the buttons decide.
    explicit LKScrollerStyle(ScrollerLook look, const QString &variant = {});

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // 1: arrows apart, 0: together, for this bar.
    int arrowsSetting(const QStyleOptionComplex *option, const QWidget *widget) const;

private:
    ScrollerLook m_look;
    QString m_variant;
};

// Answers whether the custom bars were installed.
bool installCustomScrollers(QAbstractScrollArea *area, const UserDefaults &defaults);

} // namespace lk
