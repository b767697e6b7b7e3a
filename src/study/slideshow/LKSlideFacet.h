#pragma once

#include "study/slideshow/LKFacetSet.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class LKSlide;

// How one facet of a slide is to be drawn, as plain values copied from the
// stored objects: every slide renderer (slide view, slide stack, export,
// printing) lays out the list makeSlideFacetsForSlide gives and never reads
// the entities itself, so the list can go to an off-screen renderer.
class LKSlideFacet
{
public:
    // One per facet occurrence of the slide, in the slide's facet order. On
    // a multiple-choice slide the answers after the first facet are
    // numbered 0, 1, 2 ... (letters A, B, C ...) in choiceIndex.
    static QList<LKSlideFacet> makeSlideFacetsForSlide(const LKSlide *slide);
    // The same for a slide the builder planned but did not store, on a
    // slideshow that is a multiple-choice quiz or not.
    static QList<LKSlideFacet> makeSlideFacetsForPlannedSlide(const LKPlannedSlide &slide,
                                                              bool multipleChoice);

    // A file URL for a poster frame path, escaped so that spaces, "#", "%"
    // and "?" in the path survive; null for an empty path.
    static QString fileURLStringForPath(const QString &path);

    const QString &htmlText() const { return m_htmlText; }
    void setHtmlText(const QString &value) { m_htmlText = value; }
    const QString &fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &value) { m_fontFamily = value; }
    const QString &role() const { return m_role; }
    void setRole(const QString &value) { m_role = value; }
    qint64 textScale() const { return m_textScale; }
    void setTextScale(qint64 value) { m_textScale = value; }
    const QColor &textColor() const { return m_textColor; }
    void setTextColor(const QColor &value) { m_textColor = value; }
    qint64 textAlignment() const { return m_textAlignment; }
    void setTextAlignment(qint64 value) { m_textAlignment = value; }
    const QString &imageSource() const { return m_imageSource; }
    void setImageSource(const QString &value) { m_imageSource = value; }
    const QString &videoPosterImageSource() const { return m_videoPosterImageSource; }
    void setVideoPosterImageSource(const QString &value) { m_videoPosterImageSource = value; }
    qint64 choiceIndex() const { return m_choiceIndex; }
    void setChoiceIndex(qint64 value) { m_choiceIndex = value; }
    bool isPrompt() const { return m_isPrompt; }
    void setIsPrompt(bool value) { m_isPrompt = value; }
    bool isCorrectChoice() const { return m_isCorrectChoice; }
    void setIsCorrectChoice(bool value) { m_isCorrectChoice = value; }
    bool isUsersChoice() const { return m_isUsersChoice; }
    void setIsUsersChoice(bool value) { m_isUsersChoice = value; }
    const QColor &backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &value) { m_backgroundColor = value; }
    // A client's own reference; never set here.
    const QVariant &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &value) { m_representedObject = value; }

    // For logs.
    QString description() const;

private:
    QString m_htmlText;
    QString m_fontFamily = QStringLiteral("Helvetica");
    QString m_role;
    qint64 m_textScale = 300;
    QColor m_textColor;
    qint64 m_textAlignment = 0;
    QString m_imageSource;
    QString m_videoPosterImageSource;
    qint64 m_choiceIndex = -1;
    bool m_isPrompt = false;
    bool m_isCorrectChoice = false;
    bool m_isUsersChoice = false;
    QColor m_backgroundColor;
    QVariant m_representedObject;
};

} // namespace lk
