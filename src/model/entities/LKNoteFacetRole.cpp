/*
 * Finds, creates, titles and merges the roles that label note sides. Each look-up goes through one
 * guarded fetch, which turns a missing context, a missing entity or an error into an empty list.
 * New roles come from one function that stores the title in lower case; for default roles the
 * caller then clears the user flag and sets an id built from the title. A default role's shown
 * title is computed from a strings table and not stored, so searches by it run in memory. After a
 * sync merge the class side joins duplicates.
 */
#include "model/entities/LKNoteFacetRole.h"

#include "model/entities/LKDuplicateMerging.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/PropertyList.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QFile>
#include <QLocale>

namespace lk {

const QString LKNoteFacetRole::LocalizedLowercaseTitleKey = QStringLiteral("localizedLowercaseTitle");
const QString LKNoteFacetRole::DefaultRolesResource = QStringLiteral(":/DefaultNoteFacetRoles.plist");
const QString LKNoteFacetRole::StringsTableResource = QStringLiteral(":/DefaultNoteFacetRoles.strings");

namespace {

const QString DefaultUniqueIdFormat = QStringLiteral("defaultnotefacetrole_%1");
const QString TitleKey = QStringLiteral("title");

// The strings table for the user's language ("DefaultNoteFacetRoles.de.strings"),
// else the base table; a property-list dictionary from lowercase title to
// its localized text. Resources do not change while the program runs, so it
// is read once.
QHash<QString, QString> loadStringsTable()
{
    const QString base = LKNoteFacetRole::StringsTableResource;
    // Cuts the extension off so that a locale can be put before it: ":/DefaultNoteFacetRoles" plus
    // ".de_DE" plus ".strings".
    const QString stem = base.left(base.size() - QStringLiteral(".strings").size());
    const QString locale = QLocale::system().name(); // "de_DE"
    // Ordered from most to least specific. For "de_DE" the names end in ".de_DE.strings", then
    // ".de.strings", then the plain base name.
    const QStringList candidates{
        stem + QLatin1Char('.') + locale + QStringLiteral(".strings"),
        stem + QLatin1Char('.') + locale.section(QLatin1Char('_'), 0, 0) + QStringLiteral(".strings"), base};
    QHash<QString, QString> table;
    for (const QString &candidate : candidates) {
        if (!QFile::exists(candidate))
            continue;
        const QVariantMap entries = PropertyList::fromResource(candidate).toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            // An entry that is not a string is left out, so its role shows the lowercase title
            // itself.
            if (it.value().typeId() == QMetaType::QString)
                table.insert(it.key(), it.value().toString());
        }
        // The first table that exists is used alone. Entries it lacks are not filled in from the
        // base table, so a language table has to be complete for every title to be translated.
        break;
    }
    return table;
}

const QHash<QString, QString> &stringsTable()
{
    static const QHash<QString, QString> table = loadStringsTable();
    return table;
}

// Keeps the order of the fetch and drops objects that are not of this class, so the result can be
// shorter than the input but holds no null.
QList<LKNoteFacetRole *> rolesFrom(const QList<ManagedObject *> &objects)
{
    QList<LKNoteFacetRole *> roles;
    roles.reserve(objects.size());
    for (ManagedObject *object : objects) {
        if (auto *role = dynamic_cast<LKNoteFacetRole *>(object))
            roles.append(role);
    }
    return roles;
}

// The entity is checked first, so a model without roles gives an empty list and no fetch is run.
// An error also gives an empty list: callers cannot tell a failed fetch from one that found
// nothing.
QList<ManagedObject *> fetchRoles(ManagedObjectContext *context, const PredicatePtr &predicate,
                                  const QList<SortDescriptor> &sort = {}, int limit = 0)
{
    if (!context || !context->model().entityNamed(LKNoteFacetRole::EntityName))
        return {};
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(
        FetchRequest(LKNoteFacetRole::EntityName, predicate, sort, limit), &error);
    return error.isNull() ? objects : QList<ManagedObject *>();
}

} // namespace

void LKNoteFacetRole::registerEntityClass()
{
    // The localized title is computed from both of these keys, so a change of either has to count
    // as a change of it. Another input added to localizedLowercaseTitle() belongs in this list
    // too.
    LKManagedObjectClass::registerEntityClass<LKNoteFacetRole, LKNoteFacetRoleClass>(
        EntityName, {{LocalizedLowercaseTitleKey, {LowercaseTitleKey, UserCreatedKey}}});
}

// --- Default roles -----------------------------------------------------------------

QStringList LKNoteFacetRole::defaultNoteFacetRoleTitles()
{
    QStringList titles;
    for (const QVariant &element : PropertyList::fromResource(DefaultRolesResource).toList()) {
        // An element that is not a dictionary becomes an empty map and its title an invalid value,
        // so it is skipped like an entry whose title is missing.
        const QVariant title = element.toMap().value(TitleKey);
        if (title.typeId() == QMetaType::QString)
            titles.append(title.toString());
    }
    return titles;
}

