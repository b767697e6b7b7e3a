#include "importexport/previousversion/LKLarkspanOneStore.h"

#include "foundation/Logging.h"
#include "library/LKLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <cmath>

namespace lk {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the stores' reference date.
constexpr qint64 ReferenceDateUnixSeconds = 978307200;

enum class Type
{
    String,
    Bool,
    Date,
    Binary,
};

struct AttributeLayout
{
    QString name;
    Type type;
};

struct RelationshipLayout
{
    QString name;
    LKLarkspanOneStore::Entity destination;
};

struct EntityLayout
{
    LKLarkspanOneStore::Entity entity;
    QString name;
    QList<AttributeLayout> attributes;
    QList<RelationshipLayout> relationships;
    // A store without it is no store of the old model.
    bool required;
};

using Entity = LKLarkspanOneStore::Entity;

const QList<EntityLayout> &schema()
{
    static const QList<EntityLayout> layouts = [] {
        const QList<AttributeLayout> caseAttributes = {{QStringLiteral("name"), Type::String},
                                                       {QStringLiteral("syncWithTouchDevice"), Type::Bool},
                                                       {QStringLiteral("creationDate"), Type::Date},
                                                       {QStringLiteral("uniqueId"), Type::String}};
        QList<EntityLayout> list;
        list.append({Entity::CollectionGroup,
                     QStringLiteral("CollectionGroup"),
                     caseAttributes,
                     {{QStringLiteral("group"), Entity::CollectionGroup}},
                     true});
        list.append({Entity::ManualKnowledgeCollection,
                     QStringLiteral("ManualKnowledgeCollection"),
                     caseAttributes +
                         QList<AttributeLayout>{{QStringLiteral("overridesLearningSchedule"), Type::Bool},
                                                {QStringLiteral("overridesReversibility"), Type::Bool},
                                                {QStringLiteral("reversible"), Type::Bool}},
                     {{QStringLiteral("group"), Entity::CollectionGroup},
                      {QStringLiteral("learningSchedule"), Entity::LearningSchedule}},
                     true});
        list.append({Entity::LearningSchedule,
                     QStringLiteral("LearningSchedule"),
                     {{QStringLiteral("uniqueId"), Type::String}},
                     {},
                     false});
        list.append({Entity::KnowledgeItem,
                     QStringLiteral("KnowledgeItem"),
                     {{QStringLiteral("creationDate"), Type::Date},
                      {QStringLiteral("uniqueId"), Type::String},
                      {QStringLiteral("prompt"), Type::String},
                      {QStringLiteral("textContent"), Type::String},
                      {QStringLiteral("overridesReversibility"), Type::Bool},
                      {QStringLiteral("reversible"), Type::Bool},
                      {QStringLiteral("isTrash"), Type::Bool},
                      {QStringLiteral("lastScheduledDate"), Type::Date},
                      {QStringLiteral("lastViewedDate"), Type::Date},
                      {QStringLiteral("nextDisplayDate"), Type::Date}},
                     {{QStringLiteral("knowledgeCollection"), Entity::ManualKnowledgeCollection},
                      {QStringLiteral("promptAudioMedia"), Entity::AudioMedia},
                      {QStringLiteral("audioMedia"), Entity::AudioMedia},
                      {QStringLiteral("promptImageContent"), Entity::ImageMedia},
                      {QStringLiteral("imageContent"), Entity::ImageMedia}},
                     true});
        list.append(
            {Entity::AudioMedia,
             QStringLiteral("AudioMedia"),
             {{QStringLiteral("contentData"), Type::Binary}, {QStringLiteral("mimeType"), Type::String}},
             {},
             false});
        list.append({Entity::ImageMedia,
                     QStringLiteral("ImageMedia"),
                     {{QStringLiteral("contentData"), Type::Binary}},
                     {},
                     false});
        return list;
    }();
    return layouts;
}

const EntityLayout &layoutOf(Entity entity)
{
    for (const EntityLayout &layout : schema()) {
        if (layout.entity == entity)
            return layout;
    }
    return schema().first();
}

const QString ContentDataKey = QStringLiteral("contentData");

std::optional<bool> parseBool(QStringView text)
{
    const QString t = text.trimmed().toString().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<double> parseSeconds(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// --- SQLite -------------------------------------------------------------------

struct Statement
{
    sqlite3_stmt *handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

class SqliteStore : public LKLarkspanOneStore
{
public:
    ~SqliteStore() override { sqlite3_close_v2(m_db); }

    bool open(const QString &file, Error *error)
    {
        // The file is our private copy: opened without SQLITE_OPEN_CREATE so
        // that a write-ahead log beside it can be recovered, and made
        // query-only so that no statement can change it.
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(m_db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(QStringLiteral("cannot open"), error);
        // Old stores are small to read but may be hostile: bound the work
        // one statement may do on a damaged file.
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, 256 * 1024 * 1024);

        QHash<QString, qint64> entByName;
        QHash<qint64, qint64> superByEnt;
        QHash<qint64, QString> nameByEnt;
        {
            Statement st;
            if (!prepare("SELECT Z_ENT, Z_NAME, Z_SUPER FROM Z_PRIMARYKEY", &st))
                return fail(QStringLiteral("no entity table"), error);
            int rc = SQLITE_OK;
            while ((rc = sqlite3_step(st.handle)) == SQLITE_ROW) {
                if (sqlite3_column_type(st.handle, 0) != SQLITE_INTEGER ||
                    sqlite3_column_type(st.handle, 1) != SQLITE_TEXT)
                    continue;
                const qint64 ent = sqlite3_column_int64(st.handle, 0);
                const QString name = columnText(st.handle, 1);
                const qint64 super = sqlite3_column_type(st.handle, 2) == SQLITE_INTEGER
                                         ? sqlite3_column_int64(st.handle, 2)
                                         : 0;
                if (!entByName.contains(name))
                    entByName.insert(name, ent);
                nameByEnt.insert(ent, name);
                superByEnt.insert(ent, super);
            }
            if (rc != SQLITE_DONE)
                return fail(QStringLiteral("unreadable entity table"), error);
        }

        // The root of an entity's hierarchy; empty for a broken chain.
        const auto rootOf = [&](qint64 ent) -> QString {
            for (int steps = 0; steps < 64; ++steps) {
                const qint64 super = superByEnt.value(ent, 0);
                if (super == 0 || !nameByEnt.contains(super))
                    return nameByEnt.value(ent);
                ent = super;
            }
            return {};
        };
        const auto descends = [&](qint64 ent, qint64 ancestor) {
            for (int steps = 0; steps < 64 && ent != 0; ++steps) {
                if (ent == ancestor)
                    return true;
                ent = superByEnt.value(ent, 0);
            }
            return false;
        };

        static const QRegularExpression plainName(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
        for (const EntityLayout &layout : schema()) {
            const auto found = entByName.constFind(layout.name);
            Table table;
            if (found != entByName.cend()) {
                table.name = QLatin1Char('Z') + rootOf(*found).toUpper();
                if (!plainName.match(table.name).hasMatch())
                    table.name.clear();
                for (auto it = superByEnt.cbegin(); it != superByEnt.cend(); ++it) {
                    if (descends(it.key(), *found))
                        table.ents.append(it.key());
                }
                if (!table.name.isEmpty())
                    table.columns = columnsOf(table.name);
                if (table.columns.isEmpty() || !table.columns.contains(QStringLiteral("Z_PK")) ||
                    !table.columns.contains(QStringLiteral("Z_ENT")))
                    table.name.clear();
            }
            if (table.name.isEmpty() && layout.required)
                return fail(QStringLiteral("no usable table for %1").arg(layout.name), error);
            m_tables.insert(int(layout.entity), table);
        }
        return true;
    }

    QList<Object> objects(Entity entity) override { return select(entity, std::nullopt); }

    std::optional<Object> object(Entity entity, qint64 key) override
    {
        if (key <= 0)
            return std::nullopt;
        const QList<Object> found = select(entity, key);
        if (found.isEmpty())
            return std::nullopt;
        return found.first();
    }

    QByteArray contentData(Entity entity, qint64 key) override
    {
        const Table table = m_tables.value(int(entity));
        const QString column = columnFor(ContentDataKey);
        if (table.name.isEmpty() || !table.columns.contains(column) || key <= 0)
            return {};
        Statement st;
        const QString sql = QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE Z_PK = ? AND Z_ENT IN (%3)")
                                .arg(column, table.name, placeholders(table.ents.size()));
        if (!prepare(sql.toUtf8(), &st))
            return {};
        sqlite3_bind_int64(st.handle, 1, key);
        for (qsizetype i = 0; i < table.ents.size(); ++i)
            sqlite3_bind_int64(st.handle, int(i) + 2, table.ents.at(i));
        if (sqlite3_step(st.handle) != SQLITE_ROW || sqlite3_column_type(st.handle, 0) != SQLITE_BLOB)
            return {};
        const int bytes = sqlite3_column_bytes(st.handle, 0);
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st.handle, 0)), bytes);
    }

private:
    struct Table
    {
        QString name;
        QList<qint64> ents;
        QSet<QString> columns;
    };

    static QString columnFor(const QString &name) { return QLatin1Char('Z') + name.toUpper(); }
    static QString placeholders(qsizetype count)
    {
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks.append(QStringLiteral("?"));
        return marks.join(QLatin1Char(','));
    }
    static QString columnText(sqlite3_stmt *st, int column)
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
    }

    bool prepare(const QByteArray &sql, Statement *st) const
    {
        return sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st->handle, nullptr) == SQLITE_OK;
    }

