#include "editor/LKTextFieldWebView.h"

#include "editor/FacetHtmlWriter.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "foundation/ext/SealedTextDocument.h"
#include "model/entities/LKScalableText.h"
#include "ui/kit/FacetHtmlReader.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <cmath>
#include <limits>

namespace lk {

namespace {

// Holds the field quiet: its own changes of text and selection call back
// nothing.
class Quiet
{
public:
    explicit Quiet(int &depth) : m_depth(depth) { ++m_depth; }
    ~Quiet() { --m_depth; }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    int &m_depth;
};

// Whether a passage of the text has a size of its own (in pixels).
bool hasOwnSizes(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().hasProperty(QTextFormat::FontPixelSize))
                return true;
        }
    }
    return false;
}

// The field's font in a family; one that is not installed falls back to
// the application's standard font rather than to whatever the font
// matching picks.
void setFieldFamily(QFont &font, const QString &family)
{
    if (family.isEmpty() || LKTextFieldWebView::isInstalledFontFamily(family)) {
        font.setFamilies({family});
        return;
    }
    font.setFamilies({family, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
}

// The style keys the field takes itself.
enum class StyleKey
{
    None,
    Bold,
    Italic,
    Underline
};

StyleKey styleKey(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Bold))
        return StyleKey::Bold;
    if (event->matches(QKeySequence::Italic))
        return StyleKey::Italic;
    if (event->matches(QKeySequence::Underline))
        return StyleKey::Underline;
    return StyleKey::None;
}

// The colour as the field holds it: whole 0-255 components, each the
// component times 255 truncated (0.5 gives 127), alpha dropped. Worked on
// Qt's 16-bit components, where 65535 = 255 x 257 makes the division exact
// for every colour that already has whole 8-bit components.
QColor wholeComponents(const QColor &color)
{
    const QRgba64 rgb = color.toRgb().rgba64();
    const auto truncated = [](quint16 component) { return int(quint32(component) * 255 / 65535); };
    return QColor(truncated(rgb.red()), truncated(rgb.green()), truncated(rgb.blue()));
}

const QString SelectEndKey = QStringLiteral("selectEndOfText");
const QString FontDidChangeKey = QStringLiteral("fontDidChange");

