/*
 * Checks the rich-text field by which a facet is edited: its sizes, colours and alignment, what it
 * writes back as HTML, and what it takes from paste, drop, links and pictures. Most tests use a
 * fixture that joins a field to a virtual clock and to a delegate that logs its calls by name, so
 * delayed work runs when the clock is advanced and the order of calls can be compared. A recurring
 * rule is that text set into the field is answered unchanged until an edit, after which the field
 * writes its own markup. The display tests at the end use real window focus and another program's
 * clipboard.
 */
#include "support/HostilePictures.h"
#include "UrlRecorder.h"
#include "editor/FacetHtmlWriter.h"
#include "editor/LKTextFieldWebView.h"
#include "ui/kit/DisplayTestSupport.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFile>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// GoogleTest finds PrintTo through the namespace of the printed type, so the overloads are
// declared where Qt declares its strings. They make a failed comparison show readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &string, std::ostream *out)
{
    *out << '"' << string.toStdString() << '"';
}
inline void PrintTo(const QStringList &strings, std::ostream *out)
{
    *out << strings.join(QStringLiteral(" | ")).toStdString();
}
QT_END_NAMESPACE

namespace lk {
namespace {

// Writes one word for each call, in the order of the calls, and ignores which field called. Tests
// clear the log between steps to look at a single step.
class RecordingDelegate : public LKTextFieldWebViewDelegate
{
public:
    void textFieldWebViewHTMLContentDidChange(LKTextFieldWebView *) override
    {
        log.append(QStringLiteral("change"));
    }
    void textFieldWebViewDidBeginEditing(LKTextFieldWebView *) override
    {
        log.append(QStringLiteral("begin"));
    }
    void textFieldWebViewDidEndEditing(LKTextFieldWebView *) override { log.append(QStringLiteral("end")); }
    void textFieldWebViewSelectionDidChange(LKTextFieldWebView *) override
    {
        log.append(QStringLiteral("selection"));
    }
    void textFieldWebViewFontDidChange(LKTextFieldWebView *) override { log.append(QStringLiteral("font")); }
    QStringList log;
};

// A small real picture in the folder; its path, or empty on failure.
QString writePicture(const QTemporaryDir &folder, const QString &name)
{
    // The image format follows from the file name's suffix, so the name has to end in one that Qt
    // can write, such as ".png".
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = folder.filePath(name);
    return image.save(path) ? path : QString();
}

struct FieldFixture : ::testing::Test
{
    // Time stands still until a test advances the clock, so delayed work such as selecting the end
    // of the text does not run by itself. The delegate is attached before the field is resized, so
    // a call caused by the setup would show in the log.
    FieldFixture() : environment(Environment::makeVirtual()), field(environment->scheduler())
    {
        field.setTextFieldDelegate(&delegate);
        field.resize(400, 200);
    }

    // The environment was made virtual, so there is a virtual clock to refer to.
    VirtualClock &clock() { return *environment->virtualClock(); }

    // The pixel size of the character at position (0-based) of the text.
    int pixelSizeAt(int position)
    {
        // A cursor reports the format of the character before it, hence the step of one. In
        // "abcd", position 1 puts the cursor at 2 and yields the format of "b".
        QTextCursor cursor(field.document());
        cursor.setPosition(position + 1);
        const QTextCharFormat format = cursor.charFormat();
        // A character with no pixel size of its own is shown at the size of the document's default
        // font.
        return format.hasProperty(QTextFormat::FontPixelSize) ? format.intProperty(QTextFormat::FontPixelSize)
                                                              : field.document()->defaultFont().pixelSize();
    }

    void selectAll()
    {
        // The cursor is a copy; the field's selection changes when it is set back.
        QTextCursor cursor(field.document());
        cursor.select(QTextCursor::Document);
        field.setTextCursor(cursor);
    }

