#pragma once

// The text of one facet on a slide: its HTML laid out by QTextDocument at a
// font size in a family, with no margin around it.
//
// Facet HTML comes from notes, imports, peers and downloads, so the
// document never reads anything: its percentage font sizes are resolved
// before parsing (FacetHtmlReader, which also drops scripts, handlers and
// frames), every <img> is taken out before parsing, and as a
// SealedTextDocument it answers every other reference (a style sheet, a
// background) from nothing. Pictures belong to the slide's layout, not to
// its text.
//
// Threads: a document may be made and used on any thread, one thread at a
// time; it never touches a QPixmap.

#include "foundation/ext/SealedTextDocument.h"

namespace lk {

class SlideTextDocument : public SealedTextDocument
{
public:
    SlideTextDocument();

    // Parses html at fontSize pixels (percentages are of that size) in the
    // family (a family that is not installed: the slides' default one),
    // with the alignment as the paragraphs' default.
    void setFacetText(const QString &html, double fontSize, const QString &family, Qt::Alignment alignment);

    // Lays the text out at the width unless it is laid out at it already
    // (QTextDocument lays out again on every width it is given).
    void layOutAtWidth(double width);
    // Whether drawing the text laid out at a wider width puts every glyph
    // where it goes at the narrower width the lines were measured to fit:
    // left-to-right, left-aligned blocks without tables, rules or block
    // backgrounds, whose lines break the same at any width that holds them.
    bool drawsTheSameWhenWider() const;

    const QString &facetHtml() const { return m_html; }
    double fontSize() const { return m_fontSize; }

    // The family itself when it is installed (the first installed one of a
    // comma-separated list), else the slides' default family.
    static QString installedFamily(const QString &family);
    // Text with no tag, no entity and no white space but the five that
    // HTML folds: it reads as itself with its runs of white space made one.
    static bool isPlainText(QStringView html);
    // The markup with every <img> tag taken out; the rest kept as written.
    static QString withoutImages(QStringView html);

private:
    QString m_html;
    double m_fontSize = 0;
    QString m_family;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    mutable int m_drawsTheSameWhenWider = -1; // unknown until asked, per text
};

} // namespace lk