void LKNoteFacetRole::setupDefaultNoteFacetRolesInManagedObjectContext(ManagedObjectContext *context)
{
    if (context)
        setupDefaultNoteFacetRolesWithTitles(defaultNoteFacetRoleTitles(), context);
}

void LKNoteFacetRole::setupDefaultNoteFacetRolesWithTitles(const QStringList &titles,
                                                           ManagedObjectContext *context)
{
    // Each title is looked up before it is made, which lets this run again on a library that
    // already has its default roles.
    for (const QString &title : titles)
        defaultNoteFacetRoleWithTitle(title, context);
}

LKNoteFacetRole *LKNoteFacetRole::defaultNoteFacetRoleWithTitle(const QString &title,
                                                                ManagedObjectContext *context)
{
    if (LKNoteFacetRole *existing = fetchDefaultNoteFacetRoleWithTitle(title, context))
        return existing;
    LKNoteFacetRole *role = makeNoteFacetRoleWithTitle(title, context);
    if (!role)
        return nullptr;
    // The default look-up matches only roles with this flag cleared. If it stayed set, the next
    // setup would miss this role and make another.
    role->setUserCreated(false);
    // Built from the stored lowercase title, not from the argument, so "Front" and "front" both
    // give "defaultnotefacetrole_front".
    role->setUniqueId(DefaultUniqueIdFormat.arg(role->lowercaseTitle()));
    return role;
}

LKNoteFacetRole *LKNoteFacetRole::fetchDefaultNoteFacetRoleWithTitle(const QString &title,
                                                                     ManagedObjectContext *context)
{
    if (title.isEmpty())
        return nullptr;
    // The predicate leaves out user roles, so a user role with the same title does not keep the
    // default role from being made. One match is enough, hence the limit.
    const QList<ManagedObject *> found =
        fetchRoles(context,
                   Predicate::withFormat(QStringLiteral("lowercaseTitle == %@ AND userCreated = FALSE"),
                                         {title.toLower()}),
                   {}, 1);
    return found.isEmpty() ? nullptr : dynamic_cast<LKNoteFacetRole *>(found.first());
}

// --- User roles and look-ups -------------------------------------------------------

LKNoteFacetRole *LKNoteFacetRole::makeNoteFacetRoleWithTitle(const QString &title,
                                                             ManagedObjectContext *context)
{
    if (title.isEmpty() || !context || !context->model().entityNamed(EntityName))
        return nullptr;
    // The user flag is not touched here and keeps the value a new object starts with; a caller
    // that wants a default role clears it afterwards.
    auto *role = dynamic_cast<LKNoteFacetRole *>(context->insertNewObject(EntityName));
    if (role)
        role->setLowercaseTitle(title.toLower());
    return role;
}

LKNoteFacetRole *LKNoteFacetRole::noteFacetRoleWithLocalizedTitle(const QString &title,
                                                                  ManagedObjectContext *context)
{
    // Searches by the shown title first. If the table maps "front" to "vorderseite", typing
    // "Vorderseite" finds the default role stored as "front" and no user role is added. An empty
    // title passes both steps and gives null.
    if (LKNoteFacetRole *existing = fetchNoteFacetRoleWithLocalizedTitle(title, context))
        return existing;
    return makeNoteFacetRoleWithTitle(title, context);
}

LKNoteFacetRole *LKNoteFacetRole::fetchNoteFacetRoleWithTitleKey(const QString &key, const QString &title,
                                                                 ManagedObjectContext *context)
{
    if (title.isEmpty() || key.isEmpty())
        return nullptr;
    // Both sides in lower case: a title stored by an older version, or a
    // localization with capitals, still finds its role.
    const QString wanted = title.toLower();
    LKNoteFacetRole *match = nullptr;
    // Does not stop at the first match. A user role and a default role may bear the same title,
    // and then the one later in fetch order is returned. Reading through valueForKey() lets the
    // same loop serve stored and computed keys.
    for (LKNoteFacetRole *role : rolesFrom(fetchRoles(context, nullptr))) {
        if (role->valueForKey(key).toString().toLower() == wanted)
            match = role;
    }
    return match;
}

LKNoteFacetRole *LKNoteFacetRole::fetchNoteFacetRoleWithLocalizedTitle(const QString &title,
                                                                       ManagedObjectContext *context)
{
    return fetchNoteFacetRoleWithTitleKey(LocalizedLowercaseTitleKey, title, context);
}

LKNoteFacetRole *LKNoteFacetRole::fetchNoteFacetRoleWithTitle(const QString &title,
                                                              ManagedObjectContext *context)
{
    return fetchNoteFacetRoleWithTitleKey(LowercaseTitleKey, title, context);
}

