/*
 * Collects rows in memory and writes the same rows either as an SQLite library or as an XML
 * archive, so one test can run over both formats. A test calls add() for each object, uses the
 * returned key as a reference in later rows, may still change a row through row(), and then calls
 * a write method as often as it likes, since writing changes nothing in the rows. The free
 * functions at the end build the bytes that go into a medium's contentData.
 */
#pragma once

// Writes stores of the previous version's model, laid out as
// LKLarkspanOneStore.h describes, so that tests build old libraries and
// archives with our own code: SQLite through its C API, XML through
// QXmlStreamWriter. Values: QString (string), bool, double (a date, seconds
// from 2001-01-01), QByteArray (binary); any other QVariant is written as
// text, so that tests can put a wrong type where a value belongs.

#include "archive/KeyedArchiver.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QXmlStreamWriter>

#include <sqlite3.h>

namespace lk::importexporttest {

class OldStoreWriter
{
public:
    // References are kept apart from values because the archive writes them as relationship
    // elements. In the library both become plain columns, a reference holding the other row's key.
    struct Row
    {
        QString entity;
        qint64 key = 0;
        QVariantMap values;
        QMap<QString, qint64> references;
    };

    // Keys count up from 1 over all entities together, so the row with key k sits at index k - 1.
    // row() depends on that, so rows must not be appended, removed or reordered by hand.
    qint64 add(const QString &entity, const QVariantMap &values, const QMap<QString, qint64> &references = {})
    {
        rows.append({entity, ++m_lastKey, values, references});
        return m_lastKey;
    }
    // The key must be one that add() returned. The reference does not outlive the next add(),
    // which may move the list. Useful for references to rows that did not exist yet, such as two
    // groups that hold each other.
    Row &row(qint64 key) { return rows[key - 1]; }

    // The entities and the tables holding them: the two media entities
    // share the table of their abstract parent "Media".
    struct EntityRow
    {
        int ent;
        QString name;
        int super;
    };
    // A super of 0 means no parent. The numbers go into Z_PRIMARYKEY and, through entOf(), into
    // each row's Z_ENT, so both always agree.
    static QList<EntityRow> entities()
    {
        return {{1, QStringLiteral("CollectionGroup"), 0},
                {2, QStringLiteral("ManualKnowledgeCollection"), 0},
                {3, QStringLiteral("LearningSchedule"), 0},
                {4, QStringLiteral("KnowledgeItem"), 0},
                {5, QStringLiteral("Media"), 0},
                {6, QStringLiteral("AudioMedia"), 5},
                {7, QStringLiteral("ImageMedia"), 5}};
    }
    // The names must equal "Z" plus the upper-cased key a test uses: syncWithTouchDevice becomes
    // ZSYNCWITHTOUCHDEVICE. A key without a column here makes the INSERT fail to prepare and
    // writeLibrary() return false, while writeArchive() writes it unchecked.
    static QMap<QString, QStringList> tableColumns()
    {
        const QStringList caseColumns = {"ZNAME", "ZSYNCWITHTOUCHDEVICE", "ZCREATIONDATE", "ZUNIQUEID",
                                         "ZGROUP"};
        return {{"ZCOLLECTIONGROUP", caseColumns},
                {"ZMANUALKNOWLEDGECOLLECTION",
                 caseColumns + QStringList{"ZOVERRIDESLEARNINGSCHEDULE", "ZLEARNINGSCHEDULE",
                                           "ZOVERRIDESREVERSIBILITY", "ZREVERSIBLE"}},
                {"ZLEARNINGSCHEDULE", {"ZUNIQUEID"}},
                {"ZKNOWLEDGEITEM",
                 {"ZCREATIONDATE", "ZUNIQUEID", "ZPROMPT", "ZTEXTCONTENT", "ZOVERRIDESREVERSIBILITY",
                  "ZREVERSIBLE", "ZISTRASH", "ZLASTSCHEDULEDDATE", "ZLASTVIEWEDDATE", "ZNEXTDISPLAYDATE",
                  "ZKNOWLEDGECOLLECTION", "ZPROMPTAUDIOMEDIA", "ZAUDIOMEDIA", "ZPROMPTIMAGECONTENT",
                  "ZIMAGECONTENT"}},
                {"ZMEDIA", {"ZCONTENTDATA", "ZMIMETYPE"}}};
    }
    // KnowledgeItem gives ZKNOWLEDGEITEM, AudioMedia with its parent 5 gives ZMEDIA. An unknown
    // entity gives an empty name, on which the INSERT then fails.
    static QString tableOf(const QString &entity)
    {
        for (const EntityRow &e : entities()) {
            if (e.name == entity)
                return e.super ? QStringLiteral("ZMEDIA") : QLatin1Char('Z') + entity.toUpper();
        }
        return {};
    }

