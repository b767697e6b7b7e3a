#include "study/slideshow/LKSlideFacet.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/transformers/LKColorToRGBAValueTransformer.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/SlideshowEntityAccess.h"

#include <QUrl>

namespace lk {

namespace Access = SlideshowEntityAccess;

namespace {

// A colour read back from the store is an LKColorRGBA, one set in memory
// a QColor; both must reach the slide.
QColor colorFrom(const QVariant &value)
{
    if (const auto color = LKColorToRGBAValueTransformer::colorFromValue(value))
        return color->toQColor();
    return {};
}

// The slideshow of any place of the slide's set (they all share one).
const LKSlideshow *slideshowOf(const LKSlide *slide)
{
    const LKSlideSet *slideSet = slide->slideSet();
    if (!slideSet)
        return nullptr;
    for (const LKSlideSetOccurrence *occurrence : slideSet->slideSetOccurrences()) {
        if (const LKSlideshow *slideshow = occurrence->slideshow())
            return slideshow;
    }
    return nullptr;
}

} // namespace

QString LKSlideFacet::fileURLStringForPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

namespace {

// One render description per facet, in order; `correct` and `chosen` tell
// for the facet at an index whether it is the right answer and the one the
// person chose (asked on a multiple-choice slide only).
template <typename Correct, typename Chosen>
QList<LKSlideFacet> slideFacetsFor(const QList<const LKNoteFacet *> &facets, bool multipleChoice,
                                   const Correct &correct, const Chosen &chosen)
{
    QList<LKSlideFacet> result;
    result.reserve(facets.size());
    qint64 counter = -2;
    for (qsizetype i = 0; i < facets.size(); ++i) {
        const LKNoteFacet *facet = facets.at(i);
        const LKScalableText *text = facet ? facet->scalableText() : nullptr;
        LKSlideFacet slideFacet;
        slideFacet.setBackgroundColor(facet ? colorFrom(facet->backgroundColor()) : QColor());
        slideFacet.setTextColor(text ? colorFrom(text->textColor()) : QColor());
        slideFacet.setTextAlignment(text ? text->alignment() : 0);
        slideFacet.setTextScale(text ? text->scale() : 0);
        slideFacet.setFontFamily(text ? text->fontFamily() : QString());
        slideFacet.setRole(Access::roleTitle(facet ? facet->noteFacetRole() : nullptr));
        if (multipleChoice) {
            if (counter >= -1)
                slideFacet.setChoiceIndex(counter + 1);
            ++counter;
            slideFacet.setIsCorrectChoice(correct(i));
            slideFacet.setIsUsersChoice(chosen(i));
        }
        // Blank is judged on the text as stored: reading it back turns runs of
        // spaces into "&nbsp;", which trimming would not remove.
        const QString stored = text ? text->generated::LKScalableText::htmlString() : QString();
        if (!stored.trimmed().isEmpty())
            slideFacet.setHtmlText(text->htmlString());
        slideFacet.setImageSource(Access::imagePath(facet));
        // A proper file URL: the raw path would break on spaces, "#", "%"
        // and "?" in a page that loads it.
        const QString poster = Access::videoPosterPath(facet);
        if (!poster.isEmpty())
            slideFacet.setVideoPosterImageSource(LKSlideFacet::fileURLStringForPath(poster));
        result.append(slideFacet);
    }
    return result;
}

} // namespace

QList<LKSlideFacet> LKSlideFacet::makeSlideFacetsForSlide(const LKSlide *slide)
{
    if (!slide)
        return {};
    const LKSlideshow *slideshow = slideshowOf(slide);
    const QList<LKSlideFacetOccurrence *> occurrences = slide->orderedSlideFacetOccurrences();
    QList<const LKNoteFacet *> facets;
    facets.reserve(occurrences.size());
    for (const LKSlideFacetOccurrence *occurrence : occurrences)
        facets.append(occurrence->noteFacet());
    return slideFacetsFor(
        facets, slideshow && slideshow->multipleChoiceQuiz(),
        [&](qsizetype i) { return occurrences.at(i)->isCorrectResponse(); },
        [&](qsizetype i) { return occurrences.at(i)->isUsersResponse(); });
}

QList<LKSlideFacet> LKSlideFacet::makeSlideFacetsForPlannedSlide(const LKPlannedSlide &slide,
                                                                 bool multipleChoice)
{
    QList<const LKNoteFacet *> facets;
    facets.reserve(slide.size());
    for (const LKPlannedSlideFacet &planned : slide)
        facets.append(planned.noteFacet);
    // Nobody has answered a slide that was never shown.
    return slideFacetsFor(
        facets, multipleChoice, [&](qsizetype i) { return slide.at(i).isCorrectResponse; },
        [](qsizetype) { return false; });
}

QString LKSlideFacet::description() const
{
    return QStringLiteral("<LKSlideFacet 0x%1>\nrole:%2\nisPrompt:%3\nhtmlText:%4\nimageSource:%5\n")
        .arg(QString::number(quintptr(this), 16), m_role, QString::number(m_isPrompt ? 1 : 0), m_htmlText,
             m_imageSource);
}

} // namespace lk
