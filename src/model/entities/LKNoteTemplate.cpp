/*
 * Keeps the note templates: creates and renews the default ones from a resource, applies a
 * template to a note and merges duplicates after a sync. A default template's unlocalized title is
 * also its unique id, and this ties the parts together: renewal finds the existing template by it,
 * the user's preferred template is stored by it, and merging compares it. Renewal runs with undo
 * recording off and writes only what differs. Shown titles come from a strings table read once.
 */
#include "model/entities/LKNoteTemplate.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/PropertyList.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QFile>
#include <QHash>
#include <QLocale>

namespace lk {

const QString LKNoteTemplate::LocalizedTitleKey = QStringLiteral("localizedTitle");
const QString LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey =
    QStringLiteral("LKDefaultNoteTemplateUniqueIdentifier");
const QString LKNoteTemplate::FallbackDefaultUniqueId = QStringLiteral("Question and Answer");
const QString LKNoteTemplate::DefaultTemplatesResource = QStringLiteral(":/DefaultNoteTemplates.plist");
const QString LKNoteTemplate::StringsTableResource = QStringLiteral(":/DefaultNoteTemplates.strings");

namespace {

// The strings table for the user's language ("DefaultNoteTemplates.de.strings"),
// else the base table. Resources do not change while the program runs.
QHash<QString, QString> loadStringsTable()
{
    const QString base = LKNoteTemplate::StringsTableResource;
    const QString stem = base.left(base.size() - QStringLiteral(".strings").size());
    // This is the program's default locale, which is the system's unless the program sets another.
    // The table is kept after its first use, so a default set later has no effect on it.
    const QString locale = QLocale().name();
    const QStringList candidates{
        stem + QLatin1Char('.') + locale + QStringLiteral(".strings"),
        stem + QLatin1Char('.') + locale.section(QLatin1Char('_'), 0, 0) + QStringLiteral(".strings"), base};
    QHash<QString, QString> table;
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        const QVariantMap map = PropertyList::fromResource(path).toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            table.insert(it.key(), it.value().toString());
        // Only the first table found counts; titles it lacks are shown unlocalized and not looked
        // up in the base table.
        break;
    }
    return table;
}

QList<LKNoteTemplate *> templatesFrom(const QList<ManagedObject *> &objects)
{
    QList<LKNoteTemplate *> result;
    result.reserve(objects.size());
    for (ManagedObject *object : objects)
        if (auto *t = dynamic_cast<LKNoteTemplate *>(object))
            result.append(t);
    return result;
}

// Keeps the context's undo manager from recording for its lifetime.
class UndoRegistrationOff
{
public:
    // The context must not be null and must outlive this object, which only borrows it.
    explicit UndoRegistrationOff(ManagedObjectContext *context) : m_context(context)
    {
        // Changes made before this point are processed while recording is still on, so they stay
        // undoable.
        m_context->processPendingChanges();
        if (UndoManager *undo = m_context->undoManager())
            undo->disableUndoRegistration();
    }
    ~UndoRegistrationOff()
    {
        // The reverse order matters here: changes made during the lifetime must be processed
        // before recording comes back, or they would be recorded after all.
        m_context->processPendingChanges();
        if (UndoManager *undo = m_context->undoManager())
            undo->enableUndoRegistration();
    }
    // A copy would turn recording on a second time for a single turning off.
    UndoRegistrationOff(const UndoRegistrationOff &) = delete;
    UndoRegistrationOff &operator=(const UndoRegistrationOff &) = delete;

private:
    ManagedObjectContext *m_context;
};

} // namespace

void LKNoteTemplate::registerEntityClass()
{
    // Both keys decide what localizedTitle() returns, so a change of either has to reach observers
    // of the localized title.
    LKManagedObjectClass::registerEntityClass<LKNoteTemplate, LKNoteTemplateClass>(
        EntityName, {{LocalizedTitleKey, {TitleKey, UserCreatedKey}}});
}

void LKNoteTemplate::awakeFromInsert()
{
    generated::LKNoteTemplate::awakeFromInsert();
    setCreationDate(environment().clock().now());
}

void LKNoteTemplate::awakeFromFetch()
{
    generated::LKNoteTemplate::awakeFromFetch();
    // Merging keeps the older template, so one stored without a date is given the current time and
    // then counts as new.
    if (!creationDate().isValid())
        setCreationDate(environment().clock().now());
}

void LKNoteTemplate::applyToNote(LKNote *note) const
{
    if (!note)
        return;
    // The facets must be in place before the pairs are rebuilt from them. The rebuild is a
    // function installed from outside; when none is installed, only the attributes are set.
    note->recursivelySetAttributesWithPropertyList(propertyList().toMap());
    if (const auto &rebuild = LKManualCase::collaborators().updateFacetPermutations)
        rebuild(note);
}

QString LKNoteTemplate::localizedDefaultTitle(const QString &title)
{
    static const QHash<QString, QString> table = loadStringsTable();
    return table.value(title, title);
}

QString LKNoteTemplate::localizedTitle() const
{
    // A user's title is not looked up, even if it equals the title of a default template.
    return userCreated() ? title() : localizedDefaultTitle(title());
}

void LKNoteTemplate::setLocalizedTitle(const QString &newTitle)
{
    willChangeValueForKey(LocalizedTitleKey);
    setTitle(newTitle);
    didChangeValueForKey(LocalizedTitleKey);
}

