/*
 * Draws a row of formatting controls for a facet's text and reports the user's choices as signals.
 * A choice does not touch m_look: that holds the look last passed to showLook(), and the handlers
 * compare with it to drop choices that would change nothing. showLook() updates the controls that
 * differ, with m_showing set so that the handlers take none of it for a choice. The font list is
 * costly to fill, so the combo holds just the current family until it is opened.
 */
#include "editor/LKFacetFormatBar.h"

#include "editor/FacetTextLook.h"
#include "editor/LKTextFieldWebView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include <functional>

namespace lk {

namespace {

constexpr int IconSize = 16;
const QColor InkColor(60, 60, 60);

QPixmap blankIcon()
{
    QPixmap pixmap(IconSize, IconSize);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Four lines of text, set left, centred or right.
QIcon alignmentIcon(unsigned alignment)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    const int lengths[] = {14, 9, 14, 7};
    for (int i = 0; i < 4; ++i) {
        const int length = lengths[i];
        // For the line of length 9 the left edge is 6 when set right (15 - 9), 3 when centred (7 /
        // 2, rounded down) and 1 when set left. An unknown alignment is drawn as left.
        const int left = alignment == LKTextFieldWebView::RightAlignment    ? 15 - length
                         : alignment == LKTextFieldWebView::CenterAlignment ? (16 - length) / 2
                                                                            : 1;
        painter.fillRect(left, 2 + i * 4, length, 2, InkColor);
    }
    return QIcon(pixmap);
}

// Three list items: dots, or small numbers.
QIcon listIcon(bool numbered)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(6);
    painter.setFont(font);
    for (int i = 0; i < 3; ++i) {
        // The rows start at 2, 7 and 12. A dot covers y to y + 3, so the line at y + 1, one pixel
        // high, meets its middle.
        const int y = 2 + i * 5;
        if (numbered) {
            painter.setPen(InkColor);
            painter.drawText(QRect(0, y - 2, 5, 7), Qt::AlignCenter, QString::number(i + 1));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(InkColor);
            painter.drawEllipse(QRectF(1, y, 3, 3));
        }
        painter.fillRect(6, y + 1, 9, 1, InkColor);
    }
    return QIcon(pixmap);
}

// An "A" over a bar of the colour.
QIcon textColorIcon(const QColor &color)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(InkColor);
    painter.drawText(QRect(0, -1, IconSize, 13), Qt::AlignCenter, QStringLiteral("A"));
    painter.fillRect(1, 12, 14, 4, color);
    painter.setPen(QColor(150, 150, 150));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel offsets put the one-pixel pen on whole pixels, so the frame stays sharp with
    // antialiasing. It covers the outer pixels of the bar and keeps a white one visible.
    painter.drawRect(QRectF(1.5, 12.5, 13, 3));
    return QIcon(pixmap);
}

// A swatch of the colour.
QIcon swatchIcon(const QColor &color)
{
    QPixmap pixmap = blankIcon();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(130, 130, 130));
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    return QIcon(pixmap);
}

// Fills its list just before it opens.
class FontComboBox : public QComboBox
{
public:
    FontComboBox(std::function<void()> fill, QWidget *parent) : QComboBox(parent), m_fill(std::move(fill)) {}
    // The list is filled before the base class runs, because that sizes and places the popup by
    // the items it finds.
    void showPopup() override
    {
        m_fill();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_fill;
};

// The text shown for a family. The combo keeps the plain family name as item data, so these titles
// never end up in a signal. A free function has no tr() of its own, so it borrows the bar's
// translation context.
QString familyTitle(const QString &family)
{
    if (family.isEmpty())
        return LKFacetFormatBar::tr("Standard Font");
    if (!LKTextFieldWebView::isInstalledFontFamily(family))
        return LKFacetFormatBar::tr("%1 (not installed)").arg(family);
    return family;
}

} // namespace

LKFacetFormatBar::LKFacetFormatBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("formatBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);

    addTextCombos(layout);
    m_textColorButton = makeButton(QStringLiteral("textColorButton"), tr("Text colour"));
    connect(m_textColorButton, &QToolButton::clicked, this, &LKFacetFormatBar::textColorClicked);
    layout->addWidget(m_textColorButton);
    m_backgroundButton = makeButton(QStringLiteral("backgroundColorButton"), tr("Background colour"));
    connect(m_backgroundButton, &QToolButton::clicked, this, &LKFacetFormatBar::backgroundColorClicked);
    layout->addWidget(m_backgroundButton);
    layout->addSpacing(4);

    addAlignmentButtons(layout);
    layout->addSpacing(4);
    addListButtons(layout);

    // showLook() skips a family equal to the one in m_look, so a default look that matched would
    // leave the combo without an item. The two colour buttons need no such value, as showLook()
    // also draws an icon that is still null.
    m_look.fontFamily = QStringLiteral("\x01"); // so that the first look is shown whole
    showLook(Look());
}

