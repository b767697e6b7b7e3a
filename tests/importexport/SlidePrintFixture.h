#pragma once

// A real library whose notes are told apart by colour: each note's facets
// share a background colour of its own, and a picture can be added whose
// top half is red and bottom half blue, so that a slide drawn upside down
// shows.

#include "model/entities/LKNoteFacet.h"
#include "support/library/LibraryFixture.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lk::importexporttest {

// Distinct, saturated and far from white, red and blue.
inline QColor noteColor(int index)
{
    static const QList<QColor> colors = {QColor(0, 160, 0),   QColor(230, 160, 0), QColor(120, 0, 160),
                                         QColor(0, 160, 160), QColor(160, 80, 40), QColor(90, 90, 90)};
    return colors[index % colors.size()];
}

// A picture with a red top half and a blue bottom half.
inline QImage redOverBlue(int width = 80, int height = 80)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, QColor(255, 0, 0));
    painter.fillRect(0, height / 2, width, height - height / 2, QColor(0, 0, 255));
    return image;
}

// The colour is within `tolerance` of the expected one in each channel.
inline bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class SlidePrintFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }

    // A two-facet note in the colour of `index`, in `stack` when given.
    LKNote *colouredNote(int index, LKManualCase *inStack = nullptr, bool withPicture = false)
    {
        LKNote *note = noteWithFacets(2, QStringLiteral("N%1").arg(index));
        for (LKNoteFacet *facet : note->noteFacets())
            facet->setBackgroundColor(QVariant::fromValue(noteColor(index)));
        if (withPicture) {
            const QString path = temp.filePath(QStringLiteral("picture.png"));
            if (!QFileInfo::exists(path))
                redOverBlue().save(path);
            note->noteFacets().first()->addImageFileAtPath(path);
        }
        if (inStack)
            note->addToManualCase(inStack);
        return note;
    }
    QList<LKNote *> colouredNotes(int count, LKManualCase *inStack = nullptr)
    {
        QList<LKNote *> notes;
        for (int i = 0; i < count; ++i)
            notes.append(colouredNote(i, inStack));
        library->saveAndSync(false);
        return notes;
    }
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir temp;
};

} // namespace lk::importexporttest