    // The order matters: members are destroyed in reverse, so the field goes first, while the
    // delegate and the scheduler it was given still exist.
    std::unique_ptr<Environment> environment;
    RecordingDelegate delegate;
    LKTextFieldWebView field;
};

using TextField = FieldFixture;

TEST_F(TextField, StartsAtTheStandardLook)
{
    EXPECT_EQ(field.textScale(), 300);
    EXPECT_EQ(field.fontSizeOfStandardScale(), 16.0);
    EXPECT_EQ(field.fontFamily(), QStringLiteral("Helvetica"));
    EXPECT_EQ(field.textAlignment(), 0u);
    EXPECT_EQ(field.textColor(), QColor(Qt::black));
    EXPECT_EQ(field.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(field.document()->defaultFont().pixelSize(), 16);
    EXPECT_EQ(field.htmlString(), QString());
    // Neither construction nor resizing counts as something to tell the delegate.
    EXPECT_TRUE(delegate.log.isEmpty());
}

TEST_F(TextField, SizeFollowsTheTextScaleStep)
{
    struct Step
    {
        qint64 scale;
        double standard;
        int pixels;
    };
    // At a standard size of 14, steps 100 to 500 give 7, 11, 14, 28 and 70 pixels: half, about
    // four fifths, the same, double and five times. A scale that is not one of the steps, 250,
    // gives the standard size. At 16, step 500 gives 80 and step 100 gives 8.
    const Step steps[] = {{100, 14, 7},  {200, 14, 11}, {300, 14, 14}, {400, 14, 28},
                          {500, 14, 70}, {250, 14, 14}, {500, 16, 80}, {100, 16, 8}};
    for (const Step &step : steps) {
        // The same field goes through all rows, so each row also checks the change from the sizes
        // before it. The document's font and the widget's font must agree.
        field.setFontSizeOfStandardScale(step.standard);
        field.setTextScale(step.scale);
        EXPECT_EQ(field.document()->defaultFont().pixelSize(), step.pixels) << step.scale;
        EXPECT_EQ(field.font().pixelSize(), step.pixels) << step.scale;
    }
    // A standard size that is no size is refused; the old one stays.
    field.setFontSizeOfStandardScale(20);
    // At step 300 the pixel size equals the standard size, so a bad value that got through would
    // show directly as something other than 20.
    field.setTextScale(300);
    for (const double bad : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e6}) {
        field.setFontSizeOfStandardScale(bad);
        EXPECT_EQ(field.fontSizeOfStandardScale(), 20.0) << bad;
        EXPECT_EQ(field.document()->defaultFont().pixelSize(), 20) << bad;
    }
    EXPECT_TRUE(delegate.log.isEmpty());
}

// QTextDocument ignores "150%": the field shows it at 1.5 times its size,
// and the text's sizes follow a change of step.
TEST_F(TextField, RelativeSizesShowAndFollowTheStep)
{
    // Percentages multiply when nested: "c" is 50% of 16, which is 8, and "d" is 300% of that 8,
    // which is 24. "b" is 150% of 16, also 24.
    const QString html = QStringLiteral("a<span style=\"font-size: 150%\">b</span><span style=\"font-size: "
                                        "50%\">c<span style=\"font-size: 300%\">d</span></span>");
    field.setHtmlString(html);
    EXPECT_EQ(field.plainString(), QStringLiteral("abcd"));
    EXPECT_EQ(pixelSizeAt(0), 16);
    EXPECT_EQ(pixelSizeAt(1), 24);
    EXPECT_EQ(pixelSizeAt(2), 8);
    EXPECT_EQ(pixelSizeAt(3), 24);
    // Step 400 doubles the base from 16 to 32, and the relative sizes keep their proportion: 24
    // becomes 48 and 8 becomes 16.
    field.setTextScale(400);
    EXPECT_EQ(pixelSizeAt(0), 32);
    EXPECT_EQ(pixelSizeAt(1), 48);
    EXPECT_EQ(pixelSizeAt(2), 16);
    EXPECT_EQ(field.htmlString(), html) << "unedited, the set string stands";
    EXPECT_TRUE(delegate.log.isEmpty());
}

TEST_F(TextField, UneditedTextAnswersTheStringThatWasSet)
{
    // The markup is one the field would not write itself, with upper-case tags, an unquoted
    // attribute and a double space, so an answer that had been rewritten would differ.
    const QString stored =
        QStringLiteral("<DIV class=x>Odd  <b style='font-size:24px'>markup</b></DIV><p>two</p>");
    field.setHtmlString(stored);
    // Changes of look and the delayed selection are not edits, so the stored string must outlast
    // them.
    field.setTextAlignment(2);
    field.setFontFamily(QStringLiteral("Times"));
    field.setTextColor(Qt::red);
    clock().advance(1.0); // the end of the text is selected
    EXPECT_EQ(field.htmlString(), stored);

    // One character typed: now the field writes its own fragment.
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_Exclam);
    // The rewritten text drops the class, folds the double space into one and turns the paragraph
    // into a div. The size of 24 pixels becomes 150% of the base of 16.
    EXPECT_EQ(field.htmlString(),
              QStringLiteral("Odd <b><span style=\"font-size: 150%\">markup</span></b><div>two!</div>"));
    EXPECT_EQ(field.plainString(), QStringLiteral("Odd markup\ntwo!"));
}

TEST_F(TextField, OnlyEditsCallTheDelegate)
{
    field.setHtmlString(QStringLiteral("abc"));
    field.setTextScale(400);
    field.setTextAlignment(1);
    field.setBackgroundColor(Qt::yellow);
    // Selecting the end explicitly, and then letting the delayed selection come due, must be as
    // silent as the setters above.
    field.selectEndOfText();
    clock().advance(1.0);
    EXPECT_TRUE(delegate.log.isEmpty()) << delegate.log.join(' ').toStdString();

    QTest::keyClicks(&field, QStringLiteral("de"));
    // For each key the selection moves before the change is told. Editing begins once, with the
    // first key, so the second key adds a selection and a change but no second "begin".
    EXPECT_EQ(delegate.log, QStringList({"selection", "begin", "change", "selection", "change"}));
    delegate.log.clear();
    // Moving the cursor is a change of selection and not of the text.
    QTest::keyClick(&field, Qt::Key_Left);
    EXPECT_EQ(delegate.log, QStringList({"selection"}));
    EXPECT_EQ(field.htmlString(), QStringLiteral("abcde"));
}

TEST_F(TextField, SelectsTheEndOfTheTextHalfASecondLater)
{
    field.setHtmlString(QStringLiteral("hello"));
    // The cursor is put back to the start, and the log cleared of that move, so that only the
    // delayed selection is observed below.
    QTextCursor start(field.document());
    field.setTextCursor(start); // as a click would
    delegate.log.clear();
    // The two steps stand on either side of half a second: at 0.49 the cursor has not moved, at
    // 0.51 it is after the fifth character.
    clock().advance(0.49);
    EXPECT_EQ(field.textCursor().position(), 0);
    clock().advance(0.02);
    EXPECT_EQ(field.textCursor().position(), 5);
    EXPECT_TRUE(delegate.log.isEmpty());
}

// A field lays its text out once it has its size, not while text is set
// into it unseen.
TEST(TextFieldLayout, TextSetBeforeShowingIsLaidOutWhenShown)
{
    // The fixture is not used because it gives its field a size at once; here the text has to come
    // before the size.
    auto environment = Environment::makeVirtual();
    LKTextFieldWebView field(environment->scheduler());
    field.setHtmlString(QStringLiteral("a line long enough to need a width<div>and a second one</div>"));
    // A page width of zero means that no layout has been made for a width yet.
    EXPECT_EQ(field.document()->pageSize().width(), 0.0);
    field.resize(300, 200);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_GT(field.document()->pageSize().width(), 100.0);
    // The two blocks need at least one line of 16 pixels each, and the second block must start
    // below the first line.
    EXPECT_GT(field.document()->size().height(), 2 * 16.0);
    EXPECT_GT(field.cursorRect(QTextCursor(field.document()->lastBlock())).top(), 16);
}

TEST_F(TextField, StyleBitsAndToggles)
{
    // The bits follow from the steps below: bold and underline together read 10, and 8 is left
    // once bold is off, so bold is 2 and underline 8. Turning italic on and underline off leaves
    // 4, which is italic.
    field.setHtmlString(QStringLiteral("<b><u>x</u></b>y"));
    QTextCursor cursor(field.document());
    // Position 0 is the anchor and position 1 the end, so just the "x" is selected and "y" must
    // stay unstyled.
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    EXPECT_EQ(field.selectionTextStyle(), 10u);
    field.toggleBoldSelectionTextStyle();
    EXPECT_EQ(field.selectionTextStyle(), 8u);
    field.toggleItalicSelectionTextStyle();
    field.toggleUnderlineSelectionTextStyle();
    EXPECT_EQ(field.selectionTextStyle(), 4u);
    EXPECT_EQ(field.htmlString(), QStringLiteral("<i>x</i>y"));
    EXPECT_TRUE(delegate.log.contains(QStringLiteral("change")));
}

TEST_F(TextField, ListsReplaceTheSelection)
{
    field.insertBulletList();
    QTest::keyClicks(&field, QStringLiteral("a"));
    // The typed letter lands in the new item, so inserting a list leaves the cursor inside it.
    EXPECT_EQ(field.htmlString(), QStringLiteral("<ul><li>a</li></ul>"));

    field.setHtmlString(QStringLiteral("one two"));
    QTextCursor cursor(field.document());
    // Characters 3 to 7 are " two" with its leading space. The list takes the place of all of it,
    // and an item left empty is written with a line break inside.
    cursor.setPosition(3);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    field.insertNumberedList();
    EXPECT_EQ(field.htmlString(), QStringLiteral("one<ol><li><br></li></ol>"));
}

TEST_F(TextField, AlignmentAndColours)
{
    // Values up to 2 are kept, and one beyond the range, here 7, reads back as 2.
    const std::pair<unsigned, unsigned> alignments[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}};
    field.setHtmlString(QStringLiteral("a<div>b</div>"));
    for (const auto &[set, read] : alignments) {
        field.setTextAlignment(set);
        EXPECT_EQ(field.textAlignment(), read);
    }
    field.setTextAlignment(1);
    // The alignment belongs to the field and not to the text, so text set later takes it too, in
    // each of its blocks.
    field.setHtmlString(QStringLiteral("c<div>d</div>"));
    for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignRight);
    EXPECT_FALSE(field.document()->isUndoAvailable()) << "filling the field is not an edit to undo";

    // The alpha of 40 is dropped; the text colour is held opaque, in the field and in its palette
    // alike.
    field.setTextColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(field.textColor(), QColor(10, 20, 30));
    EXPECT_EQ(field.palette().color(QPalette::Text), QColor(10, 20, 30));
    // An invalid colour brings back the default, which is black for text and, further down, white
    // for the background.
    field.setTextColor(QColor());
    EXPECT_EQ(field.textColor(), QColor(Qt::black));
    // Fractions become whole components truncated, not rounded; whole
    // components stay exactly as they are, whatever their way in.
    const std::pair<QColor, QColor> colours[] = {
        {QColor::fromRgbF(0.5f, 0.25f, 1.0f), QColor(127, 63, 255)},
        {QColor::fromRgbF(0.999f, 0.001f, 0.0f), QColor(254, 0, 0)},
        {QColor(128, 1, 254), QColor(128, 1, 254)},
        {QColor::fromRgbF(128 / 255.0f, 64 / 255.0f, 1 / 255.0f), QColor(128, 64, 1)},
        {QColor::fromHsvF(0.0f, 1.0f, 0.5f), QColor(127, 0, 0)},
    };
    // Worked out: 0.5 of 255 is 127.5 and becomes 127, 0.25 is 63.75 and becomes 63, 0.999 is
    // 254.7 and becomes 254. A component that was exactly 128 stays 128. Text and background
    // follow the same rule.
    for (const auto &[set, held] : colours) {
        field.setBackgroundColor(set);
        EXPECT_EQ(field.backgroundColor(), held) << set.name().toStdString();
        EXPECT_EQ(field.palette().color(QPalette::Base), held);
        field.setTextColor(set);
        EXPECT_EQ(field.textColor(), held) << set.name().toStdString();
    }
    field.setBackgroundColor(QColor());
    EXPECT_EQ(field.backgroundColor(), QColor(Qt::white));
}

