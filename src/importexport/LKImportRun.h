#pragma once

// One import, described as data: what to import (file paths, or one source
// object with the importer made for it), into which library, with which
// settings, and who hears of its progress and its end. An LKImportRunner
// runs it; a display (the import sheet) shows it while it runs.
//
//     LKImportRun run;
//     run.library = library;
//     run.paths = {path};
//     run.labelString = tr("Importing Sample Notes...");
//     run.completion = [](bool success, const Error &error) { ... };
//     runner.start(std::move(run));
//
// Threads: made and read on the main thread; the callbacks are called
// there.

#include "foundation/Error.h"
#include "importexport/LKImporter.h"
#include "objectstore/ObjectID.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace lk {

class LKLibrary;

struct LKImportRun
{
    using Completion = std::function<void(bool success, const Error &error)>;
    using ProgressBlock = std::function<void(double fraction)>;

    LKLibrary *library = nullptr;
    // A file run: the paths, imported one after another.
    QStringList paths;
    // An object run: one source that is not a file, with its importer.
    QVariant source;
    std::shared_ptr<LKImporter> importer;
    // The manual case that receives the notes; null: none.
    ObjectID importCase;
    bool migratingLibrary = false;
    bool importTextAsHTML = false;
    // The display's label for the whole run; empty: "Importing from <file>"
    // (or "Importing downloaded data..." for an object run).
    QString labelString;
    // The window a display attaches to; none: a centred, modal panel.
    QPointer<QWidget> hostWindow;
    // Overall progress from 0 to 1; may be empty.
    ProgressBlock progress;
    // Called once, at the end, on the main thread.
    Completion completion;

    // An object run without an importer is refused (error 400).
    bool isObjectRun() const { return importer || source.isValid(); }
};

} // namespace lk