// The font family and the text size.
void LKFacetFormatBar::addTextCombos(QHBoxLayout *layout)
{
    m_fontCombo = new FontComboBox([this] { fillFontList(); }, this);
    m_fontCombo->setObjectName(QStringLiteral("fontFamilyComboBox"));
    m_fontCombo->setToolTip(tr("Font"));
    // None of the bar's controls takes the focus on a click, so the text being edited keeps it,
    // and with it the selection the format is meant for.
    m_fontCombo->setFocusPolicy(Qt::NoFocus);
    // The width follows from the six characters set below and not from the longest name, so
    // filling the list does not make the bar wider.
    m_fontCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontCombo->setMinimumContentsLength(6);
    m_fontCombo->setMaxVisibleItems(20);
    connect(m_fontCombo, &QComboBox::activated, this, [this](int index) {
        if (m_showing || index < 0)
            return;
        const QString family = m_fontCombo->itemData(index).toString();
        // activated also comes when the user picks the item that is already current; that is no
        // change to report.
        if (family != m_look.fontFamily)
            emit fontFamilyChosen(family);
    });
    layout->addWidget(m_fontCombo, 1);

    m_sizeCombo = new QComboBox(this);
    m_sizeCombo->setObjectName(QStringLiteral("textSizeComboBox"));
    m_sizeCombo->setToolTip(tr("Text size"));
    m_sizeCombo->setFocusPolicy(Qt::NoFocus);
    for (const int step : facetlook::textScaleSteps())
        m_sizeCombo->addItem(facetlook::textScaleTitle(step), step);
    connect(m_sizeCombo, &QComboBox::activated, this, [this](int index) {
        if (m_showing || index < 0)
            return;
        const int step = m_sizeCombo->itemData(index).toInt();
        // m_look.textScale holds the step shown rather than the exact scale passed in, so picking
        // the displayed step again emits nothing.
        if (step != m_look.textScale)
            emit textScaleChosen(step);
    });
    layout->addWidget(m_sizeCombo);
}

void LKFacetFormatBar::addAlignmentButtons(QHBoxLayout *layout)
{
    // A button group is exclusive by default: checking one alignment unchecks the others, and a
    // click on the checked one leaves it checked.
    auto *alignments = new QButtonGroup(this);
    // alignmentButton() finds these by position, so the order left, centre, right must match its
    // indexes 0, 1 and 2.
    const struct
    {
        unsigned alignment;
        const char *name;
        const char *tip;
    } alignmentRows[] = {
        {LKTextFieldWebView::LeftAlignment, "alignLeftButton", QT_TR_NOOP("Align left")},
        {LKTextFieldWebView::CenterAlignment, "alignCenterButton", QT_TR_NOOP("Centre")},
        {LKTextFieldWebView::RightAlignment, "alignRightButton", QT_TR_NOOP("Align right")},
    };
    for (const auto &row : alignmentRows) {
        QToolButton *button = makeButton(QString::fromLatin1(row.name), tr(row.tip));
        button->setCheckable(true);
        button->setIcon(alignmentIcon(row.alignment));
        alignments->addButton(button);
        // Copied so that the lambda holds the value itself; the table is gone once this function
        // returns.
        const unsigned alignment = row.alignment;
        connect(button, &QToolButton::clicked, this, [this, alignment] {
            if (!m_showing && alignment != m_look.alignment)
                emit alignmentChosen(alignment);
        });
        m_alignmentButtons.append(button);
        layout->addWidget(button);
    }
}

