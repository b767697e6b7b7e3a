#pragma once

// What the application asks of the import controller: the first-start
// import of the previous version's library and the import of files opened
// with the program.
//
//     importer.setLibrary(library);
//     importer.setHostWindow(window);          // null: a panel of its own
//     importer.setLabelString(tr("Importing..."));
//     importer.importFiles(paths, [](bool success, const Error &error) { ... });
//
// importFiles() returns at once; the completion runs once on the main
// thread. Threads: main thread only.

#include "foundation/Error.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class QWidget;

namespace lk {

class LKLibrary;

class LKImportViewController
{
public:
    using Completion = std::function<void(bool success, const Error &error)>;

    virtual ~LKImportViewController() = default;

    virtual void setLibrary(LKLibrary *library) = 0;
    virtual void setHostWindow(QWidget *window) = 0;
    virtual void setLabelString(const QString &label) = 0;
    virtual void setMigratingLibrary(bool migrating) = 0;
    virtual void importFiles(const QStringList &paths, Completion completion) = 0;
};

// The import controller of a program without importers: every import
// fails at once (on the next turn of the main queue) with error 400, so the
// person is told plainly that nothing was imported.
class LKUnavailableImportViewController : public LKImportViewController
{
    Q_DECLARE_TR_FUNCTIONS(LKUnavailableImportViewController)

public:
    explicit LKUnavailableImportViewController(std::function<void(std::function<void()>)> post)
        : m_post(std::move(post))
    {
    }
    void setLibrary(LKLibrary *) override {}
    void setHostWindow(QWidget *) override {}
    void setLabelString(const QString &) override {}
    void setMigratingLibrary(bool) override {}
    void importFiles(const QStringList &paths, Completion completion) override;

private:
    std::function<void(std::function<void()>)> m_post;
};

} // namespace lk
