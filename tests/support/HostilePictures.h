#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariant>

// Small generators of pictures, hostile ones included, made in a few lines
// so that each test shows its fault without a stored file.
namespace lk::test {

inline QByteArray encodedPicture(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A gradient, so that a decode that loses or invents pixels shows.
inline QImage gradientPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

inline quint32 pictureCrc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header declares width x height, with the header's CRC right
// and one tiny compressed row of image data: only its size is hostile.
inline QByteArray pngDeclaring(quint32 width, quint32 height)
{
    const auto bigEndian = [](quint32 value) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char((value >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + body + bigEndian(pictureCrc32(body));
    };
    QByteArray header = bigEndian(width) + bigEndian(height);
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    // qCompress puts the length first; the zlib stream follows.
    const QByteArray rows = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) +
           chunk("IEND", {});
}

// A BMP of 70 bytes whose header declares width x height pixels of 1 bit,
// with two palette entries and 8 bytes of pixels.
inline QByteArray bmpDeclaring(qint32 width, qint32 height)
{
    const auto little = [](quint32 value, int size) {
        QByteArray out(size, '\0');
        for (int i = 0; i < size; ++i)
            out[i] = char((value >> (8 * i)) & 0xFF);
        return out;
    };
    QByteArray bmp = "BM" + little(70, 4) + little(0, 4) + little(62, 4);
    bmp +=
        little(40, 4) + little(quint32(width), 4) + little(quint32(height), 4) + little(1, 2) + little(1, 2);
    bmp += little(0, 4) + little(8, 4) + little(2835, 4) + little(2835, 4) + little(2, 4) + little(0, 4);
    bmp += QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8) + QByteArray(8, '\x55');
    return bmp;
}

// An SVG that draws the picture file at `localPath` through an <image>: a
// reader that follows it (Qt's does, for a plain path) puts that local
// file's pixels into the result.
inline QByteArray svgNamingLocalFile(const QString &localPath, int side = 32)
{
    const QByteArray path = localPath.toUtf8().toPercentEncoding("/");
    const QByteArray s = QByteArray::number(side);
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           s + "\" height=\"" + s +
           "\">"
           "<image x=\"0\" y=\"0\" width=\"" +
           s + "\" height=\"" + s + "\" xlink:href=\"" + path + "\"/></svg>\n";
}

// A 1 x 1 GIF (Qt writes no GIF of its own).
inline QByteArray tinyGif()
{
    return QByteArray(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;",
        43);
}

// What a sealed document answers for a picture it refuses: nothing, or a
// blank pixel of its own, never the pixels the markup named.
inline bool noPixelsLoaded(const QVariant &resource)
{
    if (!resource.isValid() || resource.isNull())
        return true;
    const QImage image = resource.value<QImage>();
    return image.size() == QSize(1, 1) && image.pixelColor(0, 0).alpha() == 0;
}

} // namespace lk::test