void LKFacetFormatBar::addListButtons(QHBoxLayout *layout)
{
    // listButton() uses the segment as an index into m_listButtons, so the rows must stand in the
    // order of the segment values, counted from 0.
    const struct
    {
        int segment;
        const char *name;
        const char *tip;
    } listRows[] = {
        {NumberedListSegment, "numberedListButton", QT_TR_NOOP("Numbered list")},
        {BulletListSegment, "bulletListButton", QT_TR_NOOP("Bulleted list")},
    };
    for (const auto &row : listRows) {
        QToolButton *button = makeButton(QString::fromLatin1(row.name), tr(row.tip));
        button->setIcon(listIcon(row.segment == NumberedListSegment));
        const int segment = row.segment;
        // List buttons are commands without a checked state: each click is reported, with no
        // comparison to m_look, and showLook() leaves them alone.
        connect(button, &QToolButton::clicked, this, [this, segment] { emit listChosen(segment); });
        m_listButtons.append(button);
        layout->addWidget(button);
    }
}

QToolButton *LKFacetFormatBar::makeButton(const QString &objectName, const QString &tip)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    // The buttons show an icon and no text, so the tip also serves as the name for screen readers.
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setIconSize(QSize(IconSize, IconSize));
    return button;
}

QAbstractButton *LKFacetFormatBar::textColorButton() const
{
    return m_textColorButton;
}

QAbstractButton *LKFacetFormatBar::backgroundColorButton() const
{
    return m_backgroundButton;
}

QAbstractButton *LKFacetFormatBar::alignmentButton(unsigned alignment) const
{
    const int index = alignment == LKTextFieldWebView::LeftAlignment     ? 0
                      : alignment == LKTextFieldWebView::CenterAlignment ? 1
                      : alignment == LKTextFieldWebView::RightAlignment  ? 2
                                                                         : -1;
    // Null for an unknown alignment; showLook() then leaves the checked button as it is.
    return index < 0 ? nullptr : m_alignmentButtons.at(index);
}

QAbstractButton *LKFacetFormatBar::listButton(int segment) const
{
    return segment >= 0 && segment < m_listButtons.size() ? m_listButtons.at(segment) : nullptr;
}

void LKFacetFormatBar::showLook(const Look &look)
{
    m_showing = true;
    if (look.fontFamily != m_look.fontFamily)
        showFontFamily(look.fontFamily);
    const int step = facetlook::shownTextScaleStep(look.textScale);
    // Compared with the combo and not with m_look, because the combo moves as soon as the user
    // picks. If step A was shown, the user picks B and the next look still says A, m_look sees no
    // difference but the combo does, and it goes back to A. The alignment below is tested on its
    // button for the same reason.
    if (m_sizeCombo->currentData().toInt() != step)
        m_sizeCombo->setCurrentIndex(m_sizeCombo->findData(step));
    if (look.textColor != m_look.textColor || m_textColorButton->icon().isNull())
        m_textColorButton->setIcon(textColorIcon(look.textColor));
    if (look.backgroundColor != m_look.backgroundColor || m_backgroundButton->icon().isNull())
        m_backgroundButton->setIcon(swatchIcon(look.backgroundColor));
    if (QAbstractButton *button = alignmentButton(look.alignment); button && !button->isChecked())
        button->setChecked(true);
    m_look = look;
    // Replaces the scale just copied with the step on display, which the size handler compares
    // with.
    m_look.textScale = step;
    m_showing = false;
}

void LKFacetFormatBar::showFontFamily(const QString &family)
{
    // One item until the list opens.
    m_fontCombo->clear();
    // The title may be translated or carry a note, so the family itself goes along as the item's
    // data.
    m_fontCombo->addItem(familyTitle(family), family);
    m_fontCombo->setCurrentIndex(0);
}

void LKFacetFormatBar::fillFontList()
{
    // Saved and put back rather than cleared, so a call made while m_showing is already set does
    // not end that state early.
    const bool wasShowing = m_showing;
    m_showing = true;
    const QString current = m_look.fontFamily;
    m_fontCombo->clear();
    // Read again at each opening, so fonts installed meanwhile turn up. An empty family is not
    // among them, so when that is the current one its "Standard Font" entry comes first.
    const QStringList families = QFontDatabase::families();
    // What the facet has stays choosable when it is not among them.
    if (!families.contains(current))
        m_fontCombo->addItem(familyTitle(current), current);
    for (const QString &family : families) {
        // Private families are the system's own interface fonts and are not offered.
        if (!QFontDatabase::isPrivateFamily(family))
            m_fontCombo->addItem(family, family);
    }
    // clear() lost the selection, so the current family is selected again and the popup opens on
    // it. findData() gives -1 for a family that was left out, which qMax turns into the first row.
    m_fontCombo->setCurrentIndex(qMax(0, m_fontCombo->findData(current)));
    m_showing = wasShowing;
}

} // namespace lk
