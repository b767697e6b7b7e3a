#pragma once

#include "model/generated/LKMediaFileGenerated.h"

#include <QByteArray>
#include <QString>

namespace lk {

class Paths;

// The bytes of one medium of a facet (image, thumbnail, video, poster frame
// or audio), kept in the library store. Players, image views and the slide
// view need files, so the first request for `path` writes the bytes into the
// media cache folder and later requests reuse that file. The folder is
// emptied once per run, the first time it is asked for.
//
// Cache names are built only from parts we make ourselves: the store's
// identifier (used as it stands only when it is plain UUID-like text,
// otherwise hashed), the object's row key and a file extension made of
// letters and digits. Media types and store identifiers arrive with
// imports and downloaded stores, so none of them reaches the file system
// unchecked. The store's identifier keeps two stores opened in one run (a
// store replaced by a downloaded one, say) from sharing cached files.
class LKMediaFile : public generated::LKMediaFile
{
public:
    static const QString PathKey; // "path", derived from "data" and "type"

    explicit LKMediaFile(const EntityDescription *entity);

    // Registers the class with its class side and the key dependency of "path".
    static void registerEntityClass();

    // The media cache folder of an environment's folders: "Larkspan/Media"
    // in the user's cache folder. The first request in this process for a
    // folder rotates it (rotateCacheDirectory), so a run never sees the
    // files of an earlier one.
    static QString cacheDirectory(const Paths &paths);
    // Moves the folder aside to "<folder>.old", makes it anew and deletes
    // the old one in the background. What a start of the program does; a
    // leftover "<folder>.old" is removed first, and when the folder cannot
    // be moved it is emptied at once, so stale files never survive.
    static void rotateCacheDirectory(const QString &directory);

    // The file name of this medium in the cache folder; empty when no safe
    // name can be made. Stable for a saved object; an object not saved yet
    // gets a name of its own that changes when it is saved.
    QString cacheFilename() const;
    // The path of the cached file, written (atomically) when it is missing.
    // Without data nothing is written and the path is still answered; empty
    // only when no safe name can be made.
    QString path() const;

    // Setting the bytes forgets the cached file, so the next `path` writes
    // it again under the same name (the same happens for any other change
    // of "data": key-value setting, undo).
    void setData(const QByteArray &value);
    // The cached file name once written or found, else empty.
    QString temporaryFile() const { return m_temporaryFile; }

    QVariant valueForKey(const QString &key) const override;

    // A media file without data (a failed save names it as missing its
    // mandatory data) takes its medium off the facet that uses it; the
    // error itself is not looked at.
    void repairForError(const Error &error) override;

protected:
    void awakeFromFetch() override;
    void didTurnIntoFault() override;

private:
    void watchData() const;
    void forgetCachedFile() const;

    // Transient by nature: kept out of the object's attributes so that
    // reading a path neither dirties the object nor enters the undo history.
    mutable QString m_temporaryFile;
    // A name of its own while the object has a temporary id.
    mutable QString m_unsavedName;
    mutable bool m_watchingData = false;
};

} // namespace lk
