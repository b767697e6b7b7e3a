/*
 * Times rich text going in and out of the facet text field against the same trip through a bare
 * QTextDocument. Both benchmarks walk one list of generated fragments, set each as HTML, insert a
 * character at the end and read HTML and plain text back, so the difference in time lies in the
 * field. main passes runWidgetBenchmarks pairs of names, the measured benchmark first and its
 * baseline second; two of the pairs are registered by other sources linked into the program.
 */
#include "support/WidgetBenchMain.h"

#include "editor/LKTextFieldWebView.h"
#include "foundation/Environment.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace lk {
namespace {

// 1,000 facet fragments of 20 to 400 characters as the other editions
// store them: bare first lines and <div> lines, bold and italic, colour
// spans, pixel and percentage sizes, lists. A fixed seed: every run and
// both sides see the same text.
const QStringList &fragments()
{
    static const QStringList made = [] {
        std::mt19937 random(54);
        const QStringList words = {"cell",          "membrane", "protein",  "der",      "Zellkern",
                                   "mitochondrion", "lysosome", "ribosome", "&amp;",    "enzyme",
                                   "vacuole",       "nucleus",  "golgi",    "cytoplasm"};
        auto word = [&] { return words[int(random() % words.size())]; };
        QStringList list;
        while (list.size() < 1000) {
            // random() % 381 gives 0 to 380, so the target is 20 to 400 characters, markup
            // included.
            const int target = 20 + int(random() % 381);
            QString html;
            // Whole pieces are added until the target is reached, so a fragment can run past it:
            // with a target of 20, two bold pieces of the word cell, 12 characters each with their
            // tags and space, give 24.
            while (html.size() < target) {
                switch (random() % 7) {
                case 0:
                    html += QStringLiteral("<b>%1</b> ").arg(word());
                    break;
                case 1:
                    html += QStringLiteral("<span style=\"color: rgb(%1, 0, 120)\">%2</span> ")
                                .arg(int(random() % 256))
                                .arg(word());
                    break;
                case 2:
                    // Only %1 and %2 are placeholders; the bare percent sign after %1 stays in the
                    // text, giving sizes from 50% to 299%.
                    html += QStringLiteral("<span style=\"font-size: %1%\">%2</span> ")
                                .arg(50 + int(random() % 250))
                                .arg(word());
                    break;
                case 3:
                    html += QStringLiteral("<span style=\"font-size: %1px\">%2</span> ")
                                .arg(8 + int(random() % 40))
                                .arg(word());
                    break;
                case 4:
                    html += QStringLiteral("<div>%1 %2</div>").arg(word(), word());
                    break;
                case 5:
                    html += QStringLiteral("<ul><li>%1</li><li><i>%2</i></li></ul>").arg(word(), word());
                    break;
                default:
                    html += word() + QLatin1Char(' ');
                    break;
                }
            }
            list.append(html);
        }
        return list;
    }();
    return made;
}

// Ours: one field; each fragment set, one character typed as an edit of
// the person's, then its HTML and plain text read.
void FacetFieldHtmlRoundTrip(benchmark::State &state)
{
    // Static, because the benchmark library may call this function several times to find its
    // iteration count; the environment outlives each field that uses its scheduler.
    static const std::unique_ptr<Environment> environment = Environment::makeVirtual();
    LKTextFieldWebView field(environment->scheduler());
    qint64 characters = 0;
    for (auto _ : state) {
        for (const QString &html : fragments()) {
            field.setHtmlString(html);
            QTextCursor cursor = field.textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("x"));
            characters += field.htmlString().size() + field.plainString().size();
        }
    }
    benchmark::DoNotOptimize(characters);
    // Looks at the last fragment only, whose HTML is still in the field. The word list has no x,
    // and the x of a px size is not followed by a tag, so an x right before a tag can only be the
    // typed one.
    if (!field.htmlString().endsWith(QLatin1Char('x')) && !field.htmlString().contains(QStringLiteral("x<")))
        state.SkipWithError("the typed character is not in the written text");
}
BENCHMARK(FacetFieldHtmlRoundTrip)->Unit(benchmark::kMillisecond);

// Baseline: one QTextDocument doing the same with Qt's own HTML.
void QTextDocumentHtmlRoundTrip(benchmark::State &state)
{
    QTextDocument document;
    qint64 characters = 0;
    for (auto _ : state) {
        for (const QString &html : fragments()) {
            // setHtml replaces the whole content and clears the undo history, so the one document
            // does not grow from fragment to fragment.
            document.setHtml(html);
            QTextCursor cursor(&document);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("x"));
            characters += document.toHtml().size() + document.toPlainText().size();
        }
    }
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(QTextDocumentHtmlRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    return lk::bench::runWidgetBenchmarks(argc, argv,
                                          {{"FacetFieldHtmlRoundTrip", "QTextDocumentHtmlRoundTrip"},
                                           {"NoteEditorNextNote", "NoteEditorNextNoteBaseline"},
                                           {"FacetImageDrop", "FacetImageDropBaseline"}});
}
