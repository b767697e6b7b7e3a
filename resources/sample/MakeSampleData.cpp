// Writes the sample notes offered to new users, LKSampleData.larkspan2, from
// the stacks described in SampleStacks.plist: their texts as they stand and
// pictures drawn here, exported by the program's own archive writer, so the
// file is exactly what an export of those stacks would be.
//
//     larkspan_make_sample_data SampleStacks.plist LKSampleData.larkspan2

#include "foundation/Environment.h"
#include "foundation/PropertyList.h"
#include "importexport/LKLarkspanTwoArchiveExporter.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LibraryModelRegistration.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <cstdio>

namespace {

using namespace lk;

// Builds the described stacks as ordinary library objects in an in-memory store and hands them to
// the archive exporter. Each entry under "stacks" becomes a manual case, and each of its notes
// gets a front facet at index 0 and a back facet at index 1. A note with a "picture" entry also
// has a PNG drawn for it, which is attached to the front. The context must outlive the export,
// since the exporter works on its objects. Unreadable input, a missing model or a failed export
// ends the program with status 1.
QByteArray drawPicture(const QVariantMap &picture)
{
    constexpr int Size = 320;
    QImage image(Size, Size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(picture.value(QStringLiteral("colour")).toString());
    const QString shape = picture.value(QStringLiteral("shape")).toString();
    painter.setPen(QPen(colour.darker(140), 6));
    painter.setBrush(colour);
    const QPointF centre(Size / 2.0, Size / 2.0);
    // 0.38 of 320 is 121.6. Half of the 6-wide outline adds 3, which leaves about 35 pixels of
    // white between a circle and the edge.
    const double radius = Size * 0.38;
    // With inner at 0 this gives a plain polygon; above 0 it doubles the points and pulls every
    // second one in. The star, 5 and 0.45, has 10 points at radii of 121.6 and 54.72 in turn.
    const auto regular = [&](int corners, double inner) {
        QPolygonF polygon;
        const int points = inner > 0 ? corners * 2 : corners;
        for (int i = 0; i < points; ++i) {
            const double r = (inner > 0 && i % 2) ? radius * inner : radius;
            // Starts at minus a quarter turn, which is straight up because y grows downwards, so
            // the first corner is at the top. A hexagon then steps by 60 degrees.
            const double angle = -M_PI / 2 + 2 * M_PI * i / points;
            polygon << centre + QPointF(r * std::cos(angle), r * std::sin(angle));
        }
        painter.drawPolygon(polygon);
    };
    // A missing or unknown shape is no error: it falls through to the rounded rectangle.
    if (shape == QLatin1String("circle"))
        painter.drawEllipse(centre, radius, radius);
    else if (shape == QLatin1String("triangle"))
        regular(3, 0);
    else if (shape == QLatin1String("square"))
        painter.drawRect(
            QRectF(centre - QPointF(radius * 0.8, radius * 0.8), QSizeF(radius * 1.6, radius * 1.6)));
    else if (shape == QLatin1String("hexagon"))
        regular(6, 0);
    else if (shape == QLatin1String("star"))
        regular(5, 0.45);
    else
        painter.drawRoundedRect(QRectF(24, 24, Size - 48, Size - 48), 28, 28);
    // Painting ends before the image is encoded, so the PNG holds all that was drawn.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Inserts a facet with its own text object and ties it to the note. The caller chooses the index,
// which must differ between the facets of a note to keep them in order.
LKNoteFacet *addFacet(ManagedObjectContext &context, LKNote *note, int index, const QString &text)
{
    auto *facet = context.insert<LKNoteFacet>(LKNoteFacet::EntityName);
    auto *scalable = context.insert<LKScalableText>(LKScalableText::EntityName);
    scalable->setPlainString(text);
    // The text is escaped, so a "<" in a note stays a character in the HTML form and does not
    // start a tag.
    scalable->setHtmlString(text.toHtmlEscaped());
    facet->setScalableText(scalable);
    facet->setIsFactual(true);
    facet->setAppearsInSlideshows(true);
    facet->setCanBePrompt(true);
    facet->setOrderIndex(index);
    facet->setNote(note);
    return facet;
}

// Returns the exit status, so main can report and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "larkspan_make_sample_data: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object exists, because Qt picks its platform plugin
    // while constructing it. Offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return fail(QStringLiteral("usage: larkspan_make_sample_data <stacks.plist> <output.larkspan2>"));
    Error error;
    const QVariant description = PropertyList::fromFile(QString::fromLocal8Bit(argv[1]), &error);
    // A failed read gives an invalid value, so this one test catches it along with a list whose
    // root is not a dictionary.
    if (description.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("cannot read the stacks: ") + error.toString());

    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    registerLibraryClassesAndTransformers();
    std::shared_ptr<const ManagedObjectModel> model =
        ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
    if (!model)
        return fail(QStringLiteral("no data model: ") + error.toString());
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    coordinator->addInMemoryStore();
    LKManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, coordinator,
                                   *environment);

    QList<LKCase *> stacks;
    // Counts across the whole list, so the stacks keep the order of the property list, starting at
    // 0.
    int order = 0;
    // Without a "stacks" entry the list is empty and the loop does not run.
    for (const QVariant &stackValue : description.toMap().value(QStringLiteral("stacks")).toList()) {
        const QVariantMap stack = stackValue.toMap();
        auto *manual = context.insert<LKManualCase>(LKManualCase::EntityName);
        manual->setTitle(stack.value(QStringLiteral("title")).toString());
        manual->setUserCreated(true);
        manual->setOrderIndex(order++);
        for (const QVariant &noteValue : stack.value(QStringLiteral("notes")).toList()) {
            const QVariantMap entry = noteValue.toMap();
            auto *note = context.insert<LKNote>(LKNote::EntityName);
            // Kept because a picture may be attached to it below; the back facet is not needed
            // again.
            LKNoteFacet *front = addFacet(context, note, 0, entry.value(QStringLiteral("front")).toString());
            addFacet(context, note, 1, entry.value(QStringLiteral("back")).toString());
            if (entry.contains(QStringLiteral("picture")))
                front->setImageMediaFile(front->addMediaFileForKey(
                    QStringLiteral("imageMediaFile"),
                    drawPicture(entry.value(QStringLiteral("picture")).toMap()), QStringLiteral("png"), 0));
            note->addToManualCase(manual);
        }
        stacks.append(manual);
    }

    LKLarkspanTwoArchiveExporter exporter;
    // Takes the context along with the cases, as the objects have not been saved here.
    if (!exporter.exportCases(stacks, &context, QString::fromLocal8Bit(argv[2]), &error))
        return fail(QStringLiteral("cannot write the archive: ") + error.toString());
    return 0;
}