TEST_F(TextField, ChangeFontAppliesTheChoiceAndCallsBackNextPass)
{
    field.setHtmlString(QStringLiteral("abc"));
    selectAll();
    QFont chosen;
    chosen.setBold(true);
    chosen.setPixelSize(40);
    // The chooser takes the place of the dialog. It is given the font of the selection and returns
    // the choice, or nothing when the user cancels.
    field.setFontChooser([&](const QFont &current) {
        EXPECT_EQ(current.pixelSize(), 16);
        return std::optional<QFont>(chosen);
    });
    field.changeFont();
    // The callback is not made within changeFont but scheduled. Advancing the clock by zero runs
    // what is due without letting time pass.
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("font")));
    clock().advance(0);
    EXPECT_EQ(delegate.log.count(QStringLiteral("font")), 1);
    // The chosen 40 pixels are written relative to the base of 16, which gives 250%.
    EXPECT_EQ(field.htmlString(), QStringLiteral("<b><span style=\"font-size: 250%\">abc</span></b>"));

    // Cancelled: nothing changes, the callback still comes.
    delegate.log.clear();
    field.setFontChooser([](const QFont &) { return std::optional<QFont>(); });
    field.changeFont();
    clock().advance(0);
    EXPECT_EQ(delegate.log, QStringList({"font"}));
}

