#pragma once

// Real sound and picture files made at test time, for the tests of media
// coming into a facet.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lk::mediatest {

// A 16-bit PCM WAV of a 440 Hz tone.
QByteArray wavTone(double seconds, int sampleRate = 44100, int channels = 1);

// Writes an MPEG-4 audio file (AAC, one channel, 44.1 kHz) of a tone with
// FFmpeg's encoder; false when it could not.
bool writeAacM4a(const QString &path, double seconds);

// A video-only clip: three 8 x 8 frames at 2 frames a second (1.5 s) in
// the uncompressed YUV4MPEG2 format.
QByteArray y4mClip();

// A picture with a gradient, so that scaling and encoding have work to do.
QImage gradient(int width, int height);
QByteArray encoded(const QImage &image, const char *format, int quality = -1);

bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace lk::mediatest