    bool fail(const QString &why, Error *error) const
    {
        qCWarning(lcImportExport).noquote()
            << "Error creating import store:" << why << (m_db ? sqlite3_errmsg(m_db) : "");
        if (error)
            *error = unreadableStoreError();
        return false;
    }

    QSet<QString> columnsOf(const QString &table) const
    {
        QSet<QString> columns;
        Statement st;
        if (!prepare("SELECT name FROM pragma_table_info(?)", &st))
            return columns;
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st.handle, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st.handle) == SQLITE_ROW)
            columns.insert(columnText(st.handle, 0));
        return columns;
    }

    QList<Object> select(Entity entity, std::optional<qint64> key)
    {
        QList<Object> result;
        const Table table = m_tables.value(int(entity));
        if (table.name.isEmpty() || table.ents.isEmpty())
            return result;
        const EntityLayout &layout = layoutOf(entity);
        QStringList columns = {QStringLiteral("Z_PK")};
        struct Read
        {
            QString name;
            std::optional<Type> type; // none: a relationship
        };
        QList<Read> reads;
        for (const AttributeLayout &attribute : layout.attributes) {
            if (attribute.type == Type::Binary || !table.columns.contains(columnFor(attribute.name)))
                continue;
            columns.append(QLatin1Char('"') + columnFor(attribute.name) + QLatin1Char('"'));
            reads.append({attribute.name, attribute.type});
        }
        for (const RelationshipLayout &relationship : layout.relationships) {
            if (!table.columns.contains(columnFor(relationship.name)))
                continue;
            columns.append(QLatin1Char('"') + columnFor(relationship.name) + QLatin1Char('"'));
            reads.append({relationship.name, std::nullopt});
        }
        QString sql = QStringLiteral("SELECT %1 FROM \"%2\" WHERE Z_ENT IN (%3)")
                          .arg(columns.join(QLatin1Char(',')), table.name, placeholders(table.ents.size()));
        if (key)
            sql += QStringLiteral(" AND Z_PK = ?");
        sql += QStringLiteral(" ORDER BY Z_PK");
        Statement st;
        if (!prepare(sql.toUtf8(), &st))
            return result;
        int index = 1;
        for (qint64 ent : table.ents)
            sqlite3_bind_int64(st.handle, index++, ent);
        if (key)
            sqlite3_bind_int64(st.handle, index, *key);
        while (sqlite3_step(st.handle) == SQLITE_ROW) {
            Object object;
            object.key = sqlite3_column_int64(st.handle, 0);
            for (qsizetype i = 0; i < reads.size(); ++i) {
                const int column = int(i) + 1;
                const int sqlType = sqlite3_column_type(st.handle, column);
                const Read &read = reads.at(i);
                if (!read.type) {
                    if (sqlType == SQLITE_INTEGER && sqlite3_column_int64(st.handle, column) > 0)
                        object.references.insert(read.name, sqlite3_column_int64(st.handle, column));
                    continue;
                }
                switch (*read.type) {
                case Type::String:
                    if (sqlType == SQLITE_TEXT)
                        object.values.insert(read.name, columnText(st.handle, column));
                    break;
                case Type::Bool:
                    if (sqlType == SQLITE_INTEGER || sqlType == SQLITE_FLOAT)
                        object.values.insert(read.name, sqlite3_column_double(st.handle, column) != 0.0);
                    break;
                case Type::Date:
                    if (sqlType == SQLITE_INTEGER || sqlType == SQLITE_FLOAT) {
                        const double seconds = sqlite3_column_double(st.handle, column);
                        if (std::isfinite(seconds))
                            object.values.insert(read.name, seconds);
                    }
                    break;
                case Type::Binary:
                    break;
                }
            }
            result.append(std::move(object));
        }
        return result;
    }

    sqlite3 *m_db = nullptr;
    QHash<int, Table> m_tables;
};