// --- Class operations ------------------------------------------------------------

LKNoteTemplate *LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    QString id = context->environment().userDefaults().stringForKey(DefaultNoteTemplateUniqueIdentifierKey);
    // The fallback id stands in only for an unset preference. A preference that names a template
    // no longer present gives null.
    if (id.isEmpty())
        id = FallbackDefaultUniqueId;
    FetchRequest request(EntityName, Predicate::withFormat(QStringLiteral("uniqueId = %@"), {id}), {}, 1);
    Error error;
    const QList<LKNoteTemplate *> found = templatesFrom(context->executeFetchRequest(request, &error));
    return error.isNull() && !found.isEmpty() ? found.last() : nullptr;
}

void LKNoteTemplate::makeDefaultTemplatesInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return;
    Error error;
    const QVariant list = PropertyList::fromResource(DefaultTemplatesResource, &error);
    // A failed read is only logged. The list is then empty, so nothing is created and existing
    // templates stay as they are.
    if (!error.isNull())
        qCWarning(lcModel).noquote() << "Could not read the default note templates:" << error.toString();
    makeDefaultTemplatesFromList(list.toList(), context);
}

// Goes through the entries only, so a stored template that the list no longer names is neither
// changed nor deleted.
void LKNoteTemplate::makeDefaultTemplatesFromList(const QVariantList &entries, ManagedObjectContext *context)
{
    if (!context || !context->model().entityNamed(EntityName))
        return;
    const LKManagedObjectClass *cls =
        LKManagedObjectClass::forEntity(context->model().entityNamed(EntityName));
    if (!cls)
        return;
    // Comes after the early returns because it uses the context at once, and lasts until the end
    // of the function so that the whole loop is covered.
    UndoRegistrationOff undoOff(context);
    int index = 0;
    for (const QVariant &entryValue : entries) {
        const QVariantMap entry = entryValue.toMap();
        const QString title = entry.value(QStringLiteral("title")).toString();
        // Counted before the title is checked, so a skipped entry leaves a gap: for the titles
        // "A", "" and "B", A gets position 0 and B gets 2.
        const int position = index++;
        if (title.isEmpty())
            continue; // a damaged entry makes no nameless template
        // Looks up by the unlocalized title, so changing the language does not create a second set
        // of templates.
        auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(cls->objectWithUniqueId(title, context));
        if (!noteTemplate) {
            noteTemplate = context->insert<LKNoteTemplate>(EntityName);
            noteTemplate->setUserCreated(false);
            noteTemplate->setUniqueId(title);
            noteTemplate->setTitle(title);
        }
        // Compared as serialised property lists, so a template is written
        // only when the resource really changed it.
        const QVariant wanted = entry.value(QStringLiteral("propertyList"));
        const QVariant current = noteTemplate->propertyList();
        Error currentError;
        // A template with no property list yet, or with one that cannot be serialised, counts as
        // changed and is written below.
        const QByteArray currentXml =
            current.isValid() ? PropertyList::toXml(current, &currentError) : QByteArray();
        if (!current.isValid() || !currentError.isNull() || currentXml != PropertyList::toXml(wanted))
            noteTemplate->setPropertyList(wanted);
        if (noteTemplate->orderIndex() != position)
            noteTemplate->setOrderIndex(position);
    }
}

quint64 LKNoteTemplate::countOfNoteTemplatesInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return 0;
    Error error;
    // The result is signed and is tested before the conversion: -1 turned into quint64 would read
    // as 18446744073709551615.
    const qint64 count = context->countForFetchRequest(FetchRequest(EntityName), &error);
    // A failed count is not a count of templates.
    return error.isNull() && count > 0 ? quint64(count) : 0;
}

QList<LKNoteTemplate *> LKNoteTemplate::allNoteTemplatesInManagedObjectContext(ManagedObjectContext *context)
{
    if (!context)
        return {};
    FetchRequest request(EntityName, nullptr, LKManagedObject::orderIndexSortDescriptors());
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    return error.isNull() ? templatesFrom(objects) : QList<LKNoteTemplate *>();
}

// --- Class side -----------------------------------------------------------------------

void LKNoteTemplateClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    // Covers default and user templates alike, since only the unique id is compared.
    enforceUniquenessOfKey(LKManagedObject::UniqueIdKey, context);
}

LKManagedObject *LKNoteTemplateClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    auto *a = dynamic_cast<LKNoteTemplate *>(first);
    auto *b = dynamic_cast<LKNoteTemplate *>(second);
    // Anything that is not a pair of templates is left to the base class.
    if (!a || !b)
        return LKManagedObjectClass::mergeObject(first, second);
    systemLog(QStringLiteral("Merging template objects for %1").arg(a->title()));
    // The older one survives; on equal dates, or when a has none, a does.
    const bool keepB =
        a->creationDate().isValid() && b->creationDate().isValid() && b->creationDate() < a->creationDate();
    LKNoteTemplate *kept = keepB ? b : a;
    LKNoteTemplate *other = keepB ? a : b;
    // The cases are handed over before the deletion so that they do not end up without a template.
    // Title and property list are not combined: the kept template's own remain.
    for (LKManualCase *manualCase : other->manualCases())
        kept->addManualCasesObject(manualCase);
    if (ManagedObjectContext *context = other->managedObjectContext())
        context->deleteObject(other);
    return kept;
}

} // namespace lk
