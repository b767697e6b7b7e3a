#pragma once

// A WAV file of a tenth of a second of silence (8 kHz, 16-bit, mono): the
// smallest real recording a player or a facet can be handed.

#include <QByteArray>

namespace lk::test {

inline QByteArray silentWav()
{
    const quint32 rate = 8000, samples = 800;
    QByteArray data;
    auto u32 = [&](quint32 v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { data.append(reinterpret_cast<const char *>(&v), 2); };
    data.append("RIFF");
    u32(36 + samples * 2);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    data.append("data");
    u32(samples * 2);
    data.append(QByteArray(samples * 2, '\0'));
    return data;
}

} // namespace lk::test
