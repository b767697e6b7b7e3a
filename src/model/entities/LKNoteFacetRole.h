#pragma once

#include "model/entities/LKManagedObjectClass.h"
#include "model/generated/LKNoteFacetRoleGenerated.h"

#include <QStringList>

namespace lk {

// The label of a note side. A few default roles exist in every library;
// their titles are listed in the resource "DefaultNoteFacetRoles.plist" and
// shown through the strings table "DefaultNoteFacetRoles.strings". Other
// roles are made by the user typing a new title. Titles are kept in lower
// case; look-ups ignore case.
//
// A default role's uniqueId is "defaultnotefacetrole_<title>", so the same
// default role made on two devices has one identity and the two copies are
// merged after a sync merge.
class LKNoteFacetRole : public generated::LKNoteFacetRole
{
public:
    static const QString LocalizedLowercaseTitleKey; // "localizedLowercaseTitle"
    static const QString DefaultRolesResource;       // ":/DefaultNoteFacetRoles.plist"
    static const QString StringsTableResource;       // ":/DefaultNoteFacetRoles.strings"

    using generated::LKNoteFacetRole::LKNoteFacetRole;

    // Registers the class with its class side and the dependencies of the
    // localized title.
    static void registerEntityClass();

    // --- Class operations (null or empty without a context) ---------------
    // One default role per title of the resource list, in its order; a
    // title listed twice or already present yields no second role.
    static void setupDefaultNoteFacetRolesInManagedObjectContext(ManagedObjectContext *context);
    static void setupDefaultNoteFacetRolesWithTitles(const QStringList &titles,
                                                     ManagedObjectContext *context);
    // The titles listed in the resource (empty when it is missing).
    static QStringList defaultNoteFacetRoleTitles();
    static LKNoteFacetRole *defaultNoteFacetRoleWithTitle(const QString &title,
                                                          ManagedObjectContext *context);
    static LKNoteFacetRole *fetchDefaultNoteFacetRoleWithTitle(const QString &title,
                                                               ManagedObjectContext *context);
    // A new role whose lowercaseTitle is the title in lower case; a user
    // role unless the caller says otherwise.
    static LKNoteFacetRole *makeNoteFacetRoleWithTitle(const QString &title, ManagedObjectContext *context);
    // The role shown with that title (in any capitalisation), else a new
    // user role. The note editor's way to a role the user picked or typed.
    static LKNoteFacetRole *noteFacetRoleWithLocalizedTitle(const QString &title,
                                                            ManagedObjectContext *context);
    // The last role whose value for the key equals the title, both compared
    // in lower case. Filters in memory: the localized title is not stored.
    static LKNoteFacetRole *fetchNoteFacetRoleWithTitleKey(const QString &key, const QString &title,
                                                           ManagedObjectContext *context);
    static LKNoteFacetRole *fetchNoteFacetRoleWithLocalizedTitle(const QString &title,
                                                                 ManagedObjectContext *context);
    static LKNoteFacetRole *fetchNoteFacetRoleWithTitle(const QString &title, ManagedObjectContext *context);
    // Every role's localized title, ascending by lowercaseTitle, each word
    // capitalised; roles without a title are left out.
    static QStringList allTitlesInManagedObjectContext(ManagedObjectContext *context);
    // User roles that no facet uses.
    static QList<LKNoteFacetRole *>
    unusedUserNoteFacetRolesInManagedObjectContext(ManagedObjectContext *context);

    // The localized text for a default role's lowercase title, the key
    // itself when the strings table has no entry.
    static QString localizedDefaultTitle(const QString &lowercaseTitle);
    // The first letter of every word upper case, the others lower case
    // (words are separated by white space).
    static QString capitalizedWords(const QString &text);

    // --- Instance -----------------------------------------------------------
    // For a default role its localized title, for a user role lowercaseTitle.
    QString localizedLowercaseTitle() const;
    // Stores the text in lower case, announced as a change of
    // "localizedLowercaseTitle".
    void setLocalizedLowercaseTitle(const QString &title);

    QVariant valueForKey(const QString &key) const override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
};

// Merges duplicate roles after a sync merge: user roles among themselves,
// default roles among themselves, by lowercase title; the older role
// survives and takes over the facets of the other.
class LKNoteFacetRoleClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const override;
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override;
};

} // namespace lk
