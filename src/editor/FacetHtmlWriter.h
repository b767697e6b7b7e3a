#pragma once

// A facet's text document written out as a facet HTML fragment, and read
// back in.
//
// QTextDocument::toHtml() writes a whole page (doctype, <style>, a <p> with
// margins per block); a facet stores a fragment in the grammar the other
// editions read and write:
//
//     first line<div>second line</div><div><br></div><ul><li>item</li></ul>
//
// - the first block bare, each further block as <div>…</div>, an empty one
//   as <div><br></div> (so is an empty first block when others follow);
//   consecutive blocks of one list as <ul> or <ol> with an <li> each;
// - inside a block, <a href>, <b>, <i>, <u> and one innermost
//   <span style="color: rgb(r, g, b); font-size: N%"> for the fragment's own
//   colour and size, N being the fragment's pixel size over the container's,
//   x 100, truncated; a line break inside a block as <br>;
// - text escaped, a space that HTML would swallow (at a line's ends, after
//   another space) as &nbsp;, numbers in the C locale.
//
// Alignment, font family and the text colour of the whole field belong to
// the container, not to the fragment, and are not written. Images are not
// written either: a facet's pictures are its media, not part of its text.
// The underline and colour that a link gets from its anchor are not written
// as the link's own.
//
// load() is the reverse: sizes resolved by FacetHtmlReader, then setHtml(),
// then the line break WebKit puts at the end of a line to keep it open
// (<div><br></div>) taken out again. For any document d,
// write(load(write(d))) == write(d).
//
// Main thread only (QTextDocument of a widget).

#include <QString>

class QTextDocument;

namespace lk {

class FacetHtmlWriter
{
public:
    static QString write(const QTextDocument &document, double containerPixelSize);
    static void load(QTextDocument &document, const QString &html, double containerPixelSize);

    // "rgb(r, g, b)" from the colour's integer components.
    static QString cssColor(int red, int green, int blue);
};

} // namespace lk