// The dialog's loop runs whatever else is due: a field closed meanwhile is
// not touched afterwards, and its callback never comes.
TEST(TextFieldFont, AFieldGoneWhileTheDialogIsUpIsLeftAlone)
{
    auto environment = Environment::makeVirtual();
    RecordingDelegate delegate;
    // The field is on the heap because the chooser deletes it in the middle of changeFont, as
    // closing a window during the dialog would.
    auto *field = new LKTextFieldWebView(environment->scheduler());
    field->setTextFieldDelegate(&delegate);
    field->setFontChooser([&](const QFont &current) {
        delete field;
        return std::optional<QFont>(current);
    });
    field->changeFont();
    // A full second would bring a scheduled font callback due, so an empty log shows that none was
    // left behind.
    environment->virtualClock()->advance(1.0);
    EXPECT_TRUE(delegate.log.isEmpty());
}

TEST_F(TextField, TheFontDialogRunsUnderTheModalScope)
{
    Scheduler &scheduler = environment->scheduler();
    // Starts at a depth that cannot occur, so the check below fails if the dialog was never seen.
    int depthWhileUp = -1;
    bool sawDialog = false;
    auto closeDialog = [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFontDialog *>(widget); dialog && dialog->isVisible()) {
                sawDialog = true;
                depthWhileUp = scheduler.modalDepth();
                dialog->reject();
            }
        }
    };
    // changeFont does not return while the dialog is up, so something inside the dialog's own
    // event loop has to close it. A timer of zero interval fires there again and again until the
    // dialog is visible and can be rejected.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, closeDialog);
    closer.start(0);
    field.setHtmlString(QStringLiteral("abc"));
    field.changeFont();
    closer.stop();
    EXPECT_TRUE(sawDialog);
    // The modal depth is 1 while the dialog is up and back to 0 once changeFont has returned.
    EXPECT_EQ(depthWhileUp, 1);
    EXPECT_EQ(scheduler.modalDepth(), 0);
    EXPECT_EQ(field.htmlString(), QStringLiteral("abc"));
}

