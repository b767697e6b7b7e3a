/*
 * Turns the index paths of dragged notes into a keyed archive and back. Encoding wraps each path
 * in an ArchivedIndexPath; decoding rebuilds them through the factory in registry(), which checks
 * lengths and numbers as it reads. One bad entry rejects the whole list. The keys and the byte
 * layout are shared by encodeWithCoder and that factory, so they must change together.
 */
#include "mainwindow/sourcelist/NoteDragData.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

namespace lk::sourcelist {

namespace {

const QString LengthKey = QStringLiteral("NSIndexPathLength");
const QString ValueKey = QStringLiteral("NSIndexPathValue");
const QString DataKey = QStringLiteral("NSIndexPathData");
// Checked only when reading: a longer path can be encoded but is refused on the way back.
constexpr qint64 MaxLength = 16;

class ArchivedIndexPath : public KeyedCoding
{
public:
    explicit ArchivedIndexPath(IndexPath path) : m_path(std::move(path)) {}
    QString classNameForArchiver() const override { return QStringLiteral("NSIndexPath"); }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        coder.encodeInt64(m_path.length(), LengthKey);
        if (m_path.length() == 1) {
            coder.encodeInt64(qint64(m_path.indexAtPosition(0)), ValueKey);
            return;
        }
        QByteArray bytes;
        for (quint64 index : m_path.indexes()) {
            // Seven bits go into each byte, lowest first, with the high bit set while more follow.
            // 300 becomes 0xAC 0x02: 300 & 0x7f is 0x2C plus the high bit, then 300 >> 7 is 2. The
            // test comes last so that index 0 still writes one byte.
            do {
                quint8 byte = index & 0x7f;
                index >>= 7;
                if (index)
                    byte |= 0x80;
                bytes.append(char(byte));
            } while (index);
        }
        coder.encodeData(bytes, DataKey);
    }
    const IndexPath &path() const { return m_path; }

private:
    IndexPath m_path;
};

const ArchiveClassRegistry &registry()
{
    static const ArchiveClassRegistry instance = [] {
        ArchiveClassRegistry r;
        r.registerClass(QStringLiteral("NSIndexPath"), [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
            const qint64 length = coder.decodeInt64ForKey(LengthKey);
            if (length < 0 || length > MaxLength) {
                coder.failWithReason(QStringLiteral("an index path of length %1").arg(length));
                return nullptr;
            }
            QList<quint64> indexes;
            if (length == 1) {
                const qint64 value = coder.decodeInt64ForKey(ValueKey);
                // An index beyond the signed 64-bit range turns negative when encoded, so it is
                // refused here too.
                if (value < 0) {
                    coder.failWithReason(QStringLiteral("a negative index"));
                    return nullptr;
                }
                indexes.append(quint64(value));
            } else if (length > 1) {
                const QByteArray bytes = coder.decodeDataForKey(DataKey);
                quint64 value = 0;
                int shift = 0;
                for (char c : bytes) {
                    const auto byte = quint8(c);
                    // The shift runs 0, 7, up to 63, which allows ten bytes for one index. An
                    // eleventh would shift a 64-bit value by 70, which C++ leaves undefined.
                    if (shift > 63) {
                        coder.failWithReason(QStringLiteral("an index too large"));
                        return nullptr;
                    }
                    value |= quint64(byte & 0x7f) << shift;
                    shift += 7;
                    if (!(byte & 0x80)) {
                        indexes.append(value);
                        value = 0;
                        shift = 0;
                    }
                }
                // A shift other than 0 means the data stopped in the middle of an index. The count
                // catches whole indexes that are missing or surplus.
                if (shift != 0 || indexes.size() != length) {
                    coder.failWithReason(QStringLiteral("index path data that does not match its length"));
                    return nullptr;
                }
            }
            return std::make_shared<ArchivedIndexPath>(IndexPath(indexes));
        });
        return r;
    }();
    return instance;
}

} // namespace

QByteArray encodeNoteIndexPaths(const QList<IndexPath> &paths)
{
    QVariantList list;
    for (const IndexPath &path : paths)
        list.append(codingVariant(std::make_shared<ArchivedIndexPath>(path)));
    return KeyedArchiver::archivedDataWithRootObject(list);
}

std::optional<QList<IndexPath>> decodeNoteIndexPaths(const QByteArray &data)
{
    UnarchiverLimits limits;
    limits.maxInputBytes = 4 * 1024 * 1024;
    Error error;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, registry(), &error, limits);
    // An archive can be read without error and still have something other than a list at its root.
    if (!error.isNull() || root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<IndexPath> paths;
    for (const QVariant &entry : root.toList()) {
        const auto path = codingFromVariant<ArchivedIndexPath>(entry);
        if (!path)
            return std::nullopt;
        paths.append(path->path());
    }
    // An empty list is a valid answer here, distinct from the nullopt of a failed read.
    return paths;
}

} // namespace lk::sourcelist
