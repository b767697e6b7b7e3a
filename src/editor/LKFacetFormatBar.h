#pragma once

// The row of format controls above a facet's text: font family, text size
// (the five text-scale steps), text colour, alignment, the facet's
// background colour and the two lists. The bar only shows a look and
// reports what the person picks; the facet editor item stores the choice
// and applies it to the text field.
//
//     auto *bar = new LKFacetFormatBar(textPane);
//     connect(bar, &LKFacetFormatBar::fontFamilyChosen, item, ...);
//     bar->showLook({family, scale, textColor, alignment, background});
//
// No control takes the keyboard focus, so the text keeps its selection
// while a list goes in. The font list is read when it opens (every card of
// the editor has a bar; most never open it). A family that is not installed
// is listed at the top as "<family> (not installed)".
//
// Threads: main thread only.

#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QToolButton;

namespace lk {

class LKFacetFormatBar : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        QString fontFamily;
        int textScale = 300;
        QColor textColor = Qt::black;
        unsigned alignment = 0; // the text field's values: 0 left, 1 right, 2 centre
        QColor backgroundColor = Qt::white;
        friend bool operator==(const Look &, const Look &) = default;
    };

    // The list control's segments.
    enum ListSegment
    {
        NumberedListSegment = 0,
        BulletListSegment = 1,
    };

    explicit LKFacetFormatBar(QWidget *parent = nullptr);

    // Shows a look; reports nothing.
    void showLook(const Look &look);
    const Look &look() const { return m_look; }

    QComboBox *fontFamilyComboBox() const { return m_fontCombo; }
    QComboBox *textSizeComboBox() const { return m_sizeCombo; }
    QAbstractButton *textColorButton() const;
    QAbstractButton *backgroundColorButton() const;
    // By the text field's alignment value.
    QAbstractButton *alignmentButton(unsigned alignment) const;
    QAbstractButton *listButton(int segment) const;
    // Fills the font list (done when it opens).
    void fillFontList();

signals:
    void fontFamilyChosen(const QString &family);
    void textScaleChosen(int scale);
    void textColorClicked();
    void backgroundColorClicked();
    void alignmentChosen(unsigned alignment);
    void listChosen(int segment);

private:
    void showFontFamily(const QString &family);
    QToolButton *makeButton(const QString &objectName, const QString &tip);
    void addTextCombos(QHBoxLayout *layout);
    void addAlignmentButtons(QHBoxLayout *layout);
    void addListButtons(QHBoxLayout *layout);

    Look m_look;
    bool m_showing = false;
    QComboBox *m_fontCombo = nullptr;
    QComboBox *m_sizeCombo = nullptr;
    QToolButton *m_textColorButton = nullptr;
    QToolButton *m_backgroundButton = nullptr;
    QList<QToolButton *> m_alignmentButtons; // left, centre, right
    QList<QToolButton *> m_listButtons;      // numbered, bullets
};

} // namespace lk