TEST_F(TextField, PasteKeepsTagsAndColoursOnly)
{
    field.setHtmlString(QStringLiteral("x"));
    // Lets the delayed selection of the end come due, so that the paste goes after the "x".
    clock().advance(1.0);
    // The clipboard takes ownership of the data, so it is created on the heap and not deleted
    // here.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<span style=\"font-size: 40px; color: rgb(0, 128, 0); font-family: Times; "
                                 "background: yellow\">g</span>"
                                 "<b>b</b><span style=\"font-weight: bold; font-style: italic\">n</span><a "
                                 "href=\"https://e.org/\">l</a>"));
    mime->setText(QStringLiteral("gbnl"));
    QGuiApplication::clipboard()->setMimeData(mime);
    field.paste();
    // The colour survives while size, font and background go. Bold from a tag stays, but bold and
    // italic given by a style do not, so "n" comes out plain. The link is kept.
    EXPECT_EQ(
        field.htmlString(),
        QStringLiteral(
            "x<span style=\"color: rgb(0, 128, 0)\">g</span><b>b</b>n<a href=\"https://e.org/\">l</a>"));
    // A paste is an edit like typing: editing begins once, and before the change is told.
    EXPECT_EQ(delegate.log.count(QStringLiteral("begin")), 1);
    EXPECT_LT(delegate.log.indexOf(QStringLiteral("begin")), delegate.log.indexOf(QStringLiteral("change")));
}