std::optional<QFont> runFontDialog(Scheduler &scheduler, const QFont &current, QWidget *parent)
{
    // Under the scheduler's modal scope and in a loop of its own, like
    // every other modal dialog of the program.
    ModalScope modal(scheduler);
    QFontDialog dialog(current, parent ? parent->window() : nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    if (dialog.isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

} // namespace

LKTextFieldWebView::LKTextFieldWebView(Scheduler &scheduler, QWidget *parent)
    : QTextEdit(parent), m_scheduler(scheduler)
{
    Quiet quiet(m_quiet);
    // A resource named by the text (an <img src>, a style sheet) resolves to
    // nothing: the field never reads a file by itself.
    setDocument(new SealedTextDocument(this));
    setAcceptRichText(true);
    m_fontChooser = [this](const QFont &current) { return runFontDialog(m_scheduler, current, this); };

    m_fontFamily = QStringLiteral("Helvetica");
    updateFontSize();
    setTextAlignment(LeftAlignment);
    setTextColor(Qt::black);
    setBackgroundColor(Qt::white);

    connect(document(), &QTextDocument::contentsChanged, this, &LKTextFieldWebView::contentsDidChange);
    connect(this, &QTextEdit::cursorPositionChanged, this, &LKTextFieldWebView::selectionDidChange);
    connect(this, &QTextEdit::selectionChanged, this, &LKTextFieldWebView::selectionDidChange);
    connect(qApp, &QApplication::focusChanged, this, &LKTextFieldWebView::focusDidChange);
    // Setting the document and the font laid it out at the widget's first size; like
    // QTextEdit's own document, it waits for the field's real size instead
    // (a resize sets the page size again), so that text set into a field
    // not yet shown is not laid out for nothing.
    document()->setPageSize(QSizeF(0, 0));
}

LKTextFieldWebView::~LKTextFieldWebView()
{
    ++m_quiet;
    m_scheduler.cancelPreviousRequests(this);
    // QWidget's destructor moves the focus away and QTextEdit's changes the
    // cursor: neither may reach this part of the object any more.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(document(), nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
}

// Text -------------------------------------------------------------------

void LKTextFieldWebView::setHtmlString(const QString &html)
{
    {
        Quiet quiet(m_quiet);
        FacetHtmlWriter::load(*document(), html, containerPixelSize());
        // Left is what a line without an alignment of its own shows.
        if (m_alignment != LeftAlignment)
            applyAlignment();
        m_storedHtml = html;
        // The cursor is left where the new text put it (not moved, which
        // would lay the text out now rather than when it is first shown).
        m_lastSelection = {textCursor().anchor(), textCursor().position()};
    }
    m_scheduler.cancelPreviousRequests(this, SelectEndKey);
    m_scheduler.schedule(
        0.5, [this] { selectEndOfText(); }, FireMode::Common, this, SelectEndKey);
}

QString LKTextFieldWebView::htmlString() const
{
    if (m_storedHtml)
        return *m_storedHtml;
    return FacetHtmlWriter::write(*document(), containerPixelSize());
}

QString LKTextFieldWebView::plainString() const
{
    return document()->toPlainText();
}

void LKTextFieldWebView::selectEndOfText()
{
    Quiet quiet(m_quiet);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    m_lastSelection = {cursor.anchor(), cursor.position()};
}

// Look -------------------------------------------------------------------

void LKTextFieldWebView::setFontSizeOfStandardScale(double size)
{
    if (!std::isfinite(size) || size <= 0.0 || size > FacetHtmlReader::MaximumPixelSize) {
        qCWarning(lcUi) << "A standard font size of" << size << "is refused; the field keeps"
                        << m_fontSizeOfStandardScale;
        return;
    }
    m_fontSizeOfStandardScale = size;
    updateFontSize();
}

void LKTextFieldWebView::setTextScale(qint64 scale)
{
    m_textScale = qBound(SmallestTextScale, scale, LargestTextScale);
    updateFontSize();
}

double LKTextFieldWebView::containerPixelSize() const
{
    const int step = int(qBound(qint64(std::numeric_limits<int>::min()), m_textScale,
                                qint64(std::numeric_limits<int>::max())));
    return qBound(FacetHtmlReader::MinimumPixelSize, fontSizeForTextScale(step, m_fontSizeOfStandardScale),
                  5.0 * FacetHtmlReader::MaximumPixelSize);
}

void LKTextFieldWebView::updateFontSize()
{
    Quiet quiet(m_quiet);
    // The text's own sizes are pixels relative to the old size: written out
    // relative to it and read back relative to the new one.
    const bool hasSizes = hasOwnSizes(*document());
    const QString html = hasSizes ? htmlString() : QString();
    const double oldSize = document()->defaultFont().pixelSize();

    QFont font = document()->defaultFont();
    setFieldFamily(font, m_fontFamily);
    font.setPixelSize(int(containerPixelSize()));
    QWidget::setFont(font);
    document()->setDefaultFont(font);

    if (hasSizes && oldSize != font.pixelSize()) {
        const auto stored = m_storedHtml;
        const int position = textCursor().position();
        FacetHtmlWriter::load(*document(), html, containerPixelSize());
        applyAlignment();
        m_storedHtml = stored;
        QTextCursor cursor(document());
        cursor.setPosition(qMin(position, document()->characterCount() - 1));
        setTextCursor(cursor);
    }
}

QString LKTextFieldWebView::fontFamily() const
{
    return m_fontFamily;
}

void LKTextFieldWebView::setFontFamily(const QString &family)
{
    Quiet quiet(m_quiet);
    m_fontFamily = family;
    QFont font = document()->defaultFont();
    setFieldFamily(font, family);
    QWidget::setFont(font);
    document()->setDefaultFont(font);
}

bool LKTextFieldWebView::isInstalledFontFamily(const QString &family)
{
    return !family.isEmpty() && QFontDatabase::hasFamily(family);
}

QColor LKTextFieldWebView::textColor() const
{
    return m_textColor;
}

void LKTextFieldWebView::setTextColor(const QColor &color)
{
    m_textColor = color.isValid() ? wholeComponents(color) : QColor(Qt::black);
    applyPalette();
}

QColor LKTextFieldWebView::backgroundColor() const
{
    return m_backgroundColor;
}

void LKTextFieldWebView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color.isValid() ? wholeComponents(color) : QColor(Qt::white);
    applyPalette();
}

void LKTextFieldWebView::applyPalette()
{
    QPalette palette = this->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, m_textColor);
        palette.setColor(group, QPalette::Base, m_backgroundColor);
    }
    setPalette(palette);
}

