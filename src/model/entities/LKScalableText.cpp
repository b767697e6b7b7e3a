/*
 * Keeps the plain and HTML forms of a text in step, and maps between scale steps and font sizes.
 * Each setter derives the other form from the one it is given and stores both. A save reaches
 * through the facet, when there is one, to update its note. The two free functions at the end use
 * no object state.
 */
#include "model/entities/LKScalableText.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"

#include "foundation/ext/StringExtensions.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace lk {

const QString LKScalableText::IsEmptyKey = QStringLiteral("isEmpty");

namespace {

class LKScalableTextClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

} // namespace

void LKScalableText::registerEntityClass()
{
    // isEmpty is computed from the plain string, so it is registered as depending on that key.
    LKManagedObjectClass::registerEntityClass<LKScalableText, LKScalableTextClass>(
        EntityName, {{IsEmptyKey, {PlainStringKey}}});
}

void LKScalableText::awakeFromInsert()
{
    generated::LKScalableText::awakeFromInsert();
    setTextColor(QColor(Qt::black));
}

void LKScalableText::willSave()
{
    generated::LKScalableText::willSave();
    if (LKNoteFacet *facet = noteFacet())
        if (LKNote *note = facet->note())
            note->updateLastModified();
}

QString LKScalableText::htmlString() const
{
    const QString stored = generated::LKScalableText::htmlString();
    // Null stays null, so setAllTextWithHTMLText can tell a missing form from an empty one.
    return stored.isNull() ? stored : StringExtensions::stringByNormalizingSpacesInHTML(stored);
}

void LKScalableText::setAllTextWithPlainText(const QString &text)
{
    const QString html = StringExtensions::stringByEscapingForEmbeddingInHTML(text);
    // QString treats null and "" as equal, so the null check lets a first empty text be stored.
    if (text == plainString() && !plainString().isNull()) {
        if (generated::LKScalableText::htmlString().isNull())
            setHtmlString(html);
        return;
    }
    setPlainString(text);
    setHtmlString(html);
}

void LKScalableText::setAllTextWithHTMLText(const QString &html)
{
    const QString plain = StringExtensions::stringByConvertingHTMLToPlainText(html);
    // The comparison uses the normalized getter, so HTML that normalizing would alter is stored
    // again even when unchanged.
    if (html == htmlString() && !htmlString().isNull()) {
        if (plainString().isNull())
            setPlainString(plain);
        return;
    }
    setPlainString(plain);
    setHtmlString(html);
}

bool LKScalableText::isEmpty() const
{
    return StringExtensions::isEmpty(plainString());
}

QVariant LKScalableText::valueForKey(const QString &key) const
{
    if (key == IsEmptyKey)
        return isEmpty();
    return generated::LKScalableText::valueForKey(key);
}

// Size 13 at step 100 gives 6.5, hence 7; at step 200 it gives 9.75, hence 10.
double fontSizeForTextScale(int textScale, double size)
{
    double factor = 1.0;
    switch (textScale) {
    case 100:
        factor = 0.5;
        break;
    case 200:
        factor = 0.75;
        break;
    case 400:
        factor = 2.0;
        break;
    case 500:
        factor = 5.0;
        break;
    default:
        break;
    }
    // std::round takes halves away from zero.
    return std::round(float(size * factor));
}

int textScaleForSizeRatio(double standardSize, double size)
{
    // The floor keeps a zero standard size from dividing by zero.
    const double ratio = size / std::max(standardSize, 0.000001);
    // 0.35f lies just under 0.35, so 7 / 20 falls through to step 200.
    if (ratio < double(0.35f))
        return 100;
    if (ratio < 0.75)
        return 200;
    if (ratio < 1.5)
        return 300;
    if (ratio < 3.5)
        return 400;
    return 500;
}

} // namespace lk
