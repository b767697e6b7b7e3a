/*
 * Builds an object-store stack lazily, from the top down: asking for a context asks for the
 * coordinator, which asks for the model, and the coordinator then opens its store at the data
 * path. Each finished part is kept in a member and returned on later calls, so settings must be
 * made before the first use of the part that reads them. Failures pass through fail(), and
 * m_mostRecentError also carries a folder failure from the path step to the coordinator step.
 */
#include "sync/core/QSCoreDataFactory.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Paths.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "sync/core/DelegateCommunications.h"
#include "sync/core/QSXUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <sys/stat.h>

namespace lk {

const QString QSCoreDataFactory::SQLiteStoreType = QStringLiteral("SQLite");
const QString QSCoreDataFactory::InMemoryStoreType = QStringLiteral("InMemory");

namespace {

const QString kModelFolder = QStringLiteral(":/models");

Error modelError(const QString &description)
{
    return Error::withDescription(ManagedObjectModel::ErrorDomain, ManagedObjectModel::ModelUnavailableError,
                                  description);
}

// Every model file of the program as one model: the entities of all of
// them, in file-name order.
std::shared_ptr<const ManagedObjectModel> mergedModel(Error *error)
{
    // The caller must pass a non-null error, as it is written without a check. Files that cannot
    // be opened are skipped, and one that is not valid JSON parses to an empty object and adds no
    // entities, so the merge fails only when no entity at all was found.
    QJsonArray entities;
    QStringList names;
    const QStringList files =
        QDir(kModelFolder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile in(kModelFolder + QLatin1Char('/') + file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject model = QJsonDocument::fromJson(in.readAll()).object();
        for (const QJsonValue &entity : model.value(QStringLiteral("entities")).toArray())
            entities.append(entity);
        names.append(model.value(QStringLiteral("name")).toString());
    }
    if (entities.isEmpty()) {
        *error = modelError(QStringLiteral("No data model is available"));
        return nullptr;
    }
    QJsonObject merged;
    // The merged name joins the models' names in file order: models named A and B give "A+B".
    merged.insert(QStringLiteral("name"), names.join(QLatin1Char('+')));
    merged.insert(QStringLiteral("versionIdentifier"), QStringLiteral("merged"));
    merged.insert(QStringLiteral("entities"), entities);
    return ManagedObjectModel::fromJson(QJsonDocument(merged).toJson(QJsonDocument::Compact), error);
}

} // namespace

QSCoreDataFactory::QSCoreDataFactory(const QString &momdName, Environment *environment)
    : m_environment(environment), m_momdName(momdName), m_storeType(SQLiteStoreType)
{
    // Checked here because the folder lookup later uses the pointer without testing it.
    if (!m_environment)
        throw InvalidArgumentException(QStringLiteral("a core data factory needs an environment"));
}

QSCoreDataFactory::~QSCoreDataFactory() = default;

std::unique_ptr<QSCoreDataFactory> QSCoreDataFactory::coreDataFactory(Environment &environment)
{
    return std::make_unique<QSCoreDataFactory>(QString(), &environment);
}

std::unique_ptr<QSCoreDataFactory> QSCoreDataFactory::coreDataFactoryWithMomdName(const QString &momdName,
                                                                                  Environment &environment)
{
    return std::make_unique<QSCoreDataFactory>(momdName, &environment);
}

void QSCoreDataFactory::fail(const Error &error)
{
    // Stored before the delegate is called, so a delegate that reads mostRecentError() already
    // sees this failure.
    m_mostRecentError = error;
    DelegateCommunications::alertDelegate(*this, &QSCoreDataFactoryDelegate::coreDataFactoryEncounteredError,
                                          error);
}

std::shared_ptr<const ManagedObjectModel> QSCoreDataFactory::loadModel()
{
    Error error;
    std::shared_ptr<const ManagedObjectModel> model;
    const QString file = kModelFolder + QLatin1Char('/') + m_momdName + QStringLiteral(".json");
    // The merged model stands in only when the name is not a plain path component or has no file.
    // A named file that exists but does not load is a failure and does not fall back to the merge.
    if (isPlainPathComponent(m_momdName) && QFileInfo::exists(file))
        model = ManagedObjectModel::fromJsonFile(file, &error);
    else
        model = mergedModel(&error);
    // A load that fails without giving a reason still reports a real error, so the delegate does
    // not receive a null one.
    if (!model)
        fail(error.isNull() ? modelError(QStringLiteral("The data model cannot be loaded")) : error);
    return model;
}

std::shared_ptr<const ManagedObjectModel> QSCoreDataFactory::managedObjectModel()
{
    // Only a loaded model is kept: after a failure the member stays null, and the next call loads
    // and reports again.
    if (!m_model)
        m_model = loadModel();
    return m_model;
}

void QSCoreDataFactory::setManagedObjectModel(std::shared_ptr<const ManagedObjectModel> model)
{
    // To have effect on the coordinator, a model must be set before the coordinator is first asked
    // for.
    m_model = std::move(model);
}

std::shared_ptr<PersistentStoreCoordinator> QSCoreDataFactory::persistentStoreCoordinator()
{
    if (m_coordinator)
        return m_coordinator;
    const std::shared_ptr<const ManagedObjectModel> model = managedObjectModel();
    if (!model)
        return nullptr;
    // Kept before the store is added, so a delegate that asks for the coordinator while being told
    // of a failure gets this one instead of starting a second set-up.
    m_coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    // persistentStoreDataPath() returns early for a path already set and then leaves the last
    // error alone; without this reset, an old error would stop the store from being opened below.
    m_mostRecentError = Error();
    if (m_storeType == InMemoryStoreType) {
        m_coordinator->addInMemoryStore();
    } else if (m_storeType == SQLiteStoreType) {
        const QString path = persistentStoreDataPath();
        // A store folder that could not be made has been reported already;
        // the store is not tried, so one failure is told once.
        Error error;
        if (m_mostRecentError.isNull() && !m_coordinator->addSqliteStore(path, m_storeOptions, &error))
            fail(error);
    } else {
        fail(Error::withDescription(ManagedObjectContext::ErrorDomain,
                                    ManagedObjectContext::PersistentStoreOpenError,
                                    QStringLiteral("Unknown store type \u201c%1\u201d").arg(m_storeType)));
    }
    // Returned even without a store: saves in its contexts fail later.
    return m_coordinator;
}

void QSCoreDataFactory::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    // A context already kept stays on the coordinator it was made with, so set this before
    // managedObjectContext() is first called.
    m_coordinator = std::move(coordinator);
}

std::shared_ptr<ManagedObjectContext> QSCoreDataFactory::managedObjectContext()
{
    if (m_context)
        return m_context;
    const std::shared_ptr<PersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    m_context = std::make_shared<ManagedObjectContext>(coordinator, m_environment);
    return m_context;
}

void QSCoreDataFactory::setManagedObjectContext(std::shared_ptr<ManagedObjectContext> context)
{
    m_context = std::move(context);
}

std::shared_ptr<ManagedObjectContext> QSCoreDataFactory::secondaryManagedObjectContext()
{
    const std::shared_ptr<PersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    // Shares the coordinator, and so its store, with the factory's own context, but is not put in
    // m_context.
    return std::make_shared<ManagedObjectContext>(coordinator, m_environment);
}

QString QSCoreDataFactory::persistentStoreDataFileName() const
{
    if (!m_storeFileName.isEmpty())
        return m_storeFileName;
    if (m_storeType == SQLiteStoreType)
        return Paths::applicationName() + QStringLiteral(".sqlite");
    return Paths::applicationName();
}

QString QSCoreDataFactory::persistentStoreDataPath()
{
    // Covers both a path set by the caller and one worked out earlier; once it is filled in, later
    // changes to the file name or store type no longer affect it.
    if (!m_storePath.isEmpty())
        return m_storePath;
    m_mostRecentError = Error();
    const QString folder =
        m_environment->paths().applicationSupportDirectory() + QLatin1Char('/') + Paths::applicationName();
    // Only the last folder is made: a missing Application Support folder
    // means a broken home, not something to paper over.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        fail(QSXUtilities::fileSystemError(errno, folder));
    // The path is kept and returned even if the folder could not be made; the caller learns of
    // that only through m_mostRecentError.
    m_storePath = folder + QLatin1Char('/') + persistentStoreDataFileName();
    return m_storePath;
}

} // namespace lk