QStringList LKNoteFacetRole::allTitlesInManagedObjectContext(ManagedObjectContext *context)
{
    QStringList titles;
    // The store can sort only by the stored title. In a translated list the order therefore
    // follows the stored titles, not the text shown.
    for (LKNoteFacetRole *role :
         rolesFrom(fetchRoles(context, nullptr, {SortDescriptor(LowercaseTitleKey, true)}))) {
        const QString title = role->localizedLowercaseTitle();
        if (!title.isEmpty())
            titles.append(capitalizedWords(title));
    }
    return titles;
}

QList<LKNoteFacetRole *>
LKNoteFacetRole::unusedUserNoteFacetRolesInManagedObjectContext(ManagedObjectContext *context)
{
    // Only reports the roles and deletes nothing. Default roles are excluded even when no facet
    // uses them, since they belong to every library.
    return rolesFrom(fetchRoles(
        context, Predicate::withFormat(QStringLiteral("noteFacets.@count = 0 AND userCreated = TRUE"))));
}

// --- Titles ----------------------------------------------------------------------------

QString LKNoteFacetRole::localizedDefaultTitle(const QString &lowercaseTitle)
{
    // The key must match exactly, including case; stored titles are already in lower case.
    return stringsTable().value(lowercaseTitle, lowercaseTitle);
}

QString LKNoteFacetRole::capitalizedWords(const QString &text)
{
    // Lowering everything first means that only word starts need work afterwards: "key TERM"
    // becomes "key term", then "Key Term".
    QString out = text.toLower();
    bool startOfWord = true;
    for (qsizetype k = 0; k < out.size(); ++k) {
        const QChar c = out.at(k);
        if (c.isSpace()) {
            // A run of several spaces just sets the flag again, and the spaces themselves are
            // kept. Only white space starts a word, so "follow-up" becomes "Follow-up".
            startOfWord = true;
        } else if (startOfWord) {
            out[k] = c.toTitleCase();
            startOfWord = false;
        }
    }
    return out;
}

QString LKNoteFacetRole::localizedLowercaseTitle() const
{
    const QString title = lowercaseTitle();
    // A user role's title is shown as typed, apart from case, even when the table has an entry for
    // the same word. The table's text is returned unchanged and may contain capitals, which is why
    // searches lower it before comparing.
    return userCreated() ? title : localizedDefaultTitle(title);
}

void LKNoteFacetRole::setLocalizedLowercaseTitle(const QString &title)
{
    // Stored lowercased so that later look-ups by title find the role and
    // do not make a duplicate. Observers of the localized title hear of it
    // through its declared dependency on lowercaseTitle.
    setLowercaseTitle(title.toLower());
}

QVariant LKNoteFacetRole::valueForKey(const QString &key) const
{
    // Makes the computed title readable by key like a stored attribute;
    // fetchNoteFacetRoleWithTitleKey() depends on this. A null title becomes an invalid value,
    // while an empty one stays a string.
    if (key == LocalizedLowercaseTitleKey) {
        const QString title = localizedLowercaseTitle();
        return title.isNull() ? QVariant() : QVariant(title);
    }
    return generated::LKNoteFacetRole::valueForKey(key);
}

void LKNoteFacetRole::awakeFromInsert()
{
    generated::LKNoteFacetRole::awakeFromInsert();
    setCreationDate(environment().clock().now());
}

void LKNoteFacetRole::awakeFromFetch()
{
    generated::LKNoteFacetRole::awakeFromFetch();
    // Gives a date to stored roles that have none, because merging duplicates goes by creation
    // date. A date already present is kept, so age is not reset by loading.
    if (!creationDate().isValid())
        setCreationDate(environment().clock().now());
}

// --- Class side --------------------------------------------------------------------------

void LKNoteFacetRoleClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    // User roles and default roles are merged apart: a user role that
    // happens to bear a default role's title stays a role of its own.
    for (const char *format : {"userCreated = TRUE", "userCreated = FALSE"}) {
        // Passing a fetched subset is what keeps the groups apart: a user role "front" and a
        // default role "front" never meet in the same call.
        enforceUniquenessOfKey(LKNoteFacetRole::LowercaseTitleKey,
                               fetchRoles(context, Predicate::withFormat(QString::fromLatin1(format))));
    }
}

LKManagedObject *LKNoteFacetRoleClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    qCInfo(lcModel).noquote()
        << QStringLiteral("Merging note facet roles objects for %1")
               .arg(first ? first->valueForKey(LKNoteFacetRole::LowercaseTitleKey).toString() : QString());
    // The key names the relationship whose facets pass to the surviving role. Only the log text
    // above allows for a null first object.
    return mergeDuplicatesByCreationDate(first, second, LKNoteFacetRole::NoteFacetsKey);
}

} // namespace lk