// --- XML ----------------------------------------------------------------------

class XmlStore : public LKLarkspanOneStore
{
public:
    bool open(const QString &path, Error *error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString(), error);
        QXmlStreamReader xml(&file);
        QHash<QString, qint64> keyById;
        struct PendingReference
        {
            Entity entity;
            qsizetype index;
            QString name;
            QString idref;
        };
        QList<PendingReference> pending;
        bool sawDatabase = false;

        const auto entityNamed = [](QStringView type) -> std::optional<Entity> {
            for (const EntityLayout &layout : schema()) {
                if (type.compare(layout.name, Qt::CaseInsensitive) == 0)
                    return layout.entity;
            }
            return std::nullopt;
        };

        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                // Entity declarations could expand without bound or name
                // files to read; the old archives never had any.
                if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
                    return fail(QStringLiteral("document type declares entities"), error);
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (!sawDatabase) {
                if (xml.name() != QLatin1String("database"))
                    return fail(QStringLiteral("not a database"), error);
                sawDatabase = true;
                continue;
            }
            if (xml.name() != QLatin1String("object")) {
                xml.skipCurrentElement();
                continue;
            }
            const QString id = xml.attributes().value(QLatin1String("id")).toString();
            const std::optional<Entity> entity = entityNamed(xml.attributes().value(QLatin1String("type")));
            if (!entity || id.isEmpty() || keyById.contains(id)) {
                xml.skipCurrentElement();
                continue;
            }
            const qint64 key = keyById.size() + 1;
            keyById.insert(id, key);
            const EntityLayout &layout = layoutOf(*entity);
            Object object;
            object.key = key;
            while (xml.readNextStartElement()) {
                const QString name = xml.attributes().value(QLatin1String("name")).toString();
                if (xml.name() == QLatin1String("attribute")) {
                    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    for (const AttributeLayout &attribute : layout.attributes) {
                        if (name.compare(attribute.name, Qt::CaseInsensitive) != 0)
                            continue;
                        switch (attribute.type) {
                        case Type::String:
                            object.values.insert(attribute.name, text);
                            break;
                        case Type::Bool:
                            if (const auto value = parseBool(text))
                                object.values.insert(attribute.name, *value);
                            break;
                        case Type::Date:
                            if (const auto value = parseSeconds(text))
                                object.values.insert(attribute.name, *value);
                            break;
                        case Type::Binary:
                            m_content.insert(key, text.toLatin1());
                            break;
                        }
                    }
                } else if (xml.name() == QLatin1String("relationship")) {
                    const QString idref = xml.attributes()
                                              .value(QLatin1String("idrefs"))
                                              .toString()
                                              .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                              .value(0);
                    xml.skipCurrentElement();
                    for (const RelationshipLayout &relationship : layout.relationships) {
                        if (!idref.isEmpty() && name.compare(relationship.name, Qt::CaseInsensitive) == 0)
                            pending.append(
                                {*entity, m_objects[int(*entity)].size(), relationship.name, idref});
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
            m_objects[int(*entity)].append(std::move(object));
        }
        if (xml.hasError() || !sawDatabase)
            return fail(xml.hasError() ? xml.errorString() : QStringLiteral("empty"), error);
        for (const PendingReference &reference : std::as_const(pending)) {
            const qint64 key = keyById.value(reference.idref);
            if (key > 0)
                m_objects[int(reference.entity)][reference.index].references.insert(reference.name, key);
        }
        for (const EntityLayout &layout : schema()) {
            QHash<qint64, qsizetype> &index = m_index[int(layout.entity)];
            const QList<Object> &list = m_objects[int(layout.entity)];
            for (qsizetype i = 0; i < list.size(); ++i)
                index.insert(list.at(i).key, i);
        }
        return true;
    }

    QList<Object> objects(Entity entity) override { return m_objects.value(int(entity)); }

    std::optional<Object> object(Entity entity, qint64 key) override
    {
        const QHash<qint64, qsizetype> index = m_index.value(int(entity));
        const auto found = index.constFind(key);
        if (found == index.cend())
            return std::nullopt;
        return m_objects.value(int(entity)).at(*found);
    }

    QByteArray contentData(Entity entity, qint64 key) override
    {
        if (!object(entity, key))
            return {};
        return QByteArray::fromBase64(m_content.value(key));
    }

private:
    static bool fail(const QString &why, Error *error)
    {
        qCWarning(lcImportExport).noquote() << "Error creating import store:" << why;
        if (error)
            *error = unreadableStoreError();
        return false;
    }

    // By entity (as int); keys are unique across the whole archive.
    QHash<int, QList<Object>> m_objects;
    QHash<int, QHash<qint64, qsizetype>> m_index;
    QHash<qint64, QByteArray> m_content; // base64, decoded when asked for
};

} // namespace