unsigned LKTextFieldWebView::textAlignment() const
{
    return m_alignment.value_or(CenterAlignment);
}

void LKTextFieldWebView::setTextAlignment(unsigned alignment)
{
    m_alignment = alignment == LeftAlignment    ? LeftAlignment
                  : alignment == RightAlignment ? RightAlignment
                                                : CenterAlignment;
    applyAlignment();
}

void LKTextFieldWebView::applyAlignment()
{
    if (!m_alignment)
        return;
    Quiet quiet(m_quiet);
    // The alignment is the field's, not an edit of the text: it stays out of
    // the undo history when there is none yet (a freshly filled field).
    const bool freshHistory = !document()->isUndoAvailable() && !document()->isRedoAvailable();
    if (freshHistory)
        document()->setUndoRedoEnabled(false);
    alignAllBlocks();
    if (freshHistory)
        document()->setUndoRedoEnabled(true);
}

void LKTextFieldWebView::alignAllBlocks()
{
    if (!m_alignment)
        return;
    QTextCursor cursor(document());
    // Inside an edit block the cursor does not lay its block out to learn
    // where it stands, and placed by position (not moved to the start and
    // end) it looks up no frames; the format lands the same, in one change.
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(qMax(0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    QTextBlockFormat format;
    format.setAlignment(*m_alignment == LeftAlignment    ? Qt::AlignLeft
                        : *m_alignment == RightAlignment ? Qt::AlignRight
                                                         : Qt::AlignHCenter);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

// Editing commands --------------------------------------------------------

unsigned LKTextFieldWebView::selectionTextStyle() const
{
    const QTextCharFormat format = textCursor().charFormat();
    unsigned style = 0;
    if (format.fontWeight() > QFont::Medium)
        style |= BoldTextStyle;
    if (format.fontItalic())
        style |= ItalicTextStyle;
    if (format.fontUnderline())
        style |= UnderlineTextStyle;
    return style;
}

void LKTextFieldWebView::toggleBoldSelectionTextStyle()
{
    QTextCharFormat format;
    format.setFontWeight((selectionTextStyle() & BoldTextStyle) ? QFont::Normal : QFont::Bold);
    mergeCurrentCharFormat(format);
}

void LKTextFieldWebView::toggleItalicSelectionTextStyle()
{
    QTextCharFormat format;
    format.setFontItalic(!(selectionTextStyle() & ItalicTextStyle));
    mergeCurrentCharFormat(format);
}

void LKTextFieldWebView::toggleUnderlineSelectionTextStyle()
{
    QTextCharFormat format;
    format.setFontUnderline(!(selectionTextStyle() & UnderlineTextStyle));
    mergeCurrentCharFormat(format);
}

namespace {

void insertList(QTextEdit &field, QTextListFormat::Style style)
{
    QTextCursor cursor = field.textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (cursor.block().text().isEmpty())
        cursor.createList(style);
    else
        cursor.insertList(style);
    cursor.endEditBlock();
    field.setTextCursor(cursor);
}

} // namespace

void LKTextFieldWebView::insertBulletList()
{
    insertList(*this, QTextListFormat::ListDisc);
}

void LKTextFieldWebView::insertNumberedList()
{
    insertList(*this, QTextListFormat::ListDecimal);
}

void LKTextFieldWebView::changeFont()
{
    QFont current = textCursor().charFormat().font();
    if (current.pixelSize() <= 0)
        current.setPixelSize(int(containerPixelSize()));
    // The dialog runs a loop of its own, in which the field may go away.
    const QPointer<LKTextFieldWebView> alive(this);
    const std::optional<QFont> chosen = m_fontChooser ? m_fontChooser(current) : std::nullopt;
    if (!alive)
        return;
    if (chosen) {
        // The field's family is the facet's, set by its owner; a passage of
        // the text takes the chosen weight, slant, underline and size.
        QTextCharFormat format;
        format.setFontWeight(chosen->weight());
        format.setFontItalic(chosen->italic());
        format.setFontUnderline(chosen->underline());
        double pixels = chosen->pixelSize();
        if (pixels <= 0)
            pixels = chosen->pointSizeF() * logicalDpiY() / 72.0;
        if (pixels >= FacetHtmlReader::MinimumPixelSize && pixels <= FacetHtmlReader::MaximumPixelSize)
            format.setProperty(QTextFormat::FontPixelSize, int(std::lround(pixels)));
        mergeCurrentCharFormat(format);
    }
    m_scheduler.cancelPreviousRequests(this, FontDidChangeKey);
    m_scheduler.schedule(
        0.0,
        [this] {
            if (m_delegate)
                m_delegate->textFieldWebViewFontDidChange(this);
        },
        FireMode::Common, this, FontDidChangeKey);
}

// Reports -----------------------------------------------------------------

void LKTextFieldWebView::contentsDidChange()
{
    if (m_quiet > 0)
        return;
    m_storedHtml.reset();
    if (!m_editing) {
        m_editing = true;
        if (m_delegate)
            m_delegate->textFieldWebViewDidBeginEditing(this);
    }
    if (m_delegate)
        m_delegate->textFieldWebViewHTMLContentDidChange(this);
    m_textHasChanged = true;
}

void LKTextFieldWebView::selectionDidChange()
{
    if (m_quiet > 0)
        return;
    const QTextCursor cursor = textCursor();
    const std::pair<int, int> selection{cursor.anchor(), cursor.position()};
    if (selection == m_lastSelection)
        return;
    m_lastSelection = selection;
    if (m_delegate)
        m_delegate->textFieldWebViewSelectionDidChange(this);
}

void LKTextFieldWebView::focusDidChange(QWidget *old, QWidget *now)
{
    QWidget *ownWindow = window();
    const bool inOwnWindow = (old && old->window() == ownWindow) || (now && now->window() == ownWindow);
    if (!inOwnWindow)
        return;
    if (m_textHasChanged)
        endEditing();
    m_textHasChanged = false;
}

void LKTextFieldWebView::endEditing()
{
    m_editing = false;
    if (m_delegate)
        m_delegate->textFieldWebViewDidEndEditing(this);
}

// Input -------------------------------------------------------------------

bool LKTextFieldWebView::event(QEvent *event)
{
    // A menu item with the same key (Ctrl+I is Get Info) would take the key
    // before the field sees it.
    if (event->type() == QEvent::ShortcutOverride && !isReadOnly() &&
        styleKey(static_cast<QKeyEvent *>(event)) != StyleKey::None) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void LKTextFieldWebView::keyPressEvent(QKeyEvent *event)
{
    const StyleKey key = isReadOnly() ? StyleKey::None : styleKey(event);
    switch (key) {
    case StyleKey::Bold:
        toggleBoldSelectionTextStyle();
        break;
    case StyleKey::Italic:
        toggleItalicSelectionTextStyle();
        break;
    case StyleKey::Underline:
        toggleUnderlineSelectionTextStyle();
        break;
    case StyleKey::None:
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LKTextFieldWebView::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasHtml()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // A paste keeps the tags and colours of its source and nothing else of
    // its styles; a drop keeps its styles, sizes resolved like set text.
    const QString html = m_dropping ? FacetHtmlReader::resolveFontSizes(source->html(), containerPixelSize())
                                    : FacetHtmlReader::cleanPastedHtml(source->html());
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertHtml(html);
    alignAllBlocks(); // pasted lines bring blocks of their own
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LKTextFieldWebView::dropEvent(QDropEvent *event)
{
    m_dropping = true;
    QTextEdit::dropEvent(event);
    m_dropping = false;
}

QVariant LKTextFieldWebView::loadResource(int, const QUrl &)
{
    return {};
}

void LKTextFieldWebView::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->position().toPoint();
    m_pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(m_pressPosition) : QString();
    QTextEdit::mousePressEvent(event);
}

void LKTextFieldWebView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    const QPoint position = event->position().toPoint();
    const QString anchor = m_pressedAnchor;
    m_pressedAnchor.clear();
    if (event->button() != Qt::LeftButton || anchor.isEmpty())
        return;
    if ((position - m_pressPosition).manhattanLength() > QApplication::startDragDistance() ||
        anchorAt(position) != anchor)
        return;
    openLink(anchor);
}

bool LKTextFieldWebView::opensLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

void LKTextFieldWebView::openLink(const QString &href)
{
    const QUrl url(href);
    if (!opensLink(url)) {
        // The text comes from imports, peers and downloads: a link of any
        // other kind (file, script, a program's own scheme) is not followed.
        qCWarning(lcUi) << "A link in a facet's text is not opened: its scheme" << url.scheme()
                        << "is not one of http, https or mailto.";
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace lk
