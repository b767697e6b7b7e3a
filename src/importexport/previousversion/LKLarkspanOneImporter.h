#pragma once

// Brings the previous major version's data into the library: its
// libraries ("larkspanlib", SQLite) and archives ("larkspan", XML), read
// through LKLarkspanOneStore. Old collection groups become collection
// cases, manual collections manual cases with the scheduler their old
// schedule names, knowledge items notes with a prompt side and an other
// side (text, audio, image), in the trash or at the end of their case, with
// their old study schedule carried over. For libraries the unique ids and
// creation dates are kept, and a few defaults come from the previous
// version's preference file in the config folder (the first of
// "com.tarnwick.larkspan.mac.plist" holding one of the keys "reversible",
// "viewingTime", "AllowXMLTagsInNote(s)", "learningScheduleUniqueId",
// "com.brevane.larkspan.plist", "com.tarnwick.larkspanvimble.mac.plist").
//
// The old files are only read (a library through a private copy, with the
// store's budget; a file that spends it fails with error 100). The main
// context's undo manager is taken away while the copy runs and given back
// on every way out. For libraries the notes are saved into the main context
// every 100 items; a failed save ends the import with its error, and on any
// failure what this import had already pushed into the main context is
// taken out again, so that a failed import leaves the library as it was.
//
// Threads: the import queue; the main context is touched only on the main
// thread (through the main executor).

#include "importexport/LKImporter.h"
#include "importexport/previousversion/LKLarkspanOneStore.h"

#include <QDateTime>
#include <QHash>
#include <QImage>

namespace lk {

class LKCase;
class LKCollectionCase;
class LKManagedObjectContext;
class LKManualCase;
class LKNote;
class LKNoteFacet;
class LKNoteFacetRole;
class LKStudyScheduler;
class ManagedObjectContext;
class Paths;
class UndoManager;

class LKLarkspanOneImporter : public LKImporter
{
public:
    static QStringList importTypes();
    QStringList types() const override { return importTypes(); }
    bool canImportCases() const override { return true; }

    bool hasMigratingLibrarySetting() const override { return true; }
    void setMigratingLibrary(bool migrating) override { m_migratingLibrary = migrating; }
    bool migratingLibrary() const { return m_migratingLibrary; }

    bool importFromPath(const QString &path, LKLibrary *library, Error *error) override;

    // What reading an old library may take (LKLarkspanOneStore::Limits);
    // tests lower them to reach them cheaply.
    void setStoreLimits(const LKLarkspanOneStore::Limits &limits) { m_storeLimits = limits; }

    // Reads the old preferences for a file of that extension (defaults are
    // taken only for libraries).
    void setDefaultsForFileType(const QString &extension, const Paths &paths);
    bool notesAreReversibleDefault() const { return m_notesAreReversibleDefault; }
    bool textIsHTMLDefault() const { return m_textIsHTMLDefault; }
    QString learningScheduleIdDefault() const { return m_learningScheduleIdDefault; }

    // The scheduler an old schedule identifier stands for, made in the
    // context; null for an identifier this program does not know (the case
    // then keeps its scheduler).
    static LKStudyScheduler *schedulerForScheduleId(const QString &identifier, ManagedObjectContext *context);
    // The file extension for an old audio "mimeType": known types mapped
    // ("audio/mpeg" gives "mp3"), a plain alphanumeric token kept, anything
    // else none, so that the name can never leave its folder.
    static QString extensionForMimeType(const QString &mimeType);
    // The sound bytes of an old audio "contentData"; nullopt when damaged.
    static std::optional<QByteArray> decodeAudioContent(const QByteArray &contentData);
    // The image of an old image "contentData"; null when damaged.
    static QImage decodeImageContent(const QByteArray &contentData);

private:
    struct OldCase
    {
        qint64 parent = 0;
        QString title;
        bool overridesReversibility = false;
        bool reversible = false;
    };

    void copyCaseCollections(LKLarkspanOneStore &store, ManagedObjectContext *context);
    void copyManualCases(LKLarkspanOneStore &store, ManagedObjectContext *context);
    void reindexCases();
    // The roles the two sides of an old item take.
    struct SideRoles
    {
        LKNoteFacetRole *prompt = nullptr;
        LKNoteFacetRole *response = nullptr;
        LKNoteFacetRole *note = nullptr;
        LKNoteFacetRole *firstSide = nullptr;
        LKNoteFacetRole *secondSide = nullptr;
    };
    bool copyAndSave(LKLarkspanOneStore &store, ManagedObjectContext &context, Error &failure);
    void endImport(LKLibrary *library, LKManagedObjectContext *main, ManagedObjectContext &context,
                   UndoManager *undo, bool succeeded);
    bool copyNotes(LKLarkspanOneStore &store, ManagedObjectContext *context, Error *error);
    bool saveNotesSoFar(ManagedObjectContext *context, QList<LKNote *> &sinceLastSave, Error *error);
    LKNote *copyItem(LKLarkspanOneStore &store, const LKLarkspanOneStore::Object &item,
                     const SideRoles &roles, ManagedObjectContext *context);
    void carrySchedule(const LKLarkspanOneStore::Object &item, LKNote *note);
    void addText(const QString &text, LKNoteFacet *facet) const;
    void addAudioMedia(LKLarkspanOneStore &store, qint64 key, LKNoteFacet *facet);
    void addImageMedia(LKLarkspanOneStore &store, qint64 key, LKNoteFacet *facet);
    void copyCommonCaseValues(const LKLarkspanOneStore::Object &old, LKCase *made) const;
    QString dateString() const;
    // Saves the import context into the main context, remembering what was
    // pushed so that a failure can take it out again.
    bool intermediateSave(ManagedObjectContext *context, Error *error);

    QHash<qint64, LKCollectionCase *> m_collectionCasesByOldCollection;
    QHash<qint64, LKManualCase *> m_manualCasesByOldCase;
    QHash<qint64, OldCase> m_oldGroups;
    QHash<qint64, OldCase> m_oldCollections;
    QList<ObjectID> m_pushed;
    LKLarkspanOneStore::Limits m_storeLimits;
    QDateTime m_importDate;
    QString m_workFolder;
    bool m_notesAreReversibleDefault = false;
    bool m_textIsHTMLDefault = false;
    QString m_learningScheduleIdDefault;
    int m_numberOfPreexistingParentlessCases = 0;
    bool m_importingFromLibrary = false;
    bool m_migratingLibrary = false;
    qint64 m_noteCount = 0;
};

} // namespace lk
