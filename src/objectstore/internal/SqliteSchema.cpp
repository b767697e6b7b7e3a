/*
 * Derives table, column and join table names from an object model and builds the SQL that creates
 * them. The constructor does the deriving in three passes: entity codes, then the columns of each
 * hierarchy table, then the join tables. Lookups and createStatements() read the maps it fills, so
 * the schema and the queries built on it use the same names. Those maps are keyed by the model's
 * own description pointers, so the model must outlive the schema and lookups must pass
 * descriptions from that same model.
 */
#include "objectstore/internal/SqliteSchema.h"

#include "foundation/Dates.h"

#include <QDateTime>
#include <QSet>

namespace lk {

// These names go into SQL unquoted, so they must stay plain identifiers, and in lower case because
// the constructor compares them with lower-cased property names.
const QString SqliteSchema::KeyColumn = QStringLiteral("_pk");
const QString SqliteSchema::EntityColumn = QStringLiteral("_ent");
const QString SqliteSchema::VersionColumn = QStringLiteral("_ver");

// Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
QString SqliteSchema::quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

static bool isStored(const PropertyDescription *p)
{
    if (p->isTransient())
        return false;
    // The cast is reached only for a property that is not an attribute. To-many relationships get
    // no column, as one row cannot hold several keys.
    return p->isAttribute() || !static_cast<const RelationshipDescription *>(p)->isToMany();
}

SqliteSchema::SqliteSchema(const ManagedObjectModel &model, QHash<QString, int> entityCodes) : m_model(model)
{
    for (const EntityDescription *e : model.entities()) {
        // A code handed in wins, which keeps rows already written readable. Otherwise index 0 gets
        // code 1, so a default never equals the 0 that entityCode() returns for an unknown entity.
        const int code = entityCodes.value(e->name(), e->index() + 1);
        m_codes.insert(e, code);
        m_byCode.insert(code, e);
    }
    // Columns: a property's own name, unless another entity of the
    // hierarchy declares a property of that name too. The root's table also
    // holds what the root inherits from shared bases above it, which have no
    // table of their own.
    for (const EntityDescription *root : model.entities()) {
        if (root->rootEntity() != root || root->isSharedBase())
            continue;
        std::vector<const PropertyDescription *> &stored = m_stored[root];
        QSet<QString> used{KeyColumn, EntityColumn, VersionColumn};
        for (const EntityDescription *e : root->selfAndDescendants()) {
            for (const PropertyDescription *p : e->properties()) {
                // An inherited property already has its column from the entity that declares it,
                // so only declared ones count here. The root is the exception for shared bases,
                // whose tables are skipped above.
                const bool own = p->entity() == e || (e == root && p->entity()->isSharedBase());
                if (!own || !isStored(p))
                    continue;
                QString name = p->name();
                // SQLite ignores case in column names, hence the lower-cased comparison. If
                // "title" is taken and entity Book declares "Title", the column becomes
                // "Title_Book"; a property called "_ver" is renamed the same way.
                if (used.contains(name.toLower()))
                    name = QStringLiteral("%1_%2").arg(p->name(), e->name());
                used.insert(name.toLower());
                m_columns.insert(p, name);
                stored.push_back(p);
            }
        }
    }
    // Join tables, one per relationship pair, named after the side that
    // sorts first.
    for (const EntityDescription *e : model.entities()) {
        for (const RelationshipDescription *r : e->relationships()) {
            if (r->entity() != e || !r->isToMany() || r->isTransient())
                continue;
            const RelationshipDescription *inverse = r->inverseRelationship();
            // With a to-one inverse the link already sits in the inverse's column, which
            // inverseForeignKeyColumn() finds.
            if (inverse && !inverse->isToMany())
                continue;
            const QString ownName = r->entity()->name() + QLatin1Char('_') + r->name();
            if (inverse) {
                const QString otherName = inverse->entity()->name() + QLatin1Char('_') + inverse->name();
                // Both sides must reach the same table name whichever is visited first. For
                // Note.tags and Tag.notes, "Note_tags" sorts first, so both use "_j_Note_tags":
                // Note.tags reads src to dst, and Tag.notes gets the columns swapped.
                if (otherName < ownName) {
                    m_joins.insert(
                        r, {QStringLiteral("_j_") + otherName, QStringLiteral("dst"), QStringLiteral("src")});
                    continue;
                }
            }
            m_joins.insert(r,
                           {QStringLiteral("_j_") + ownName, QStringLiteral("src"), QStringLiteral("dst")});
        }
    }
}

QString SqliteSchema::tableName(const EntityDescription *entity) const
{
    return entity->rootEntity()->name();
}

QString SqliteSchema::columnName(const PropertyDescription *property) const
{
    return m_columns.value(property);
}

std::optional<SqliteSchema::JoinTable>
SqliteSchema::joinTable(const RelationshipDescription *relationship) const
{
    auto it = m_joins.constFind(relationship);
    if (it == m_joins.cend())
        return std::nullopt;
    return *it;
}

QString SqliteSchema::inverseForeignKeyColumn(const RelationshipDescription *relationship) const
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    // Empty tells the caller that this route does not apply: the relationship is to-one, has no
    // inverse, or is many-to-many.
    if (!relationship->isToMany() || !inverse || inverse->isToMany())
        return {};
    return columnName(inverse);
}

