/*
 * Joins one facet of the model to one card with a front for text, role and image and a back for
 * settings. The item remembers the facet by context and object ID and looks it up on each use, so
 * a deleted facet reads as none. setRepresentedObject loads the controls, and m_loading keeps that
 * loading from being written back as if the user had done it. Typed text travels the other way
 * through commitText, which has to run before the item is pointed elsewhere. Selection, flipping
 * of all cards and reordering go through the collection view.
 */
#include "editor/LKFacetsCollectionViewItem.h"

#include "editor/FacetCardGeometry.h"
#include "editor/FacetMediaIntake.h"
#include "editor/LKBackOfFacetView.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKViewFlipController.h"
#include "foundation/Environment.h"
#include "foundation/ImageIntake.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "library/AlertPresenter.h"
#include "library/LKNotesPasteboardData.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/LKApplication.h"
#include "ui/media/AudioRecorder.h"
#include "ui/media/SoundPlayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace lk {

namespace {

// Makes an empty text a null one, so that a cleared field is stored in one form. Qt's == treats
// the two as equal, so this matters for what is stored, not for the comparison.
QString emptyAsNone(const QString &text)
{
    return text.isEmpty() ? QString() : text;
}

// Fills its list just before it opens.
class RoleComboBox : public QComboBox
{
public:
    // The fill function is called without a check at each opening, so it must not be empty.
    RoleComboBox(std::function<void()> fill, QWidget *parent) : QComboBox(parent), m_fill(std::move(fill)) {}
    void showPopup() override
    {
        // Has to come first, because the popup is sized and shown from the entries present when
        // the base method runs.
        m_fill();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_fill;
};

// Gives the form in which a role is shown. changeRole and refreshLabels compare against it, so a
// title must be put in the box in this form too; no role gives an empty text.
QString shownRoleTitle(const LKNoteFacetRole *role)
{
    return role ? LKNoteFacetRole::capitalizedWords(role->localizedLowercaseTitle()) : QString();
}

} // namespace

LKFacetsCollectionViewItem::LKFacetsCollectionViewItem(Environment &environment,
                                                       LKFacetsCollectionView *collectionView)
    : QObject(collectionView), m_environment(environment), m_collectionView(collectionView)
{
    m_facetView = new LKFacetView(environment, this);
    m_backView = new LKBackOfFacetView;
    m_container = new LKFacetContainerView(this, m_facetView, m_backView, collectionView);
    m_container->setObjectName(QStringLiteral("facetItem"));
    // The faces are filled before the last steps of this constructor, which use the style buttons,
    // the labels' parents and the text field.
    buildFront();
    buildFormatBar();
    buildMediaControls();
    buildBack();
    m_flipper = new LKViewFlipController(environment, m_container, m_facetView, m_backView, this);
    connect(m_container->insertFacetBeforeButton(), &QAbstractButton::clicked, this,
            [this] { insertNewFacetBefore(); });
    connect(m_container->insertFacetAfterButton(), &QAbstractButton::clicked, this,
            [this] { insertNewFacetAfter(); });
    // A starting size only; the collection view passes its own right after it makes an item.
    m_facetViewSize = defaultFacetViewSize();
    adjustFacetViewSize();
    updateTextControls();
}

LKFacetsCollectionViewItem::~LKFacetsCollectionViewItem()
{
    // From here on the callbacks that could reach a half-destroyed item are cut one by one, before
    // the widgets go.
    tearDownCaptures();
    // The field may still tell of its end of editing while it goes.
    if (LKTextFieldWebView *field = textFieldWebView())
        field->setTextFieldDelegate(nullptr);
    // A recording that ends after the item is gone stores nothing.
    if (m_audioRecorder) {
        m_audioRecorder->finished = nullptr;
        m_audioRecorder->stop();
    }
    stopSound();
    // A widget cannot be the Qt child of this plain QObject, so it is deleted by hand, and last,
    // since the steps above still reach the field.
    delete m_container;
}

LKTextFieldWebView *LKFacetsCollectionViewItem::textFieldWebView() const
{
    return m_facetView ? m_facetView->textField() : nullptr;
}

QAbstractButton *LKFacetsCollectionViewItem::infoButton() const
{
    return m_infoButton;
}

QAbstractButton *LKFacetsCollectionViewItem::backInfoButton() const
{
    return m_backInfoButton;
}

// --- Building -------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::buildFront()
{
    // Lets the end of editing reach textFieldWebViewDidEndEditing, which stores the text.
    textFieldWebView()->setTextFieldDelegate(this);
    textFieldWebView()->setObjectName(QStringLiteral("facetTextField"));

    m_numberLabel = new QLabel(m_facetView);
    m_numberLabel->setObjectName(QStringLiteral("facetNumberTextField"));
    QFont bold = m_numberLabel->font();
    bold.setBold(true);
    m_numberLabel->setFont(bold);
    // The number is the card's handle: dragging it reorders the facets.
    m_numberLabel->setCursor(Qt::OpenHandCursor);
    m_numberLabel->setToolTip(tr("Drag to move the facet"));
    // A label has no drag of its own; eventFilter watches the mouse here and starts it.
    m_numberLabel->installEventFilter(this);

    m_roleCombo = new RoleComboBox([this] { updateRoleComboBoxList(); }, m_facetView);
    m_roleCombo->setObjectName(QStringLiteral("roleComboBox"));
    m_roleCombo->setEditable(true);
    // Typed text must not become a list entry by itself. Roles are made in changeRole, and the
    // list is read anew when it opens.
    m_roleCombo->setInsertPolicy(QComboBox::NoInsert);
    m_roleCombo->setToolTip(tr("The facet's role"));
    // Handles a choice from the list; typed text that only loses the focus comes through
    // editingFinished below.
    connect(m_roleCombo, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!m_loading)
            changeRole(text);
    });
    connect(m_roleCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the focus leaves untouched text. The modified flag is
        // set by typing and reset by setting the text in code, so it tells the two apart.
        if (!m_loading && m_roleCombo->lineEdit()->isModified()) {
            // Cleared before changeRole, because that may open an alert which takes the focus and
            // sends editingFinished again.
            m_roleCombo->lineEdit()->setModified(false);
            changeRole(m_roleCombo->currentText());
        }
    });

    // The order bold, italic, underline is relied on below, where the fonts are set by index, and
    // in updateTextControls, where the bits are matched by index.
    const struct
    {
        const char *text;
        const char *tip;
        void (LKTextFieldWebView::*toggle)();
    } styles[] = {{"B", QT_TR_NOOP("Bold"), &LKTextFieldWebView::toggleBoldSelectionTextStyle},
                  {"I", QT_TR_NOOP("Italic"), &LKTextFieldWebView::toggleItalicSelectionTextStyle},
                  {"U", QT_TR_NOOP("Underline"), &LKTextFieldWebView::toggleUnderlineSelectionTextStyle}};
    for (const auto &style : styles) {
        auto *button = new QToolButton(m_facetView);
        button->setText(QString::fromLatin1(style.text));
        button->setToolTip(tr(style.tip));
        button->setCheckable(true);
        // Taking the focus would end the editing in the text field that the button is meant to
        // style.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        // Copied out of the table, which is local and gone by the time the button is clicked.
        const auto toggle = style.toggle;
        // A checkable button flips its own state on a click, so the state is read back from the
        // field after the toggle.
        connect(button, &QToolButton::clicked, this, [this, toggle] {
            (textFieldWebView()->*toggle)();
            updateTextControls();
        });
        m_styleButtons.append(button);
    }
    QFont font = m_styleButtons[0]->font();
    font.setBold(true);
    m_styleButtons[0]->setFont(font);
    font = m_styleButtons[1]->font();
    font.setItalic(true);
    m_styleButtons[1]->setFont(font);
    font = m_styleButtons[2]->font();
    font.setUnderline(true);
    m_styleButtons[2]->setFont(font);

    m_infoButton = new QToolButton(m_facetView);
    m_infoButton->setObjectName(QStringLiteral("infoButton"));
    m_infoButton->setText(tr("Info"));
    m_infoButton->setToolTip(tr("Show the facet's settings (Shift: every facet)"));
    m_infoButton->setFocusPolicy(Qt::NoFocus);
    connect(m_infoButton, &QToolButton::clicked, this,
            [this] { flipFacet(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });

    auto *imageLayout = new QVBoxLayout(m_facetView->imageContainerView());
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_imageView = new LKFacetImageView(m_facetView->imageContainerView());
    m_imageView->setDelegate(this);
    imageLayout->addWidget(m_imageView);

    // A change of the card's size arrives as a Resize event in eventFilter, which places the
    // header controls again.
    m_facetView->installEventFilter(this);
    layoutFrontControls();
}