// Dropped styled text is not cleaned (only pasted text is): its sizes are
// resolved like set text, its handlers dropped like any text's.
TEST_F(TextField, DropKeepsItsStyles)
{
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // The drag events borrow the data and do not own it, so it can live on the stack until the
    // last of them has been sent.
    QMimeData mime;
    mime.setHtml(
        QStringLiteral("<span style=\"font-size: 150%; color: rgb(0, 0, 255)\" onclick=\"x()\">d</span>"));
    // The events come in the order of a real drag, enter, move and drop, and go to the viewport,
    // which is the widget that receives them in a scrolling text field.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field.viewport(), &enter);
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field.viewport(), &move);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field.viewport(), &drop);
    // The 150% survives, where a paste would have dropped it, and the click handler is gone.
    EXPECT_EQ(field.htmlString(),
              QStringLiteral("<span style=\"color: rgb(0, 0, 255); font-size: 150%\">d</span>"));
    EXPECT_TRUE(delegate.log.contains(QStringLiteral("change")));
}

// Pictures named by the text resolve to nothing: no local file is read,
// nothing fetched. A plain document shows what the field prevents.
TEST_F(TextField, ImagesLoadNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = writePicture(folder, QStringLiteral("pic.png"));
    ASSERT_FALSE(path.isEmpty());
    const QUrl fileUrl = QUrl::fromLocalFile(path);

    const QString html =
        QStringLiteral("<img src=\"%1\"><img src=\"pic.png\"><img src=\"http://127.0.0.1:9/x.png\">")
            .arg(fileUrl.toString());
    // The plain document is the control: it proves that the file exists and can be loaded, so an
    // empty result from the field is the field's doing.
    QTextDocument plain;
    plain.setHtml(html);
    ASSERT_FALSE(plain.resource(QTextDocument::ImageResource, fileUrl).isNull())
        << "the fault the field prevents";

    // With the folder as base, the bare name "pic.png" would lead to the real file. This makes the
    // relative picture a true test.
    field.document()->setBaseUrl(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    field.setHtmlString(html);
    field.show();
    // Pending layout and painting run here, since that is when a document asks for its pictures.
    QApplication::processEvents();
    for (const QUrl &url :
         {fileUrl, QUrl(QStringLiteral("pic.png")), QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))}) {
        // Both roads are tried: the document's resource lookup, and the field's own loader called
        // directly.
        EXPECT_TRUE(test::noPixelsLoaded(field.document()->resource(QTextDocument::ImageResource, url)))
            << url.toString().toStdString();
        EXPECT_TRUE(field.loadResource(QTextDocument::ImageResource, url).isNull());
    }
    // Pasted pictures neither.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<img src=\"%1\">").arg(fileUrl.toString()));
    QGuiApplication::clipboard()->setMimeData(mime);
    field.paste();
    EXPECT_TRUE(test::noPixelsLoaded(field.document()->resource(QTextDocument::ImageResource, fileUrl)));
}

TEST(TextFieldLinks, OnlyWebAndMailLinksOpen)
{
    const std::pair<const char *, bool> links[] = {
        {"http://example.com/", true},
        {"https://example.com/a?b=c", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"ftp://example.com/", false},
        {"larkspan://open", false},
        {"smb://host/share", false},
        {"relative/path.html", false},
        {"/etc/passwd", false},
        {"http://", false},
        {"mailto:", false},
        {"", false},
        {"data:text/html,<b>x</b>", false},
    };
    for (const auto &[link, opens] : links)
        EXPECT_EQ(LKTextFieldWebView::opensLink(QUrl(QString::fromUtf8(link))), opens) << link;
}

// A click on a link opens it outside the program (here: the handler the
// desktop opener hands it to) and leaves the text as it was; a link of
// another scheme, or one the reader dropped, opens nothing.
TEST_F(TextField, ClickedLinksOpenOutsideOnlyForWebAndMail)
{
    // The recorder is registered for the refused schemes as well, so a link opened by mistake is
    // recorded instead of being handed to the desktop.
    test::UrlRecorder recorder;
    const QStringList schemes = {"http", "https", "mailto", "file", "javascript", "ftp"};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    const QString html =
        QStringLiteral("<a href=\"https://example.com/\">web</a> <a href=\"file:///etc/passwd\">file</a> "
                       "<a href=\"javascript:alert(1)\">script</a> <a href=\"ftp://e.org/\">ftp</a>");
    field.setHtmlString(html);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    auto clickAt = [&](int position) {
        QTextCursor cursor(field.document());
        cursor.setPosition(position);
        // The cursor's rectangle lies at the left edge of the character; three pixels to the right
        // falls on the character itself.
        const QPoint point = field.cursorRect(cursor).center() + QPoint(3, 0);
        QTest::mouseClick(field.viewport(), Qt::LeftButton, {}, point);
    };
    // The text reads "web file script ftp", so the words start at positions 0, 4, 9 and 16, and
    // each click lands on the second letter of its word.
    clickAt(1);  // web
    clickAt(5);  // file
    clickAt(10); // script
    clickAt(17); // ftp
    // The handlers are taken away before the checks, because the recorder is a local object and
    // must not stay registered after the test.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/"))}));
    EXPECT_EQ(field.htmlString(), html);
}

