// The format bar of a facet card: what the person picks is stored in the
// facet, one undo step per change, and shown in the text field.

#include "editor/FacetTextLook.h"
#include "editor/LKFacetFormatBar.h"
#include "editor/LKFacetView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKTextFieldWebView.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QEventLoop>
#include <QPointer>

namespace lk {

namespace {

// Moves a look choice from the bar into the facet, then from the facet out to the field and the
// bar. Each setter for font, size, alignment or colour compares the request with the stored value,
// returns early when they agree, and otherwise hands a small lambda to changeLook(), which wraps
// it in one undo group. updateTextLook() then reads the facet again and pushes the result out.
// Lists and bold, italic or underline take another path: they act on the field's own text and
// write nothing to the facet here.
QColor storedColor(const QVariant &value, const QColor &none)
{
    const QColor color = value.value<QColor>();
    // An unset value converts to an invalid QColor and gives way to the fallback. Display code
    // passes black or white; the setters pass an invalid colour, so that "never set" stays
    // distinct from a real choice.
    return color.isValid() ? color : none;
}

// Colours are stored as the field shows them: opaque.
QColor opaque(const QColor &color)
{
    // QColor equality also compares the colour model, so an HSV red and an RGB red would differ.
    // Converting first makes comparisons reliable; red with alpha 128 comes out as 255, 0, 0 with
    // alpha 255.
    const QColor rgb = color.toRgb();
    return QColor(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace

void LKFacetsCollectionViewItem::buildFormatBar()
{
    m_formatBar = new LKFacetFormatBar(m_facetView->textContainerView());
    // Index 0 puts the bar above the text. With a layout that is not a box layout, the bar is
    // still a child of the container but no layout places it.
    if (auto *layout = qobject_cast<QBoxLayout *>(m_facetView->textContainerView()->layout()))
        layout->insertWidget(0, m_formatBar);
    connect(m_formatBar, &LKFacetFormatBar::fontFamilyChosen, this,
            [this](const QString &family) { changeFontFamily(family); });
    connect(m_formatBar, &LKFacetFormatBar::textScaleChosen, this,
            [this](int scale) { changeTextScale(scale); });
    connect(m_formatBar, &LKFacetFormatBar::alignmentChosen, this,
            [this](unsigned alignment) { changeAlignment(alignment); });
    connect(m_formatBar, &LKFacetFormatBar::textColorClicked, this, [this] { chooseTextColor(); });
    connect(m_formatBar, &LKFacetFormatBar::backgroundColorClicked, this,
            [this] { chooseBackgroundColor(); });
    connect(m_formatBar, &LKFacetFormatBar::listChosen, this, [this](int segment) { insertList(segment); });
    // A style key with nothing selected changes only what comes next; the
    // B, I and U buttons follow it too.
    connect(textFieldWebView(), &QTextEdit::currentCharFormatChanged, this, [this] { updateTextControls(); });
    // This assignment replaces a chooser set earlier, so setColorChooser() has to be called after
    // the bar is built.
    m_colorChooser = [this](const QColor &current, const QString &title) -> std::optional<QColor> {
        ModalScope modal(m_environment.scheduler());
        // The nested loop delivers other events, and one of them may delete this item while the
        // dialog is open.
        const QPointer<LKFacetsCollectionViewItem> alive(this);
        // A dialog of our own in a loop of its own, as the font dialog runs.
        QColorDialog dialog(current, m_container ? m_container->window() : nullptr);
        dialog.setWindowTitle(title);
        dialog.setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.show();
        // If the dialog is already closed here, its finished signal has passed and nothing would
        // be left to quit the loop.
        if (dialog.isVisible())
            loop.exec(QEventLoop::DialogExec);
        // Returning nothing for a deleted item also keeps the calling method from touching its
        // members afterwards.
        if (!alive || dialog.result() != QDialog::Accepted || !dialog.selectedColor().isValid())
            return std::nullopt;
        return dialog.selectedColor();
    };
}

void LKFacetsCollectionViewItem::updateFormatBar()
{
    if (!m_formatBar)
        return;
    const LKNoteFacet *facet = representedObject();
    const LKScalableText *text = facet ? facet->scalableText() : nullptr;
    // Without a text the bar is disabled and keeps the look it last showed.
    m_formatBar->setEnabled(text != nullptr);
    if (!text)
        return;
    LKFacetFormatBar::Look look;
    look.fontFamily = text->fontFamily();
    look.textScale = text->scale();
    look.textColor = storedColor(text->textColor(), Qt::black);
    look.alignment = facetlook::fieldAlignment(text->alignment());
    look.backgroundColor = storedColor(facet->backgroundColor(), Qt::white);
    m_formatBar->showLook(look);
}

void LKFacetsCollectionViewItem::updateTextLook()
{
    LKTextFieldWebView *field = textFieldWebView();
    const LKNoteFacet *facet = representedObject();
    const LKScalableText *text = facet ? facet->scalableText() : nullptr;
    if (!field || !text) {
        updateFormatBar();
        return;
    }
    if (field->fontFamily() != text->fontFamily())
        field->setFontFamily(text->fontFamily());
    const QColor textColor = storedColor(text->textColor(), Qt::black);
    // The comparison uses the opaque form because that is what the field reports. A stored colour
    // with alpha would otherwise look different on every refresh.
    if (field->textColor() != opaque(textColor))
        field->setTextColor(textColor);
    const QColor background = storedColor(facet->backgroundColor(), Qt::white);
    if (field->backgroundColor() != opaque(background))
        field->setBackgroundColor(background);
    // The stored scale may lie outside the field's range. Comparing with the clamped value avoids
    // setting the same end step again on each call.
    if (field->textScale() != qBound(LKTextFieldWebView::SmallestTextScale, qint64(text->scale()),
                                     LKTextFieldWebView::LargestTextScale))
        field->setTextScale(text->scale());
    const unsigned alignment = facetlook::fieldAlignment(text->alignment());
    if (field->textAlignment() != alignment)
        field->setTextAlignment(alignment);
    updateFormatBar();
}

bool LKFacetsCollectionViewItem::changeLook(
    const QString &actionName, const std::function<void(LKNoteFacet &, LKScalableText &)> &change)
{
    LKNoteFacet *facet = representedObject();
    LKScalableText *text = facet ? facet->scalableText() : nullptr;
    if (!facet || !text)
        return false;
    ManagedObjectContext *context = m_context;
    // What an earlier event changed is a step of its own.
    context->processPendingChanges();
    // The step closes even when the change throws half-way.
    struct Step
    {
        ManagedObjectContext *context;
        UndoManager *undo;
        ~Step()
        {
            // Pending changes are processed while the group is still open, so their undo records
            // belong to this step. Closing first would let them fall into a later one.
            context->processPendingChanges();
            if (undo)
                undo->endUndoGrouping();
        }
    } step{context, context->undoManager()};
    // A context without an undo manager still gets the change, only without an undo step.
    if (step.undo) {
        step.undo->beginUndoGrouping();
        step.undo->setActionName(actionName);
    }
    change(*facet, *text);
    return true;
}

void LKFacetsCollectionViewItem::changeFontFamily(const QString &family)
{
    const LKNoteFacet *facet = representedObject();
    if (!facet || !facet->scalableText() || facet->scalableText()->fontFamily() == family)
        return;
    changeLook(tr("Change Font"), [&](LKNoteFacet &, LKScalableText &text) { text.setFontFamily(family); });
    updateTextLook();
}

void LKFacetsCollectionViewItem::changeTextScale(int scale)
{
    // Mapping comes before the comparison, so a request beyond the last step changes nothing when
    // the facet is already at that step.
    const int step = facetlook::shownTextScaleStep(scale);
    const LKNoteFacet *facet = representedObject();
    if (!facet || !facet->scalableText() || facet->scalableText()->scale() == step)
        return;
    changeLook(tr("Change Text Size"), [&](LKNoteFacet &, LKScalableText &text) { text.setScale(step); });
    updateTextLook();
}

void LKFacetsCollectionViewItem::changeTextColor(const QColor &color)
{
    const LKNoteFacet *facet = representedObject();
    if (!color.isValid() || !facet || !facet->scalableText())
        return;
    const QColor stored = opaque(color);
    // A facet with no stored colour shows black, yet picking black still writes it, because the
    // invalid fallback never equals a real colour.
    if (storedColor(facet->scalableText()->textColor(), QColor()) == stored)
        return;
    changeLook(tr("Change Text Colour"),
               [&](LKNoteFacet &, LKScalableText &text) { text.setTextColor(QVariant::fromValue(stored)); });
    updateTextLook();
}

void LKFacetsCollectionViewItem::changeAlignment(unsigned alignment)
{
    const int stored = facetlook::storedAlignment(alignment);
    const LKNoteFacet *facet = representedObject();
    // The stored value goes to the field's numbering and back before comparing, so different
    // stored values that show as the same alignment count as equal and add no undo step.
    if (!facet || !facet->scalableText() ||
        facetlook::storedAlignment(facetlook::fieldAlignment(facet->scalableText()->alignment())) == stored)
        return;
    changeLook(tr("Change Alignment"),
               [&](LKNoteFacet &, LKScalableText &text) { text.setAlignment(stored); });
    updateTextLook();
}

void LKFacetsCollectionViewItem::changeBackgroundColor(const QColor &color)
{
    const LKNoteFacet *facet = representedObject();
    // The text is required even though the colour belongs to the facet, since changeLook() refuses
    // a facet without one.
    if (!color.isValid() || !facet || !facet->scalableText())
        return;
    const QColor stored = opaque(color);
    if (storedColor(facet->backgroundColor(), QColor()) == stored)
        return;
    changeLook(tr("Change Background Colour"), [&](LKNoteFacet &changed, LKScalableText &) {
        changed.setBackgroundColor(QVariant::fromValue(stored));
    });
    updateTextLook();
}

void LKFacetsCollectionViewItem::chooseTextColor()
{
    const LKNoteFacet *facet = representedObject();
    if (!facet || !facet->scalableText() || !m_colorChooser)
        return;
    const QColor current = storedColor(facet->scalableText()->textColor(), Qt::black);
    // The facet pointer is not used after the chooser returns. changeTextColor() looks the facet
    // up again, as it may have gone while the dialog was open.
    if (const std::optional<QColor> chosen = m_colorChooser(current, tr("Text Colour")))
        changeTextColor(*chosen);
}

void LKFacetsCollectionViewItem::chooseBackgroundColor()
{
    const LKNoteFacet *facet = representedObject();
    if (!facet || !m_colorChooser)
        return;
    const QColor current = storedColor(facet->backgroundColor(), Qt::white);
    if (const std::optional<QColor> chosen = m_colorChooser(current, tr("Background Colour")))
        changeBackgroundColor(*chosen);
}

void LKFacetsCollectionViewItem::insertList(int segment)
{
    LKTextFieldWebView *field = textFieldWebView();
    if (!field || !representedObject())
        return;
    // The list goes into the field's text, so it reaches the facet through commitText() like typed
    // text.
    if (segment == LKFacetFormatBar::NumberedListSegment)
        field->insertNumberedList();
    else
        field->insertBulletList();
}

void LKFacetsCollectionViewItem::changeFontTraits(int segment)
{
    LKTextFieldWebView *field = textFieldWebView();
    if (!field || !representedObject())
        return;
    if (segment == 0)
        field->toggleBoldSelectionTextStyle();
    else if (segment == 1)
        field->toggleItalicSelectionTextStyle();
    else
        field->toggleUnderlineSelectionTextStyle();
    // Toggling a style need not move the selection, so the buttons are refreshed here explicitly.
    updateTextControls();
}

} // namespace lk
