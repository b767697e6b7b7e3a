#pragma once

// The rich-text field of a facet: a QTextEdit holding one facet's formatted
// text, with the field's look (font family, size by text-scale step, text
// colour, alignment, background) kept as document and widget state.
//
//     LKTextFieldWebView field(environment.scheduler());
//     field.setTextFieldDelegate(item);
//     field.setTextScale(facetText->scale());
//     field.setHtmlString(facetText->htmlString());
//     ...
//     facetText->setHtmlString(field.htmlString());
//
// HTML in: font sizes are resolved to pixels (FacetHtmlReader) before the
// document parses them, so that "150%" shows at 1.5 times the field's size.
// HTML out: FacetHtmlWriter's fragment, sizes relative to the field's size.
// While the text has not been edited since setHtmlString(), htmlString()
// answers the very string that was set, so showing a facet never rewrites
// the HTML another device or an import stored.
//
// The delegate hears of the person's edits only: typing, pasting, dropping
// and the editing commands (toggle..., insert...List, changeFont). Filling
// the field and setting its look call nothing back. Editing ends, for the
// delegate, when the focus moves anywhere after an edit.
//
// Nothing is loaded: images named in the text resolve to nothing (no local
// file is read, nothing is fetched), and a clicked link opens outside the
// program only for http, https and mailto.
//
// Some members keep the names the facet editor item calls (setTextColor,
// setFontFamily, textColor, fontFamily) and so hide QTextEdit's members of
// those names, which work on the selection instead of the whole field.
//
// Threads: main thread only. Deferred steps go through the scheduler given
// at creation and are cancelled when the field is destroyed.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <utility>

class QUrl;

namespace lk {

class Scheduler;
class LKTextFieldWebView;

// What the field tells its owner. Every member is optional (empty here).
class LKTextFieldWebViewDelegate
{
public:
    virtual ~LKTextFieldWebViewDelegate() = default;
    virtual void textFieldWebViewHTMLContentDidChange(LKTextFieldWebView *) {}
    virtual void textFieldWebViewDidBeginEditing(LKTextFieldWebView *) {}
    virtual void textFieldWebViewDidEndEditing(LKTextFieldWebView *) {}
    virtual void textFieldWebViewSelectionDidChange(LKTextFieldWebView *) {}
    virtual void textFieldWebViewFontDidChange(LKTextFieldWebView *) {}
};

class LKTextFieldWebView : public QTextEdit
{
    Q_OBJECT

public:
    // Bits of selectionTextStyle().
    enum TextStyle : unsigned
    {
        BoldTextStyle = 2,
        ItalicTextStyle = 4,
        UnderlineTextStyle = 8,
    };

    // textAlignment() values.
    enum Alignment : unsigned
    {
        LeftAlignment = 0,
        RightAlignment = 1,
        CenterAlignment = 2,
    };

    // A fresh field: step 300, standard size 16, "Helvetica", left
    // alignment, black text on white.
    explicit LKTextFieldWebView(Scheduler &scheduler, QWidget *parent = nullptr);
    ~LKTextFieldWebView() override;

    LKTextFieldWebViewDelegate *textFieldDelegate() const { return m_delegate; }
    void setTextFieldDelegate(LKTextFieldWebViewDelegate *delegate) { m_delegate = delegate; }

    // The text. Setting it selects the end of the text half a second later.
    void setHtmlString(const QString &html);
    QString htmlString() const;
    // Whether the text was edited since it was last set or handed over:
    // only then has the field anything to give its facet. A field left
    // behind by an undo or a merge still shows what it was given, and must
    // not write that back over the newer text.
    bool hasEditsToCommit() const { return !m_storedHtml.has_value(); }
    // The text as it stands has been handed to its facet.
    void markEditsCommitted() { m_storedHtml = htmlString(); }
    QString plainString() const;

    // Size: fontSizeForTextScale(textScale, fontSizeOfStandardScale) pixels.
    // A standard size that is not a finite number > 0 is refused (the old
    // one stays); the text's relative sizes follow a change. A step below
    // the smallest or above the largest is taken as that step (steps
    // between them that are none of the five show the standard size).
    static constexpr qint64 SmallestTextScale = 100;
    static constexpr qint64 LargestTextScale = 500;
    double fontSizeOfStandardScale() const { return m_fontSizeOfStandardScale; }
    void setFontSizeOfStandardScale(double size);
    qint64 textScale() const { return m_textScale; }
    void setTextScale(qint64 scale);
    // The container's pixel size now.
    double containerPixelSize() const;

    // The family as set. One that is not installed is kept as the field's
    // family but shown in the application's standard font.
    QString fontFamily() const;
    void setFontFamily(const QString &family);
    static bool isInstalledFontFamily(const QString &family);
    // No colour means black (text) and white (background), both ways.
    QColor textColor() const;
    void setTextColor(const QColor &color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    // 0 left, 1 right, anything else centre; answers 2 when never set.
    unsigned textAlignment() const;
    void setTextAlignment(unsigned alignment);

    unsigned selectionTextStyle() const;
    void toggleBoldSelectionTextStyle();
    void toggleItalicSelectionTextStyle();
    void toggleUnderlineSelectionTextStyle();
    void insertBulletList();
    void insertNumberedList();

    void selectEndOfText();

    // The font command: asks for a font, applies it to the selection, and
    // tells the delegate on the next pass of the scheduler.
    void changeFont();
    // Tests replace the dialog; the default runs a font dialog under the
    // scheduler's modal scope. Answers nothing when the person cancels.
    using FontChooser = std::function<std::optional<QFont>(const QFont &current)>;
    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }

    // Whether a clicked link with this URL is opened outside the program.
    static bool opensLink(const QUrl &url);

    // Images and other resources named by the text: none is ever loaded.
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    // Ctrl+B, Ctrl+I and Ctrl+U toggle bold, italic and underline here,
    // ahead of any menu item with the same key.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void contentsDidChange();
    void selectionDidChange();
    void focusDidChange(QWidget *old, QWidget *now);
    void updateFontSize();
    void applyAlignment();
    void alignAllBlocks();
    void applyPalette();
    void openLink(const QString &href);
    void endEditing();

    Scheduler &m_scheduler;
    LKTextFieldWebViewDelegate *m_delegate = nullptr;
    FontChooser m_fontChooser;

    double m_fontSizeOfStandardScale = 16.0;
    qint64 m_textScale = 300;
    QString m_fontFamily;
    std::optional<unsigned> m_alignment;
    QColor m_textColor = Qt::black;
    QColor m_backgroundColor = Qt::white;

    // The string of the last setHtmlString while the text is unedited.
    std::optional<QString> m_storedHtml;
    int m_quiet = 0; // > 0 while the field changes its own text
    bool m_textHasChanged = false;
    bool m_editing = false; // between the first edit and the end of editing
    bool m_dropping = false;
    std::pair<int, int> m_lastSelection{0, 0}; // anchor, position
    QPoint m_pressPosition;
    QString m_pressedAnchor;
};

} // namespace lk