TEST_F(TextField, HostileMarkupShowsAsText)
{
    field.setHtmlString(QStringLiteral(
        "<b onclick=\"steal()\">a</b><script>alert(1)</script><iframe src=\"http://e.org/\">frame</iframe>"
        "<a href=\"javascript:alert(2)\">l</a><span style=\"font-size: abcpx\">s</span>"));
    // The contents of the script and the frame vanish with their tags, while the link loses its
    // target and keeps its text. What remains is "a", "l" and "s".
    EXPECT_EQ(field.plainString(), QStringLiteral("al") + QStringLiteral("s"));
    // The writer is called directly because the field, being unedited, would answer the string
    // that was set.
    const QString written = FacetHtmlWriter::write(*field.document(), field.containerPixelSize());
    EXPECT_EQ(written, QStringLiteral("<b>a</b>ls"));
    // Sizes without a number, and sizes that are zero, negative or too large, count as no size at
    // all, so the character shows at the base of 16.
    for (const char *size : {"abcpx", "px", "-5px", "1e9px", "em", "0px", "1001px"}) {
        field.setHtmlString(
            QStringLiteral("<span style=\"font-size: %1\">s</span>").arg(QString::fromUtf8(size)));
        EXPECT_EQ(pixelSizeAt(0), 16) << size;
    }
}

TEST_F(TextField, DeepAndLargeTextLoads)
{
    QString nested;
    // Ten thousand nested elements check that depth does not stop the text from loading. At 100%
    // each level leaves the size as it is.
    for (int k = 0; k < 10000; ++k)
        nested += QStringLiteral("<span style=\"font-size: 100%\">");
    nested += QStringLiteral("deep");
    for (int k = 0; k < 10000; ++k)
        nested += QStringLiteral("</span>");
    field.setHtmlString(nested);
    EXPECT_EQ(field.plainString(), QStringLiteral("deep"));

    QString large;
    // Builds at least 1,048,576 characters from whole elements, so the markup is never cut in the
    // middle of a tag.
    while (large.size() < 1024 * 1024)
        large += QStringLiteral("<div><b style=\"font-size: 150%\">word</b> more</div>");
    field.setHtmlString(large);
    EXPECT_TRUE(field.plainString().startsWith(QStringLiteral("word more\nword more")));
}

} // namespace
} // namespace lk

namespace lk {
namespace {

// The end of editing follows the focus of the window, as a person moves it:
// after an edit, any focus change ends editing once; a focus change with no
// edit before it tells the delegate nothing.
TEST(TextFieldDisplay, EditingEndsWhenTheFocusMovesAfterAnEdit)
{
    LK_REQUIRE_DISPLAY();
    auto environment = Environment::makeVirtual();
    RecordingDelegate delegate;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The layout hands both widgets to the window, which destroys them. The environment and the
    // delegate are declared before the window and so outlive the field.
    auto *field = new LKTextFieldWebView(environment->scheduler());
    auto *other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    field->setTextFieldDelegate(&delegate);
    field->setHtmlString(QStringLiteral("abc"));
    environment->virtualClock()->advance(1.0); // the end of the text is selected
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // A focus change takes effect through events, so it is awaited for up to two seconds. The
    // result tells the caller whether the focus arrived.
    auto moveFocusTo = [](QWidget *widget) {
        widget->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([&] { return widget->hasFocus(); }, 2000);
    };
    // The focus goes in, out and in again with no typing between, which must not be taken for an
    // editing session.
    ASSERT_TRUE(moveFocusTo(field));
    ASSERT_TRUE(moveFocusTo(other));
    ASSERT_TRUE(moveFocusTo(field));
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("end"))) << "no edit, no end";

