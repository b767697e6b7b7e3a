#pragma once

// The ordered list of file importers the import controller chooses from.
// The first entry whose types contain a file's lower-cased extension wins,
// and a fresh importer is made for every path. Upper-case types ("CSV")
// therefore never decide a lookup; they only widen the open panel's list.
//
//     LKImporterRegistry registry = LKImporterRegistry::standard();
//     std::unique_ptr<LKImporter> importer = registry.importerForFileType(QFileInfo(path).suffix());
//
// Threads: a value; use a registry from one thread at a time.

#include "importexport/LKImporter.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace lk {

class LKImporterRegistry
{
public:
    using Factory = std::function<std::unique_ptr<LKImporter>()>;

    // The program's file importers, in the order they are asked.
    static LKImporterRegistry standard();

    void add(const QStringList &types, Factory factory) { m_entries.append({types, std::move(factory)}); }
    template <class T> void add()
    {
        add(T::importTypes(), [] { return std::make_unique<T>(); });
    }

    // A new importer of the first entry claiming the lower-cased extension;
    // null when none does.
    std::unique_ptr<LKImporter> importerForFileType(const QString &extension) const;
    // Every entry's types joined in order, duplicates kept.
    QStringList importFileTypes() const;

private:
    struct Entry
    {
        QStringList types;
        Factory make;
    };
    QList<Entry> m_entries;
};

} // namespace lk