QString LKLarkspanOneStore::Object::string(const QString &name) const
{
    const QVariant value = values.value(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool LKLarkspanOneStore::Object::boolean(const QString &name) const
{
    const QVariant value = values.value(name);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QDateTime> LKLarkspanOneStore::Object::date(const QString &name) const
{
    const QVariant value = values.value(name);
    if (value.typeId() != QMetaType::Double)
        return std::nullopt;
    const double seconds = value.toDouble();
    // Years 1 to 9999 lie well inside this range; anything beyond it would
    // overflow the conversion to milliseconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return std::nullopt;
    const qint64 msecs = qint64(std::llround(seconds * 1000.0)) + ReferenceDateUnixSeconds * 1000;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        return std::nullopt;
    return date;
}

LKLarkspanOneStore::~LKLarkspanOneStore() = default;

QString LKLarkspanOneStore::entityName(Entity entity)
{
    return layoutOf(entity).name;
}

Error LKLarkspanOneStore::unreadableStoreError()
{
    return Error::withDescription(
        LKLibrary::ErrorDomain, UnreadableStoreError, QObject::tr("Could not import Larkspan data."),
        QObject::tr("If this is an old library or archive, import it into the latest version of Larkspan 1.x "
                    "before trying again in Larkspan 2."));
}

std::unique_ptr<LKLarkspanOneStore> LKLarkspanOneStore::open(const QString &path, Kind kind,
                                                             const QString &workFolder, Error *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        qCWarning(lcImportExport).noquote() << "Error creating import store: not a file:" << path;
        if (error)
            *error = unreadableStoreError();
        return nullptr;
    }
    if (kind == Kind::Archive) {
        auto store = std::make_unique<XmlStore>();
        if (!store->open(path, error))
            return nullptr;
        return store;
    }
    // A copy, so that nothing SQLite does (a journal, a checkpoint) can touch
    // the user's file, and the file is read as it was when the import began.
    const QString copy = QDir(workFolder).filePath(QStringLiteral("Store.sqlite"));
    bool copied = QFile::copy(path, copy);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (copied && QFileInfo(path + suffix).isFile())
            copied = QFile::copy(path + suffix, copy + suffix);
    }
    if (!copied) {
        qCWarning(lcImportExport).noquote() << "Error creating import store: cannot copy" << path;
        if (error)
            *error = unreadableStoreError();
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>();
    if (!store->open(copy, error))
        return nullptr;
    return store;
}

} // namespace lk