QString SqliteSchema::entityCondition(const EntityDescription *entity, bool includesSubentities,
                                      const QString &tableAlias) const
{
    const QString column = (tableAlias.isEmpty() ? QString() : tableAlias + QLatin1Char('.')) + EntityColumn;
    if (!includesSubentities)
        return QStringLiteral("%1 = %2").arg(column).arg(entityCode(entity));
    if (entity == entity->rootEntity())
        return {};
    QStringList codes;
    for (const EntityDescription *e : entity->selfAndDescendants())
        codes.append(QString::number(entityCode(e)));
    return QStringLiteral("%1 IN (%2)").arg(column, codes.join(QLatin1Char(',')));
}

const std::vector<const PropertyDescription *> &
SqliteSchema::storedProperties(const EntityDescription *root) const
{
    // A static empty list gives the returned reference something lasting to refer to when the
    // hierarchy has no table.
    static const std::vector<const PropertyDescription *> none;
    auto it = m_stored.constFind(root->rootEntity());
    return it == m_stored.cend() ? none : *it;
}

QVariant SqliteSchema::storageValue(const AttributeDescription *attribute, const QVariant &value)
{
    // An invalid value stays invalid, which SqliteStatement::bind() turns into NULL.
    if (!value.isValid())
        return {};
    switch (attribute->type()) {
    case AttributeType::Date:
        return Dates::timeIntervalSinceReferenceDate(value.toDateTime());
    case AttributeType::Bool:
        return qint64(value.toBool() ? 1 : 0);
    default:
        return value;
    }
}

// IF NOT EXISTS makes the statements repeatable, but a table that is already there keeps its old
// columns. Tables come in no fixed order; each one precedes its own indexes.
QStringList SqliteSchema::createStatements() const
{
    QStringList statements;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        const QString table = quoted(tableName(it.key()));
        QStringList columns{KeyColumn + QStringLiteral(" INTEGER PRIMARY KEY"),
                            EntityColumn + QStringLiteral(" INTEGER NOT NULL"),
                            VersionColumn + QStringLiteral(" INTEGER NOT NULL")};
        QStringList indexes;
        for (const PropertyDescription *p : it.value()) {
            const QString column = quoted(m_columns.value(p));
            QString type = QStringLiteral("INTEGER");
            // A to-one column is always indexed, since reading the inverse to-many searches by it.
            bool indexed = p->isRelationship();
            if (p->isAttribute()) {
                const auto *a = static_cast<const AttributeDescription *>(p);
                indexed = a->isIndexed();
                switch (a->type()) {
                case AttributeType::String:
                    type = QStringLiteral("TEXT");
                    break;
                case AttributeType::Double:
                case AttributeType::Float:
                case AttributeType::Date:
                    type = QStringLiteral("REAL");
                    break;
                case AttributeType::Binary:
                case AttributeType::Transformable:
                    type = QStringLiteral("BLOB");
                    break;
                default:
                    break;
                }
            }
            columns.append(column + QLatin1Char(' ') + type);
            if (indexed) {
                // Partial: rows of other entities of the table (NULL here)
                // cost nothing, and "column = ?" still uses the index.
                indexes.append(
                    QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %3 IS NOT NULL")
                        .arg(quoted(QStringLiteral("_i_%1_%2").arg(tableName(it.key()), m_columns.value(p))),
                             table, column));
            }
        }
        statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                              .arg(table, columns.join(QStringLiteral(", "))));
        // Without subentities every row carries the same code, so an index on it would narrow
        // nothing.
        if (!it.key()->subentities().isEmpty()) {
            statements.append(
                QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                    .arg(quoted(QStringLiteral("_i_%1__ent").arg(tableName(it.key()))), table, EntityColumn));
        }
        statements += indexes;
    }
    QSet<QString> made;
    for (const JoinTable &j : m_joins) {
        // Both sides of a pair have an entry in m_joins with the same table name.
        if (made.contains(j.name))
            continue;
        made.insert(j.name);
        // The primary key rules out duplicate links and serves searches by src; the extra index
        // serves searches by dst.
        statements.append(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (src INTEGER NOT NULL, dst INTEGER NOT NULL, "
                           "PRIMARY KEY (src, dst)) WITHOUT ROWID")
                .arg(quoted(j.name)));
        statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (dst)")
                              .arg(quoted(QStringLiteral("_i_%1_dst").arg(j.name)), quoted(j.name)));
    }
    return statements;
}

} // namespace lk