void LKFacetsCollectionViewItem::buildBack()
{
    auto *layout = new QVBoxLayout(m_backView);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    m_backTitle = new QLabel(m_backView);
    m_backTitle->setObjectName(QStringLiteral("backTitle"));
    QFont bold = m_backTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_backTitle->setFont(bold);
    layout->addWidget(m_backTitle);
    // The key is both the object name and what setSetting uses to choose the setter. The inner
    // handler copies it, since it outlives this function.
    const auto box = [&](const QString &text, const QString &key) {
        auto *check = new QCheckBox(text, m_backView);
        check->setObjectName(key);
        // toggled is also sent when loadSettings checks a box in code; m_loading stops that from
        // writing to the facet.
        connect(check, &QCheckBox::toggled, this, [this, key](bool on) {
            if (!m_loading)
                setSetting(key, on);
        });
        layout->addWidget(check);
        return check;
    };
    m_canBePrompt = box(tr("Can be a prompt"), LKNoteFacet::BindableCanBePromptKey);
    m_appearsInSlideshows = box(tr("Appears in slideshows"), LKNoteFacet::BindableAppearsInSlideshowsKey);
    m_isFactual = box(tr("Is factual"), LKNoteFacet::BindableIsFactualKey);
    layout->addStretch(1);
    m_backInfoButton = new QToolButton(m_backView);
    m_backInfoButton->setObjectName(QStringLiteral("backInfoButton"));
    m_backInfoButton->setText(tr("Done"));
    m_backInfoButton->setFocusPolicy(Qt::NoFocus);
    connect(m_backInfoButton, &QToolButton::clicked, this,
            [this] { flipFacet(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    layout->addWidget(m_backInfoButton, 0, Qt::AlignRight);
}

void LKFacetsCollectionViewItem::layoutFrontControls()
{
    // Places the header's controls by hand: number, role and style buttons up to the end section,
    // then the info button in it. A card without a header leaves them where they are.
    const QRectF header = FacetCardGeometry::headerRect(QSizeF(m_facetView->size()));
    if (header.isEmpty())
        return;
    const int top = int(header.top()) + 8;
    const int height = int(FacetCardGeometry::kHeaderHeight) - 16;
    const int left = int(header.left()) + 12;
    const int endSection = int(header.right() - FacetCardGeometry::kHeaderEndSectionWidth);
    m_numberLabel->setGeometry(left, top, 64, height);
    // Three buttons at a step of 26, each 24 wide. With left at 12 and endSection at 300, the role
    // box runs from 80 to 300 - 78 - 8 = 214, and the buttons start at 218, 244 and 270.
    const int buttons = 3 * 26;
    const int comboLeft = left + 68;
    const int comboRight = endSection - buttons - 8;
    // The role box never gets narrower than 40, however small the card is.
    m_roleCombo->setGeometry(comboLeft, top, qMax(40, comboRight - comboLeft), height);
    for (int i = 0; i < m_styleButtons.size(); ++i)
        m_styleButtons[i]->setGeometry(endSection - buttons - 4 + i * 26, top, 24, height);
    m_infoButton->setGeometry(endSection + 12, top, int(FacetCardGeometry::kHeaderEndSectionWidth) - 24,
                              height);
}

bool LKFacetsCollectionViewItem::eventFilter(QObject *watched, QEvent *event)
{
    // The event is not consumed, so the face still handles its own resize.
    if (watched == m_facetView && event->type() == QEvent::Resize)
        layoutFrontControls();
    if (watched == m_numberLabel) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A press only arms the drag. It starts once the mouse has moved by the system's drag
            // distance, so a plain click on the number moves nothing.
            m_dragStart = static_cast<QMouseEvent *>(event)->position().toPoint();
            m_dragArmed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragArmed = false;
        } else if (event->type() == QEvent::MouseMove && m_dragArmed) {
            const auto *move = static_cast<QMouseEvent *>(event);
            if ((move->position().toPoint() - m_dragStart).manhattanLength() >=
                QApplication::startDragDistance()) {
                // Disarmed first, because startReorderDrag returns only when the drag is over, and
                // the label may never see the release.
                m_dragArmed = false;
                if (m_collectionView)
                    m_collectionView->startReorderDrag(this);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- The facet ------------------------------------------------------------------------------------

ManagedObjectContext *LKFacetsCollectionViewItem::context() const
{
    return m_context;
}

LKNoteFacet *LKFacetsCollectionViewItem::representedObject() const
{
    if (!m_context || m_facetID.isNull())
        return nullptr;
    // Looked up at each call instead of keeping a pointer, so a facet that was deleted or has left
    // its context gives null. Callers therefore check the result each time.
    auto *facet = dynamic_cast<LKNoteFacet *>(m_context->objectRegisteredForID(m_facetID));
    if (!facet || facet->isDeleted() || facet->managedObjectContext() != m_context)
        return nullptr;
    return facet;
}

void LKFacetsCollectionViewItem::setRepresentedObject(LKNoteFacet *facet)
{
    // The same facet again only refreshes the labels, so the text field keeps its cursor and its
    // unsaved typing.
    if (facet && facet == representedObject()) {
        refreshLabels();
        return;
    }
    // Both are set before the loading below, which finds the facet through representedObject. Text
    // typed into the previous facet is not stored here; the caller commits it first, as setContent
    // does.
    m_context = facet ? facet->managedObjectContext() : nullptr;
    m_facetID = facet ? facet->objectID() : ObjectID();
    // A card always starts a new facet with its front.
    if (m_flipper->isFlipped())
        m_flipper->flip();
    loadRole();
    loadSettings();
    loadMedia();
    updateTextFieldWebView();
    refreshLabels();
}

void LKFacetsCollectionViewItem::refreshLabels()
{
    m_numberLabel->setText(facetLabelString());
    m_backTitle->setText(tr("%1 Info").arg(facetLabelString()));
    refreshMedia();
    if (LKNoteFacet *facet = representedObject()) {
        // A role box in use is left alone, so a refresh does not overwrite a title being typed.
        // Otherwise this picks up a role renamed from another card.
        if (m_roleCombo->currentText() != shownRoleTitle(facet->noteFacetRole()) && !m_roleCombo->hasFocus())
            loadRole();
    }
    updateTextLook();
}

QString LKFacetsCollectionViewItem::facetLabelString() const
{
    const LKNoteFacet *facet = representedObject();
    // The order index counts from 0 and the label from 1, so index 0 reads as Facet 1.
    return facet ? tr("Facet %1").arg(facet->orderIndex() + 1) : QString();
}

bool LKFacetsCollectionViewItem::canDeleteFacet() const
{
    const LKNoteFacet *facet = representedObject();
    // The last facet of a note cannot be deleted.
    return facet && facet->note() && facet->note()->numberOfFacets() > 1;
}

std::optional<int> LKFacetsCollectionViewItem::facetOrderIndex() const
{
    const LKNoteFacet *facet = representedObject();
    return facet ? std::optional<int>(facet->orderIndex()) : std::nullopt;
}

void LKFacetsCollectionViewItem::loadRole()
{
    m_loading = true;
    // The list of every role is read when the list opens, not for each
    // card shown.
    if (m_roleCombo->count() > 0)
        m_roleCombo->clear();
    const LKNoteFacet *facet = representedObject();
    // A pooled card showing note after note of one shape keeps its role.
    const QString title = facet ? shownRoleTitle(facet->noteFacetRole()) : QString();
    // Compared after the clear above, so if that emptied the text the title is set again here.
    if (m_roleCombo->currentText() != title)
        m_roleCombo->setEditText(title);
    m_roleCombo->setEnabled(facet != nullptr);
    m_loading = false;
}

void LKFacetsCollectionViewItem::updateRoleComboBoxList()
{
    if (!representedObject())
        return;
    m_loading = true;
    // Emptying and filling the box changes its edit text, since Qt selects the first entry added
    // to an empty box. The text shown before is therefore saved and put back.
    const QString current = m_roleCombo->currentText();
    m_roleCombo->clear();
    m_roleCombo->addItems(LKNoteFacetRole::allTitlesInManagedObjectContext(m_context));
    m_roleCombo->setEditText(current);
    m_loading = false;
}

void LKFacetsCollectionViewItem::loadSettings()
{
    // Checking a box sends toggled, which would store the loaded value again, so the handlers are
    // held off until the end. Without a facet the boxes are unchecked and disabled.
    m_loading = true;
    const LKNoteFacet *facet = representedObject();
    m_canBePrompt->setChecked(facet && facet->canBePrompt());
    m_appearsInSlideshows->setChecked(facet && facet->appearsInSlideshows());
    m_isFactual->setChecked(facet && facet->isFactual());
    for (QCheckBox *box : {m_canBePrompt, m_appearsInSlideshows, m_isFactual})
        box->setEnabled(facet != nullptr);
    m_loading = false;
}

void LKFacetsCollectionViewItem::setSetting(const QString &key, bool on)
{
    LKNoteFacet *facet = representedObject();
    if (!facet)
        return;
    // Uses the facet's bindable setters; a key other than these three is ignored.
    if (key == LKNoteFacet::BindableCanBePromptKey)
        facet->setBindableCanBePrompt(on);
    else if (key == LKNoteFacet::BindableAppearsInSlideshowsKey)
        facet->setBindableAppearsInSlideshows(on);
    else if (key == LKNoteFacet::BindableIsFactualKey)
        facet->setBindableIsFactual(on);
}

void LKFacetsCollectionViewItem::loadImage()
{
    const LKNoteFacet *facet = representedObject();
    const QString path = facet ? facet->imagePath() : QString();
    QImage image;
    // The stored file is ours, but it may predate the image intake or
    // come from a synced library: it is read by the same rules.
    if (!path.isEmpty())
        image = ImageIntake::decodeFile(path).image;
    m_imageView->setImage(image);
    // The path is passed on only with a decoded image, so the view never names a file it cannot
    // show.
    m_imageView->setValuePath(image.isNull() ? QString() : path);
}

// --- Facets of the note ---------------------------------------------------------------------------

void LKFacetsCollectionViewItem::insertNewFacetBefore()
{
    LKNoteFacet *facet = representedObject();
    if (!facet || !facet->note())
        return;
    // Stored first, while this item still shows the facet the text was typed into.
    commitText();
    // The new facet takes this one's index: before facet 2 it goes in at 2, while
    // insertNewFacetAfter uses 3.
    facet->note()->addNoteFacetAtIndex(facet->orderIndex());
}

void LKFacetsCollectionViewItem::insertNewFacetAfter()
{
    LKNoteFacet *facet = representedObject();
    if (!facet || !facet->note())
        return;
    commitText();
    facet->note()->addNoteFacetAtIndex(facet->orderIndex() + 1);
}

void LKFacetsCollectionViewItem::deleteFacet()
{
    LKNoteFacet *facet = representedObject();
    if (!facet || !canDeleteFacet())
        return;
    // Note and index are read before the ID is cleared, because representedObject gives null
    // afterwards. Unsaved text is not stored, as its facet is going away.
    LKNote *note = facet->note();
    const int index = facet->orderIndex();
    // The item lets go of the facet before it goes, so nothing reads or
    // writes it on the way.
    m_facetID = ObjectID();
    note->removeNoteFacetAtIndex(index);
}

// --- Text -----------------------------------------------------------------------------------------

bool LKFacetsCollectionViewItem::addHTMLString(const QString &html, const QString &plain)
{
    LKNoteFacet *facet = representedObject();
    LKScalableText *text = facet ? facet->scalableText() : nullptr;
    if (!text)
        return false;
    const QString newHtml = emptyAsNone(html);
    const QString newPlain = emptyAsNone(plain);
    // Equal text is not written, which leaves the model untouched. If either form differs both are
    // written, so the HTML and the plain text stay in step.
    if (emptyAsNone(text->htmlString()) == newHtml && emptyAsNone(text->plainString()) == newPlain)
        return false;
    text->setHtmlString(newHtml);
    text->setPlainString(newPlain);
    return true;
}

bool LKFacetsCollectionViewItem::commitText()
{
    LKTextFieldWebView *field = textFieldWebView();
    // Without a facet the edits stay unmarked in the field, since there is nowhere to store them.
    if (!field || !representedObject() || !field->hasEditsToCommit())
        return false;
    const bool wrote = addHTMLString(field->htmlString(), field->plainString());
    // Marked even when nothing was written, because the model then already holds the same text.
    field->markEditsCommitted();
    return wrote;
}

void LKFacetsCollectionViewItem::editText()
{
    // A hidden field is not given the focus, for instance on a spare card.
    if (LKTextFieldWebView *field = textFieldWebView(); field && field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
}

void LKFacetsCollectionViewItem::updateTextFieldWebView()
{
    LKTextFieldWebView *field = textFieldWebView();
    const LKNoteFacet *facet = representedObject();
    const LKScalableText *text = facet ? facet->scalableText() : nullptr;
    // Without text to show, the field is emptied and locked, so nothing can be typed that has no
    // place to go.
    if (!text) {
        field->setHtmlString(QString());
        field->setEnabled(false);
        updateTextControls();
        return;
    }
    field->setEnabled(true);
    // The look is set only where it changes: a pooled card shows the same
    // look for note after note, and each setting redoes the whole text.
    if (field->fontFamily() != text->fontFamily())
        field->setFontFamily(text->fontFamily());
    // A missing or unreadable colour gives an invalid QColor; the text then falls back to black
    // and the background to white.
    const QColor textColor = text->textColor().value<QColor>();
    if (field->textColor() != (textColor.isValid() ? textColor : QColor(Qt::black)))
        field->setTextColor(textColor);
    const QColor background = facet->backgroundColor().value<QColor>();
    if (field->backgroundColor() != (background.isValid() ? background : QColor(Qt::white)))
        field->setBackgroundColor(background);
    if (field->fontSizeOfStandardScale() != 14.0)
        field->setFontSizeOfStandardScale(14.0);
    if (field->textScale() != text->scale())
        field->setTextScale(text->scale());
    // Replaces whatever the field holds, so edits must be committed before this method is called.
    field->setHtmlString(text->htmlString());
    // 3 is right and 2 is centre; any other stored value shows as left.
    const int alignment = text->alignment();
    field->setTextAlignment(alignment == 3   ? LKTextFieldWebView::RightAlignment
                            : alignment == 2 ? LKTextFieldWebView::CenterAlignment
                                             : LKTextFieldWebView::LeftAlignment);
    updateTextControls();
}

void LKFacetsCollectionViewItem::updateTextControls()
{
    const unsigned style = textFieldWebView()->selectionTextStyle();
    // Must stay in the order in which buildFront adds the buttons. setChecked does not send
    // clicked, so showing the style never toggles it.
    const unsigned bits[] = {LKTextFieldWebView::BoldTextStyle, LKTextFieldWebView::ItalicTextStyle,
                             LKTextFieldWebView::UnderlineTextStyle};
    for (int i = 0; i < m_styleButtons.size(); ++i)
        m_styleButtons[i]->setChecked(style & bits[i]);
    updateFormatBar();
}

void LKFacetsCollectionViewItem::textFieldWebViewDidEndEditing(LKTextFieldWebView *field)
{
    if (field == textFieldWebView())
        commitText();
}

// --- Role -----------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::changeRole(const QString &typed)
{
    // Decides what a chosen or typed title means. Each way out reloads the role box, so it shows
    // the facet's actual role and not the raw typing.
    const QString title = typed.trimmed();
    LKNoteFacet *facet = representedObject();
    if (title.isEmpty() || !facet) {
        loadRole();
        return;
    }
    LKNoteFacetRole *current = facet->noteFacetRole();
    // A title that differs only in case is the same role; reloading restores the usual capitals.
    if (current && shownRoleTitle(current).compare(title, Qt::CaseInsensitive) == 0) {
        loadRole();
        return;
    }
    LKNoteFacetRole *existing = LKNoteFacetRole::fetchNoteFacetRoleWithLocalizedTitle(title, m_context);
    // Asks only when the title is new and the present role was made by a user, since only then are
    // both renaming and changing possible. A known title, or a present role that is not
    // user-created, goes straight to the change below.
    if (!existing && current && current->userCreated()) {
        // Kept in a member because roleRenamingAlertDidEnd takes only the return code.
        m_changeRoleTitle = title;
        AlertPresenter *alerts = m_alerts;
        if (!alerts && LKApplication::instance())
            alerts = LKApplication::instance()->alertPresenter();
        AlertPresenter::Alert alert;
        alert.message = tr("Do you want to rename the role, or change to a new one?");
        alert.information =
            tr("If you rename the role, it will also update any other facets using the same role. If you "
               "choose to change roles, an existing role will be used, or a new role created. Roles are "
               "case insensitive.");
        alert.defaultButton = tr("Change");
        alert.alternateButton = tr("Rename");
        // With no presenter at all the answer counts as Change, which leaves the old role's title
        // alone.
        const int code = alerts ? alerts->runModal(alert).returnCode : AlertPresenter::DefaultReturn;
        roleRenamingAlertDidEnd(code);
        return;
    }
    facet->setNoteFacetRole(LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(title, m_context));
    loadRole();
}

void LKFacetsCollectionViewItem::roleRenamingAlertDidEnd(int returnCode)
{
    // Looked up again, since the facet may have gone while the alert was open.
    LKNoteFacet *facet = representedObject();
    if (facet && !m_changeRoleTitle.isEmpty()) {
        // Renaming alters the role object itself, so each facet that uses it changes. That is why
        // the grid's labels are refreshed at the end. The title is stored in lower case and
        // capitalised for showing.
        if (returnCode == AlertPresenter::AlternateReturn && facet->noteFacetRole())
            facet->noteFacetRole()->setLowercaseTitle(m_changeRoleTitle.toLower());
        else if (returnCode == AlertPresenter::DefaultReturn)
            facet->setNoteFacetRole(
                LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(m_changeRoleTitle, m_context));
    }
    // With the title gone, another call without a new question changes nothing.
    m_changeRoleTitle.clear();
    loadRole();
    if (m_collectionView)
        m_collectionView->refreshLabels();
}

// --- Flip -----------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::flipFacet(bool withShift)
{
    // Taking the focus away ends any editing before the card turns. Only a focus in the card's own
    // window is touched.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_container->window() == focus->window())
        focus->clearFocus();
    clearCollectionViewSelection();
    // Leaving the front stores its text; leaving the back loads the front's text and look anew.
    if (!m_flipper->isFlipped())
        commitText();
    else
        updateTextFieldWebView();
    if (withShift && m_collectionView) {
        // The other cards follow the side this one is about to turn to. This card is flipped by
        // the grid too, as the first with no delay, so the method returns without flipping it
        // here.
        m_collectionView->flipAllFacetsToBack(!m_flipper->isFlipped(), m_collectionView->indexOfItem(this));
        return;
    }
    // Read just before the turn, so the back shows the current values.
    loadSettings();
    m_flipper->flip();
}

void LKFacetsCollectionViewItem::flipToBack()
{
    // Skips a card already on its back or still turning, so flipping all cards brings them to one
    // side instead of swapping them.
    if (!m_flipper->isFlipped() && !m_flipper->isFlipping()) {
        commitText();
        loadSettings();
        m_flipper->flip();
    }
}

void LKFacetsCollectionViewItem::flipToFront()
{
    // The mirror of flipToBack: the front is reloaded before it comes into view.
    if (m_flipper->isFlipped() && !m_flipper->isFlipping()) {
        updateTextFieldWebView();
        m_flipper->flip();
    }
}

bool LKFacetsCollectionViewItem::facetIsFlipped() const
{
    return m_flipper->isFlipped();
}

// --- Card size ------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::setFacetViewSize(const QSize &size)
{
    m_facetViewSize = size;
    // The container gets the whole cell, which is larger than the card, and then both faces get
    // the card size.
    m_container->resize(minimumSizeForFacetViewSize(size));
    adjustFacetViewSize();
}

void LKFacetsCollectionViewItem::adjustFacetViewSize()
{
    // An empty size would collapse both faces, so they keep the one they have.
    if (m_facetViewSize.isEmpty())
        return;
    if (m_flipper && m_flipper->isFlipped())
        m_backView->setSize(m_facetViewSize);
    else
        m_facetView->setSize(m_facetViewSize);
    // The hidden face follows, so a flip shows it in the same frame.
    if (m_flipper && m_flipper->isFlipped())
        m_facetView->setSize(m_facetViewSize);
    else
        m_backView->setSize(m_facetViewSize);
}

void LKFacetsCollectionViewItem::viewDidDisappear()
{
    viewWasRemovedFromSuperview();
    // Stores typing that had not been committed when the card left the screen.
    commitText();
}

// --- The collection view --------------------------------------------------------------------------

QWidget *LKFacetsCollectionViewItem::collectionView() const
{
    return m_collectionView;
}

bool LKFacetsCollectionViewItem::isSelected() const
{
    // The selection lives in the collection view alone, so no flag here can disagree with it.
    return m_collectionView && m_collectionView->selectedItem() == this;
}

void LKFacetsCollectionViewItem::setSelected(bool selected)
{
    if (!m_collectionView)
        return;
    // Deselecting acts only if this item is the selected one; otherwise it would clear another
    // card's selection.
    if (selected)
        m_collectionView->selectItem(this);
    else if (isSelected())
        m_collectionView->clearSelection();
}

bool LKFacetsCollectionViewItem::collectionViewHasSelection() const
{
    return m_collectionView && m_collectionView->selectedItem();
}

void LKFacetsCollectionViewItem::clearCollectionViewSelection()
{
    if (m_collectionView)
        m_collectionView->clearSelection();
}

// --- Pasteboard -----------------------------------------------------------------------------------

QStringList LKFacetsCollectionViewItem::dragTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
            QStringLiteral("text/plain")};
}

void LKFacetsCollectionViewItem::writeToPasteboard(QMimeData *data)
{
    // Fills data in several forms at once, so that each receiver can take the one it understands.
    // The object stays the caller's, and nothing is added without a facet.
    const LKNoteFacet *facet = representedObject();
    if (!data || !facet)
        return;
    if (m_imageView->hasImage())
        data->setImageData(m_imageView->image());
    // Other programs take the media as files: the image's, the video's and
    // the sound's.
    QList<QUrl> files;
    // The image's path is left out when no image is shown, so a file that could not be decoded is
    // not offered.
    for (const QString &path :
         {m_imageView->hasImage() ? facet->imagePath() : QString(), facet->videoPath(), facet->audioPath()}) {
        if (!path.isEmpty())
            files.append(QUrl::fromLocalFile(path));
    }
    // Without files no URL list is set, so receivers are not offered an empty one.
    if (!files.isEmpty())
        data->setUrls(files);
    // HTML keeps the styling for programs that read it, and plain text serves the rest.
    if (const LKScalableText *text = facet->scalableText()) {
        data->setHtml(text->htmlString());
        data->setText(text->plainString());
    }
    // The whole facet, which the note editor pastes as a new facet.
    data->setData(FacetPropertyListType, LKNotesPasteboardData::dataForFacet(facet, m_environment.paths()));
}

} // namespace lk
