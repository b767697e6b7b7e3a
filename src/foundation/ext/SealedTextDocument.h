#pragma once

// A QTextDocument that reads nothing from outside: every HTML fragment the
// program parses (facet text, imported fields, pasted or received HTML)
// goes through one of these, never through a bare QTextDocument.
//
//     SealedTextDocument document;
//     document.setHtml(html);              // no file, FIFO, device or URL opened
//     const QString text = document.toPlainText();
//
// A plain QTextDocument loads what the markup names while parsing and
// laying out: style sheets of "@import" and <link>, CSS url() backgrounds,
// <img src> pictures, from local files or Qt resources, and a process-wide
// resource provider if one is set. Here every such request is answered
// from the document itself: a style sheet is empty, a picture is a single
// transparent pixel (a null answer would make Qt's image handler open the
// named file by itself). Only the document's own resources (addResource)
// are found.
//
// Threads: as QTextDocument (any thread, one at a time; no QPixmap is made
// off the GUI thread).

#include <QTextDocument>

namespace lk {

class SealedTextDocument : public QTextDocument
{
public:
    explicit SealedTextDocument(QObject *parent = nullptr);

    // The document's plain text after parsing `html` with every resource
    // refused. Needs a QGuiApplication (the rich-text reader needs fonts).
    static QString plainTextFromHtml(const QString &html);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

} // namespace lk