    // `leaveOut`: tables not to write, to make a damaged store. `wal`: the
    // rows stay in a write-ahead log beside the file, as a program that was
    // still running leaves them.
    bool writeLibrary(const QString &path, const QStringList &leaveOut = {}, bool wal = false) const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return false;
        if (wal) {
            // Both settings are needed for the rows to stay in the log: SQLite otherwise copies
            // the log into the file when the last connection closes, and also during writing once
            // the log has grown long enough.
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            exec(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            exec(db, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        }
        // From here on ok carries the result. After a failure the remaining statements are
        // skipped, but the loops run out and the database is still closed.
        bool ok =
            exec(db, "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, "
                     "Z_MAX INTEGER)");
        for (const EntityRow &e : entities())
            ok = ok && exec(db, QStringLiteral("INSERT INTO Z_PRIMARYKEY VALUES (%1, '%2', %3, 0)")
                                    .arg(e.ent)
                                    .arg(e.name)
                                    .arg(e.super));
        const QMap<QString, QStringList> tables = tableColumns();
        for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
            if (leaveOut.contains(it.key()))
                continue;
            // The value columns have no declared type, so SQLite converts nothing on insert. A
            // text put where a date belongs stays text, which the tests of wrong types rely on.
            ok = ok &&
                 exec(db, QStringLiteral("CREATE TABLE %1 (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
                                         "INTEGER, %2)")
                              .arg(it.key(), it.value().join(QLatin1Char(','))));
        }
        for (const Row &row : rows) {
            const QString table = tableOf(row.entity);
            if (leaveOut.contains(table))
                continue;
            // Columns and values grow in step, so the value at index i belongs to the column at
            // index i. A row with only a name gives INSERT INTO ZMANUALKNOWLEDGECOLLECTION
            // (Z_PK,Z_ENT,Z_OPT,ZNAME) VALUES (?,?,?,?).
            QStringList columns = {"Z_PK", "Z_ENT", "Z_OPT"};
            QVariantList values = {row.key, entOf(row.entity), 1};
            for (auto v = row.values.cbegin(); v != row.values.cend(); ++v) {
                columns.append(QLatin1Char('Z') + v.key().toUpper());
                values.append(v.value());
            }
            for (auto r = row.references.cbegin(); r != row.references.cend(); ++r) {
                columns.append(QLatin1Char('Z') + r.key().toUpper());
                values.append(r.value());
            }
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks.append(QStringLiteral("?"));
            const QByteArray sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                    .toUtf8();
            // Starts as null because the prepare is skipped once ok is false, and finalizing a
            // null statement does nothing.
            sqlite3_stmt *st = nullptr;
            ok = ok && sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK;
            // SQLite counts parameters from 1, the list from 0.
            for (qsizetype i = 0; ok && i < values.size(); ++i)
                bind(st, int(i) + 1, values.at(i));
            ok = ok && sqlite3_step(st) == SQLITE_DONE;
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return ok;
    }

    // `doctype`: written as it stands after the XML declaration.
    bool writeArchive(const QString &path,
                      const QString &doctype = QStringLiteral(
                          "<!DOCTYPE database SYSTEM \"file:///System/Library/DTDs/CoreData.dtd\">")) const
    {
        // The document is built in memory first, and the file is opened only when it is complete.
        QByteArray bytes;
        QXmlStreamWriter xml(&bytes);
        xml.setAutoFormatting(true);
        xml.writeStartDocument(QStringLiteral("1.0"), false);
        xml.writeDTD(doctype);
        xml.writeStartElement(QStringLiteral("database"));
        xml.writeStartElement(QStringLiteral("databaseInfo"));
        xml.writeTextElement(QStringLiteral("version"), QStringLiteral("134481920"));
        xml.writeEndElement();
        for (const Row &row : rows) {
            xml.writeStartElement(QStringLiteral("object"));
            xml.writeAttribute(QStringLiteral("type"), row.entity.toUpper());
            // The id is the key plus 100, so key 6 becomes z106. The idrefs below use the same
            // offset, and both must change together.
            xml.writeAttribute(QStringLiteral("id"), QStringLiteral("z%1").arg(row.key + 100));
            for (auto v = row.values.cbegin(); v != row.values.cend(); ++v) {
                xml.writeStartElement(QStringLiteral("attribute"));
                // Names are lower-cased here and upper-cased in the library, so a reader cannot
                // count on the spelling the tests use.
                xml.writeAttribute(QStringLiteral("name"), v.key().toLower());
                const QVariant value = v.value();
                switch (value.typeId()) {
                case QMetaType::Bool:
                    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("bool"));
                    xml.writeCharacters(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
                    break;
                case QMetaType::Double:
                    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("date"));
                    // Fixed notation keeps large dates whole: 252460800000 is written as
                    // 252460800000.000000, where the default format would shorten it to six digits
                    // and an exponent.
                    xml.writeCharacters(QString::number(value.toDouble(), 'f', 6));
                    break;
                case QMetaType::QByteArray:
                    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("binary"));
                    xml.writeCharacters(QString::fromLatin1(value.toByteArray().toBase64()));
                    break;
                default:
                    // Integers land here too and are written as strings. A text given for a date
                    // is therefore marked as a string, not as a date.
                    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
                    xml.writeCharacters(value.toString());
                }
                xml.writeEndElement();
            }
            for (auto r = row.references.cbegin(); r != row.references.cend(); ++r) {
                xml.writeStartElement(QStringLiteral("relationship"));
                xml.writeAttribute(QStringLiteral("name"), r.key().toLower());
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("1/1"));
                xml.writeAttribute(QStringLiteral("idrefs"), QStringLiteral("z%1").arg(r.value() + 100));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QList<Row> rows;

private:
    // Gives 0 for an unknown entity, a number that no entry of entities() has.
    static int entOf(const QString &entity)
    {
        for (const EntityRow &e : entities()) {
            if (e.name == entity)
                return e.ent;
        }
        return 0;
    }
    static bool exec(sqlite3 *db, const QString &sql)
    {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Chooses the SQLite storage type from the variant's type, not from the column, so the same
    // column can hold a number in one row and text in the next.
    static void bind(sqlite3_stmt *st, int index, const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            sqlite3_bind_int(st, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, index, value.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(st, index, value.toLongLong());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The local array is gone when
            // the statement is stepped, so a plain pointer would dangle. The text below needs the
            // same.
            sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(st, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        }
    }

    qint64 m_lastKey = 0;
};

// The old image class as its archives hold it: a name and the picture's
// bytes, under keys of its own.
class OldImageForTest : public KeyedCoding
{
public:
    QString classNameForArchiver() const override { return QStringLiteral("CSGImage"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        // Besides the picture the archive holds a name, a number and a second block of data that
        // is no image, so a reader has to pick the right key instead of the first data it finds.
        coder.encodeString(QStringLiteral("picture"), QStringLiteral("CSGImageName"));
        coder.encodeInt(3, QStringLiteral("CSGImageVersion"));
        coder.encodeData(QByteArray("not an image"), QStringLiteral("CSGImageThumbnailHint"));
        coder.encodeData(bytes, QStringLiteral("CSGImageData"));
    }
    QByteArray bytes;
};

inline QByteArray archivedImage(const QImage &image)
{
    auto object = std::make_shared<OldImageForTest>();
    // The buffer writes straight into the object's own bytes, so the picture has to be saved
    // before the object is archived.
    QBuffer buffer(&object->bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return KeyedArchiver::archivedDataWithRootObject(codingVariant(object));
}

inline QByteArray archivedSound(const QByteArray &bytes)
{
    // A sound is archived as bare bytes with no class around it. An image reader given this finds
    // a valid archive with the wrong content.
    return KeyedArchiver::archivedDataWithRootObject(bytes);
}

// A WAV file of `seconds` of silence, 8 kHz, 16-bit mono.
inline QByteArray silentWav(double seconds)
{
    const quint32 rate = 8000;
    const quint32 samples = quint32(seconds * rate);
    // Two bytes per sample: one second is 8000 samples and 16000 bytes of data.
    const quint32 dataBytes = samples * 2;
    QByteArray wav;
    // WAV numbers are little-endian: 8000, or 0x1F40, is written as 40 1F 00 00.
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes. The 36 are 4 for "WAVE", 24 for the format
    // chunk with its header and 8 for the data chunk's header, so one second gives 16036 in a file
    // of 16044 bytes.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    // The format chunk in order: its size 16, PCM, one channel, samples per second, bytes per
    // second (16000), bytes per sample frame, bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    wav.append(QByteArray(int(dataBytes), '\0'));
    return wav;
}

} // namespace lk::importexporttest
