#pragma once

#include <QByteArray>

#include <vector>

// Small generators of binary property lists, hostile ones included, so that
// tests show a fault with a file made in a few lines instead of a stored one.
namespace lk::test {

// A binary property list of `objects` (the bytes after the header) whose
// offset table says where each object starts, object 0 at the top, with
// 4-byte offsets and references. Offsets may overlap, as in a hostile file.
inline QByteArray binaryPlistWithOffsets(const QByteArray &objects, const std::vector<quint32> &offsets)
{
    QByteArray out = QByteArray("bplist00") + objects;
    const quint64 tableOffset = quint64(out.size());
    for (quint32 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((offset >> shift) & 0xff));
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    const quint64 count = offsets.size();
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((count >> (8 * (7 - i))) & 0xff);
        trailer[24 + i] = char((tableOffset >> (8 * (7 - i))) & 0xff);
    }
    return out + trailer;
}

// A binary property list of the given encoded objects, one after the other.
inline QByteArray binaryPlist(const std::vector<QByteArray> &objects)
{
    QByteArray body;
    std::vector<quint32> offsets;
    for (const QByteArray &object : objects) {
        offsets.push_back(quint32(8 + body.size()));
        body += object;
    }
    return binaryPlistWithOffsets(body, offsets);
}

inline QByteArray bplistReference(quint32 index)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((index >> shift) & 0xff));
    return out;
}

// An array marker with a count that fits in its low nibble.
inline QByteArray bplistArray(const std::vector<quint32> &members)
{
    QByteArray out(1, char(0xA0 | int(members.size())));
    for (quint32 member : members)
        out += bplistReference(member);
    return out;
}

// `depth` arrays, each holding the next: a recursive reader recurses that deep.
inline QByteArray nestedArraysPlist(quint32 depth)
{
    std::vector<QByteArray> objects;
    objects.reserve(depth + 1);
    for (quint32 i = 0; i < depth; ++i)
        objects.push_back(bplistArray({i + 1}));
    objects.push_back(bplistArray({}));
    return binaryPlist(objects);
}

// `depth` one-entry dictionaries, each holding the next under one shared key.
inline QByteArray nestedDictionariesPlist(quint32 depth)
{
    std::vector<QByteArray> objects;
    objects.reserve(depth + 2);
    for (quint32 i = 0; i < depth; ++i)
        objects.push_back(QByteArray(1, char(0xD1)) + bplistReference(depth + 1) + bplistReference(i + 1));
    objects.push_back(QByteArray(1, char(0xD0)));
    objects.push_back(QByteArray("Qk", 2));
    return binaryPlist(objects);
}

// `levels` arrays, each holding the next one twice: a few hundred bytes that
// become 2^levels values once every shared reference is copied.
inline QByteArray doublingArraysPlist(quint32 levels)
{
    std::vector<QByteArray> objects;
    for (quint32 i = 0; i < levels; ++i)
        objects.push_back(bplistArray({i + 1, i + 1}));
    objects.push_back(bplistArray({}));
    return binaryPlist(objects);
}

// An array that refers `references` times to one data object of `bytes`
// bytes: few values, but every copy of the data is real memory.
inline QByteArray sharedDataPlist(quint32 references, quint32 bytes)
{
    QByteArray array(1, char(0xAF));
    array += QByteArray("\x12", 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        array.append(char((references >> shift) & 0xff));
    for (quint32 i = 0; i < references; ++i)
        array += bplistReference(1);
    QByteArray data(1, char(0x4F));
    data += QByteArray("\x12", 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        data.append(char((bytes >> shift) & 0xff));
    data += QByteArray(qsizetype(bytes), 'x');
    return binaryPlist({array, data});
}

} // namespace lk::test