    QTest::keyClicks(field, QStringLiteral("d"));
    ASSERT_TRUE(moveFocusTo(other));
    EXPECT_EQ(delegate.log.count(QStringLiteral("end")), 1);
    EXPECT_EQ(delegate.log.count(QStringLiteral("begin")), 1);
    // Going in and out once more without typing must not end the same edit a second time.
    ASSERT_TRUE(moveFocusTo(field));
    ASSERT_TRUE(moveFocusTo(other));
    EXPECT_EQ(delegate.log.count(QStringLiteral("end")), 1) << "the edit ended once";

    // A second edit is a second editing session.
    ASSERT_TRUE(moveFocusTo(field));
    QTest::keyClicks(field, QStringLiteral("e"));
    // The session that ended does not carry over: the next key begins a new one, and the next loss
    // of focus ends it.
    EXPECT_EQ(delegate.log.count(QStringLiteral("begin")), 2);
    ASSERT_TRUE(moveFocusTo(other));
    EXPECT_EQ(delegate.log.count(QStringLiteral("end")), 2);
    EXPECT_EQ(field->htmlString(), QStringLiteral("abcde"));
}

} // namespace
} // namespace lk

#ifdef LARKSPAN_CLIPBOARD_OWNER
namespace lk {
namespace {

// Styled text copied in another program pastes with its tags and colours,
// without its fonts, sizes and backgrounds, and its pictures load nothing.
TEST(TextFieldDisplay, PasteFromAnotherProgramKeepsTagsAndColours)
{
    LK_REQUIRE_DISPLAY();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = writePicture(folder, QStringLiteral("secret.png"));
    ASSERT_FALSE(picture.isEmpty());
    QFile payload(folder.filePath(QStringLiteral("payload.html")));
    ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
    // The word "plain" is bold by style alone and so is expected to lose its weight, while "bold"
    // has a tag and keeps it. The picture points to a file that does exist.
    payload.write(
        QStringLiteral("<html><body><!--StartFragment--><span style=\"font-family: Courier; font-size: 40px; "
                       "color: rgb(200, 0, 0); background-color: yellow\">red</span> <b>bold</b> "
                       "<span style=\"font-weight: bold\">plain</span><img src=\"%1\"><!--EndFragment-->"
                       "</body></html>")
            .arg(QUrl::fromLocalFile(picture).toString())
            .toUtf8());
    // Closing writes the buffered text to disk before the other program is given the file name.
    payload.close();

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QStringLiteral(LARKSPAN_CLIPBOARD_OWNER), {QStringLiteral("text/html"), payload.fileName()});
    ASSERT_TRUE(owner.waitForStarted(10000));
    // The other program prints "ready" as a sign that it has the clipboard. Each wait has a limit,
    // so a program that hangs fails the test and does not block it.
    ASSERT_TRUE(owner.waitForReadyRead(10000));
    ASSERT_EQ(owner.readLine().trimmed(), QByteArrayLiteral("ready"));
    const QClipboard &clipboard = *QGuiApplication::clipboard();
    // News of the new owner reaches this process through events. The paste waits until the
    // clipboard belongs to another program and offers HTML, or it could take older contents.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QMimeData *mime = clipboard.mimeData();
            return !clipboard.ownsClipboard() && mime && mime->hasHtml();
        },
        10000));

    auto environment = Environment::makeVirtual();
    RecordingDelegate delegate;
    LKTextFieldWebView field(environment->scheduler());
    field.setTextFieldDelegate(&delegate);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // The other program is still running here, because clipboard data is fetched from its owner at
    // the time of pasting.
    field.paste();
    // Closing its input tells the other program to finish; it is killed if it has not done so
    // within ten seconds.
    owner.closeWriteChannel();
    if (!owner.waitForFinished(10000))
        owner.kill();

    // The colour, the bold tag and the words remain; the font, size, background and styled weight
    // are gone, and so is the picture.
    EXPECT_EQ(field.htmlString(),
              QStringLiteral("<span style=\"color: rgb(200, 0, 0)\">red</span> <b>bold</b> plain"));
    EXPECT_TRUE(
        test::noPixelsLoaded(field.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture))));
    EXPECT_TRUE(delegate.log.contains(QStringLiteral("change")));
}

} // namespace
} // namespace lk
#endif
