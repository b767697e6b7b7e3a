#pragma once

#include <QString>
#include <QVariantMap>

// The phone in a Wi-Fi sync, played by a child process of the test
// executable: it listens on 127.0.0.1, prints "PORT <n>", takes one
// connection and runs the dialogs of a sync from its scenario. Its framing
// and dialog machine are its own, written from the protocol's tables; only
// the archives come from the archive layer.
//
// Scenario keys (all optional):
//   "version"        handshake version (default "3.1.0")
//   "send<N>"        items it sends in dialog N (1, 2, 4-10)
//   "stageSize"      items per stage it sends (default 2)
//   "cancelInDialog" dialog number in which it sends a cancel after the begins
//   "stallInDialog"  dialog number in which it sends its begin and nothing more
//   "dropInDialog"   dialog number in which it drops the connection once both
//                    sides have sent their begin
//   "textTagInDialog" dialog number in which it sends a frame whose tag is
//                    text in place of its begin, then waits
//   "silentAfterHandshake"  true: answers the handshake and then says nothing
//   "hostile"        a bad frame sent in place of dialog 1's begin:
//                    "oversized", "notMessage", "garbage", "countText",
//                    "countHuge", "stageNotArray", "tooManyItems", "earlyConclude",
//                    "handshakeNotDictionary", "truncated"
// The output file gets "received<N>" (items the computer sent in dialog N),
// "cancelled" (the computer cancelled: the dialog number), "handshake"
// (the computer's handshake dictionary), "dropped" (the dialog in which it
// dropped the connection) and "ended" (how it ended).
namespace lk::devicesynctest {

QVariantMap readPlist(const QString &path);
bool writePlist(const QVariantMap &map, const QString &path);

} // namespace lk::devicesynctest
