/*
 * Opens a note editor on a test library and gives tests short ways to read its cards and type into
 * them. SetUp opens the library, but a test has to call openEditor before it uses grid, item or
 * the editor. Time stands under the test's control: settle moves the clock and then lets queued
 * work and Qt events run, so it belongs between an action and the check of its effects.
 */
#pragma once

// A real library with the note editor pushed over a root page, as the
// notes browser pushes it; shared by the editor's tests.

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace lk::editortest {

class NoteEditorFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
    }
    void TearDown() override
    {
        // The editor was handed the cases controller as a plain pointer, so the navigation goes
        // first, while that controller still exists. The queue is then run before the base fixture
        // takes the library down.
        navigation.reset();
        cases.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    // The editor pushed over a root page, on the given note of the stack.
    void openEditor(LKManualCase *on, int note = 0)
    {
        cases = std::make_unique<LKCasesController>(*library);
        navigation = std::make_unique<LKNavigationViewController>(*environment);
        root = new LKViewController(navigation.get());
        editor = new LKFacetsViewController(*environment, navigation.get());
        editor->setAlertPresenter(&alerts);
        navigation->setLibrary(library.get());
        navigation->pushViewController(root);
        navigation->view()->resize(1200, 800);
        navigation->view()->show();
        cases->setRootCases({on});
        settle();
        editor->view();
        editor->setCasesController(cases.get());
        // The note is chosen before the editor is pushed, so the editor already has a note when it
        // appears.
        cases->editNoteAtIndexPath(IndexPath{0, quint64(note)});
        navigation->pushViewController(editor);
        settle();
    }
    // Only the first round moves the clock, so settle(0.2) advances it by 0.2 in total; the other
    // two rounds pick up work that earlier rounds queued.
    void settle(double seconds = 0)
    {
        for (int i = 0; i < 3; ++i) {
            advance(i == 0 ? seconds : 0);
            runMainQueue();
            QApplication::processEvents();
        }
    }
    LKFacetsCollectionView *grid() { return editor->facetsCollectionView(); }
    LKFacetsCollectionViewItem *item(int i) { return grid()->itemAtIndex(i); }
    QString fieldText(int i) { return item(i)->textFieldWebView()->plainString(); }
    // Appends to the text and leaves the focus in the field, so the note itself is still unchanged
    // afterwards.
    void typeInto(int i, const QString &text)
    {
        LKTextFieldWebView *field = item(i)->textFieldWebView();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<LKCasesController> cases;
    std::unique_ptr<LKNavigationViewController> navigation;
    LKViewController *root = nullptr;
    LKFacetsViewController *editor = nullptr;
};

} // namespace lk::editortest
