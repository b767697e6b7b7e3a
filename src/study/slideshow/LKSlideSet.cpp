/*
 * Puts the slides of a slide set in order and serves three computed keys from that order and the
 * grade. Registration lists the keys each computed one depends on, and valueForKey answers them
 * before handing other keys to the generated class. The first slide and the reindexing both go
 * through orderedSlides(), so they agree on one order.
 */
#include "study/slideshow/LKSlideSet.h"

#include "model/entities/LKNote.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideshow.h"

#include <algorithm>

namespace lk {

namespace {
const QString OrderedSlidesKey = QStringLiteral("orderedSlides");
const QString FirstSlideKey = QStringLiteral("firstSlide");
const QString HasBeenGradedKey = QStringLiteral("hasBeenGraded");
} // namespace

void LKSlideSet::registerEntityClass()
{
    // firstSlide names orderedSlides as its source and so depends on the slides and their
    // orderIndex through it.
    LKManagedObjectClass::registerEntityClass<LKSlideSet, LKSlideshowPartClass>(
        EntityName, {{OrderedSlidesKey, {SlidesKey, QStringLiteral("slides.orderIndex")}},
                     {FirstSlideKey, {OrderedSlidesKey}},
                     {HasBeenGradedKey, {GradeKey}}});
}

QList<LKSlide *> LKSlideSet::orderedSlides() const
{
    QList<LKSlide *> list = slides();
    std::sort(list.begin(), list.end(), [](const LKSlide *a, const LKSlide *b) {
        if (a->orderIndex() != b->orderIndex())
            return a->orderIndex() < b->orderIndex();
        // Equal indexes fall back to compare(), since std::sort is not stable and would leave ties
        // in no fixed order.
        return a->compare(b) < 0;
    });
    return list;
}

LKSlide *LKSlideSet::firstSlide() const
{
    const QList<LKSlide *> list = orderedSlides();
    return list.isEmpty() ? nullptr : list.first();
}

QVariant LKSlideSet::valueForKey(const QString &key) const
{
    if (key == OrderedSlidesKey) {
        QVariantList list;
        for (LKSlide *slide : orderedSlides())
            list.append(objectVariant(slide));
        return list;
    }
    if (key == FirstSlideKey) {
        LKSlide *slide = firstSlide();
        return slide ? objectVariant(slide) : QVariant();
    }
    if (key == HasBeenGradedKey)
        return hasBeenGraded();
    return generated::LKSlideSet::valueForKey(key);
}

void LKSlideSet::reindexChildren()
{
    const QList<LKSlide *> list = orderedSlides();
    reindexInstances(QList<ManagedObject *>(list.cbegin(), list.cend()));
}

bool LKSlideSet::shouldDelete() const
{
    return !note() || slideSetOccurrences().isEmpty();
}

} // namespace lk
