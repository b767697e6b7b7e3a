/*
 * Drives the store browser with its real view, data controller and importer, and checks what the
 * lists, sheets and library show. A test writes the services' description, calls make() with a
 * fetcher and then acts on the browser as a user would. Replies come either from a MemoryFetcher,
 * which records what was requested and can hold a reply back, or over HTTP from a LocalHttpServer.
 * Downloads end later, so tests pump events with waitFor() until a condition holds; delays such as
 * those of the login sheet and the door are passed with advance().
 */
#include "cardstore/CardStoreTestSupport.h"
#include "cardstore/LocalHttpServer.h"
#include "cardstore/download/ORDataController.h"
#include "cardstore/download/ORStoreNotifications.h"
#include "cardstore/download/QtHttpFetcher.h"
#include "cardstore/service/ORServersData.h"
#include "cardstore/ui/LKStoreListModels.h"
#include "cardstore/ui/LKStoreView.h"
#include "cardstore/ui/LKStoresViewController.h"
#include "foundation/MainExecutor.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "importexport/sheets/LKImportViewController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "support/library/LibraryFixture.h"
#include "support/media/FakeMediaDevices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace lk;
using namespace lk::cardstore;
using namespace lk::cardstore::test;
using lk::librarytest::LibraryFixture;

namespace {

// A real picture is needed because the import decodes it and makes a thumbnail of it; arbitrary
// bytes would do for a download but not for that.
QByteArray pngBytes()
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds the store's objects to an open library. They are not made in SetUp() but in make(), so that
// a test can first write the description and choose the fetcher.
class CardStoreBrowser : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // An ASSERT inside a helper leaves just the helper. The wrapper passes the failure on, so
        // SetUp() stops here and the test body does not run without a library.
        ASSERT_NO_FATAL_FAILURE(openLibrary());
    }
    void TearDown() override
    {
        // The reverse of the order in make(): the browser refers to the data controller and the
        // importer's runner, so it has to go first. The base class comes last, as the environment
        // and the library are its own.
        browser.reset();
        importer.reset();
        dataController.reset();
        media.uninstall();
        LibraryFixture::TearDown();
    }
    // The services' description in the config folder, as a user would
    // point the store at another server.
    void describe(const QVariantList &services)
    {
        // Tests call this before make(). The one that changes the description later throws the
        // three objects away and makes them again.
        const QString path = userServersDataPath(environment->paths());
        // The config folder may not be there yet in a new environment.
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::writeFile(services, path));
    }
    void make(std::shared_ptr<ORHttpFetcher> fetcher)
    {
        dataController = std::make_unique<ORDataController>(*environment, std::move(fetcher));
        importer = std::make_unique<LKImportViewController>();
        // The importer and the browser are given the library separately, which lets a test take it
        // away from the browser alone.
        importer->setLibrary(library.get());
        media.installIn(*environment);
        // Takes the first two by reference and the runner as a pointer, so both controllers have
        // to exist before it and outlive it.
        browser =
            std::make_unique<LKStoresViewController>(*environment, *dataController, &importer->runner());
        browser->setLibrary(library.get());
        view = browser->storeView();
        // A fixed size gives the split view a height, against which the divider's position is
        // checked.
        view->resize(1200, 800);
        // One category with a tag and one without. With favourites supported they are rows 3 and
        // 4, behind the user's own sets, the favourites and the search.
        browser->setCategories({{"Languages", {"language"}}, {"Tagless", {}}});
    }
    // Pumps events while it waits, since a blocked thread could not receive the end of a download.
    // It gives false when the time is up, so tests wrap it in an ASSERT.
    bool waitFor(const std::function<bool()> &done) { return pumpEventsUntil(done, 20000); }
    int rows() const { return browser->cardSetsModel()->rowCount(); }

    std::unique_ptr<ORDataController> dataController;
    std::unique_ptr<LKImportViewController> importer;
    std::unique_ptr<LKStoresViewController> browser;
    // Belongs to the browser and is not deleted here; it is good until the browser is reset, and
    // make() sets it again.
    LKStoreView *view = nullptr;
    lk::test::FakeMediaDevices media;
    int plays() const { return int(media.shortSounds.size()); }
};

} // namespace

TEST_F(CardStoreBrowser, SourcesFollowTheServiceAndSwitchingResetsTheChoice)
{
    QVariantMap plain = quizletDescription("http://127.0.0.1:9", 2);
    // The second service differs in its name, its tag and in having no favourites, which takes one
    // row out of the sources.
    plain["name"] = "Plain";
    plain["tag"] = qint64(0);
    plain["supportsUserFavoriteCardSets"] = false;
    describe({quizletDescription("http://127.0.0.1:9", 2), plain});
    make(std::make_shared<MemoryFetcher>());
    QAbstractItemModel *sources = browser->sourcesModel();
    // Three fixed sources and two categories. The other service has no favourites and so 4 rows,
    // in which the search moves from row 2 to 1 and "Languages" from 3 to 2: a row number means
    // something just together with the service.
    ASSERT_EQ(sources->rowCount(), 5);
    EXPECT_EQ(sources->index(1, 0).data().toString(), "Favorites");
    EXPECT_EQ(sources->index(2, 0).data().toString(), "Search Results");
    EXPECT_EQ(browser->selectedCategoryIndex(), -1);
    // The view's store number follows the tag of the service, 1 here and 0 after the switch.
    EXPECT_EQ(view->store(), 1);

    // A category without tags is chosen but loads nothing.
    browser->setSelectedCategoryIndex(4);
    EXPECT_FALSE(browser->isDownloadingCardSets());
    EXPECT_TRUE(browser->cardSetsListHidden());

    dataController->setSelectedServer(dataController->serversList()[1]);
    // The choice is -1 at the start and -2 once it was reset, so code that asks whether a source
    // is chosen has to allow for both.
    EXPECT_EQ(browser->selectedCategoryIndex(), -2);
    EXPECT_EQ(view->store(), 0);
    ASSERT_EQ(sources->rowCount(), 4);
    EXPECT_EQ(sources->index(1, 0).data().toString(), "Search Results");
    EXPECT_EQ(sources->index(2, 0).data().toString(), "Languages");
    EXPECT_TRUE(view->categoriesListView->selectionModel()->selectedRows().isEmpty());
}

TEST_F(CardStoreBrowser, WithoutAConfiguredServiceTheWindowSaysHowToSetOneUp)
{
    // The shipped description: services without addresses.
    auto fetcher = std::make_shared<MemoryFetcher>();
    // Without a call to describe() beforehand, the shipped description is the one in use.
    make(fetcher);
    ASSERT_TRUE(dataController->selectedServer());
    EXPECT_FALSE(dataController->selectedServer()->isConfigured());
    // Goes through the sources one by one and then searches as well, because neither way may send
    // a request to a service without an address.
    for (qint64 source = 0; source < browser->sourcesModel()->rowCount(); ++source)
        browser->setSelectedCategoryIndex(source);
    view->searchField->setText("verbs");
    browser->searchEnteredTextOnSelectedServer();
    EXPECT_TRUE(fetcher->requested().isEmpty());
    EXPECT_FALSE(browser->isDownloadingCardSets());
    EXPECT_TRUE(view->findChildren<QMessageBox *>().isEmpty());
    // isHidden() and not isVisible(): the window was not shown in this test, so isVisible() would
    // be false for its parts whatever the browser did.
    EXPECT_FALSE(view->noResultsBox->isHidden());
    const QString notice = view->noResultsBox->text();
    EXPECT_EQ(notice, browser->setupNotice());
    // The notice must name the file to write and the keys to put in it, or the user could not act
    // on it. The path comes from the same function that loading uses.
    for (const QString &part : {userServersDataPath(environment->paths()), QStringLiteral("\"baseUrl\""),
                                QStringLiteral("\"appKeys\""), QStringLiteral("\"mac\"")})
        EXPECT_TRUE(notice.contains(part)) << part.toStdString();

    // With an address the list is back.
    browser.reset();
    // The browser is gone already, so the two objects it refers to can follow, as in TearDown().
    importer.reset();
    dataController.reset();
    describe({quizletDescription("http://127.0.0.1:9", 2)});
    make(std::make_shared<MemoryFetcher>());
    EXPECT_TRUE(dataController->selectedServer()->isConfigured());
    EXPECT_EQ(view->noResultsBox->text(), QStringLiteral("No card sets"));
}

TEST_F(CardStoreBrowser, SearchPagesAndTheLoadingRow)
{
    auto fetcher = std::make_shared<MemoryFetcher>();
    describe({quizletDescription("http://q", 2)});
    make(fetcher);
    const ORCardSetServerPtr server = dataController->selectedServer();
    // Built with the blanks around the word. The reply is found under this address only if the
    // browser does not trim the text either.
    const QString url = server->urlStringForCardSetsForTag(" verbs ");
    // Two sets fill a page of two, so the list has to expect another page.
    fetcher->serve(url, setsReply({1, 2}));

    // Blanks do nothing; text is sent as typed and the list ends in a
    // 50-point loading row until the page is there.
    view->searchField->setText("   ");
    browser->searchEnteredTextOnSelectedServer();
    // Blanks do select the search, row 2, although nothing is loaded.
    EXPECT_EQ(browser->selectedCategoryIndex(), 2);
    EXPECT_FALSE(browser->isDownloadingCardSets());
    EXPECT_TRUE(fetcher->requested().isEmpty());

    view->searchField->setText(" verbs ");
    browser->searchEnteredTextOnSelectedServer();
    EXPECT_TRUE(browser->isDownloadingCardSets());
    // Nothing has arrived yet, so the one row is the loading row. Later the same row holds a set
    // and is 70 points high instead of 50.
    ASSERT_EQ(rows(), 1);
    LKCardSetCellDelegate delegate;
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate.sizeHint(option, browser->cardSetsModel()->index(0, 0)).height(), 50);
    ASSERT_TRUE(waitFor([&] { return !browser->isDownloadingCardSets(); }));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(delegate.sizeHint(option, browser->cardSetsModel()->index(0, 0)).height(), 70);
    EXPECT_EQ(fetcher->requested(), QStringList{url});

    // Selecting a set, then the next page: rows are inserted, not reset, so
    // the selection stays.
    view->cardSetsListView->selectionModel()->select(browser->cardSetsModel()->index(1, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(browser->selectedCardSet()->idAtServer(), 2);
    int resets = 0;
    // Counts from here on, after the first page is in, so the resets caused by the new search are
    // not in the number.
    QObject::connect(browser->cardSetsModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    browser->cardSetRowShown(0);
    EXPECT_FALSE(browser->isDownloadingCardSets()) << "only the last row loads more";
    // The second page is served under the address the service itself derives from the first, and
    // has to be there before the last row is shown.
    fetcher->serve(server->nextPageURLStringFromURLString(url), setsReply({3}));
    browser->cardSetRowShown(1);
    EXPECT_TRUE(browser->isDownloadingCardSets());
    // Two sets and the loading row.
    EXPECT_EQ(rows(), 3);
    // Shows the same row again while its page is under way, as a list does when it repaints. That
    // must not ask for the page a second time.
    browser->cardSetRowShown(1);
    ASSERT_TRUE(waitFor([&] { return !browser->isDownloadingCardSets(); }));
    EXPECT_EQ(fetcher->requested().size(), 2) << "one page for two calls";
    // Still three, but the loading row has given way to set 3. One set in a page of two is less
    // than a full page, so no further loading row follows.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(view->cardSetsListView->selectionModel()->isRowSelected(1));

    // Clearing the text empties the list.
    view->searchField->clear();
    browser->searchEnteredTextOnSelectedServer();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(browser->cardSetsListHidden());
}

TEST_F(CardStoreBrowser, AFailedPageShowsAPlainSheetAndEndsTheLoadingRow)
{
    LocalHttpServer http;
    ASSERT_TRUE(http.isRunning());
    describe({quizletDescription(http.url(""), 2)});
    make(std::make_shared<QtHttpFetcher>(5000));
    // The last member is text the sheet must contain. Left empty it means that some message is
    // enough, whatever its words.
    struct Case
    {
        const char *what;
        QByteArray body;
        QString shown;
    };
    // The first reply holds markup and a control character; the markup has to appear letter for
    // letter, and the text compared ends before the control character. The second is JSON that
    // breaks off in the middle.
    const QList<Case> cases = {
        {"an error reply with markup",
         json({{"response_type", "error"},
               {"error", QJsonObject{{"long_text", "<b>No</b> <img src=x>\u0007"}}}}),
         "<b>No</b> <img src=x>"},
        {"broken JSON", "{\"response_type\": \"ok\", \"sets\": [", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        http.serve("/sets", c.body);
        // Going back to no choice first makes row 3 a new choice on the second pass too, so that
        // the list is loaded again.
        browser->setSelectedCategoryIndex(-2);
        browser->setSelectedCategoryIndex(3);
        EXPECT_TRUE(browser->isDownloadingCardSets());
        ASSERT_TRUE(waitFor([&] { return browser->errorSheet() && browser->errorSheet()->isVisible(); }));
        QMessageBox *sheet = browser->errorSheet();
        EXPECT_EQ(sheet->text(), "An error occured while communicating with the online store.");
        EXPECT_EQ(sheet->textFormat(), Qt::PlainText);
        // The smaller text of a QMessageBox is a label of its own, found by the name Qt gives it,
        // and so its format is checked apart from that of the main text. It is this label that
        // shows what the server sent.
        auto *informative = sheet->findChild<QLabel *>("qt_msgbox_informativelabel");
        ASSERT_TRUE(informative);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        EXPECT_FALSE(sheet->informativeText().isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(sheet->informativeText().contains(c.shown)) << sheet->informativeText().toStdString();
        }
        // No page is on its way: no "Downloading notes..." behind the sheet.
        EXPECT_FALSE(browser->isDownloadingCardSets());
        EXPECT_EQ(rows(), 0);
        // Closed before the next pass, or the wait there would be met at once by the old sheet.
        sheet->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(CardStoreBrowser, LoginLogoutAndMyNotes)
{
    LocalHttpServer http;
    ASSERT_TRUE(http.isRunning());
    describe({quizletDescription(http.url(""), 20)});
    make(std::make_shared<QtHttpFetcher>(5000));
    // The window has to be on screen here, since isVisible() of the sheet's parts depends on their
    // parents being shown.
    view->show();
    http.serve("/mine", setsReply({5, 6}));

    // Without a user: the sheet opens 0.1 s later and nothing loads.
    browser->setSelectedCategoryIndex(0);
    EXPECT_FALSE(browser->isDownloadingCardSets());
    // Two steps of 0.05 s reach the 0.1 s delay: after the first the sheet must still be closed,
    // after the second it must be open.
    advance(0.05);
    EXPECT_FALSE(browser->loginPanel() && browser->loginPanel()->isVisible());
    advance(0.05);
    ASSERT_TRUE(browser->loginPanel());
    EXPECT_TRUE(browser->loginPanel()->isVisible());
    EXPECT_EQ(browser->loginPasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(browser->loginWarningLabel()->isVisible());

    // A name the service does not know: the warning, the sheet stays.
    http.serve("/mine", json({{"response_type", "error"}, {"error", QJsonObject{{"long_text", "unknown"}}}}));
    browser->loginUsernameField()->setText("nobody");
    browser->loginPasswordField()->setText("pw-1");
    // The name is checked by asking the service for that user's sets, so the reply served under
    // /mine decides how it ends.
    browser->saveUsernameAndPassword();
    ASSERT_TRUE(waitFor([&] { return browser->loginWarningLabel()->isVisible(); }));
    EXPECT_TRUE(browser->loginPanel()->isVisible());
    EXPECT_EQ(browser->loginWarningLabel()->text(),
              "The user name is not known to the service. Check it and try again.");

    // Serves the sets again in place of the error, so the same sheet can be tried with another
    // name.
    http.serve("/mine", setsReply({5, 6}));
    browser->loginUsernameField()->setText("Ann");
    browser->loginPasswordField()->setText("s3cret-pw");
    browser->saveUsernameAndPassword();
    ASSERT_TRUE(waitFor([&] { return !browser->loginPanel()->isVisible(); }));
    // The sheet closes and the choice made before it is carried out: the user's own sets load
    // without another click.
    ASSERT_TRUE(waitFor([&] { return !browser->isDownloadingCardSets() && rows() == 2; }));
    const ORCardSetServerPtr server = dataController->selectedServer();
    // The name is kept as typed; it is lower-cased just where an address is built from it.
    EXPECT_EQ(server->username(), "Ann");
    EXPECT_EQ(server->password(), "s3cret-pw");
    EXPECT_TRUE(browser->loginPasswordField()->text().isEmpty()) << "the sheet keeps no password";
    EXPECT_EQ(view->loginNameTextField->text(), "Ann");

    // Logging out forgets the password but keeps the name for the next start.
    browser->logoutSelectedServer();
    EXPECT_EQ(browser->selectedCategoryIndex(), -2);
    EXPECT_TRUE(server->username().isEmpty());
    EXPECT_TRUE(server->password().isEmpty());
    EXPECT_EQ(rows(), 0);
    // The defaults keep the name although the service in use has forgotten it, and loading the
    // services anew picks it up from there.
    EXPECT_EQ(environment->userDefaults().stringForKey(usernameDefaultsKey("Quizlet")), "Ann");
    EXPECT_EQ(loadServers(environment->paths(), environment->userDefaults()).front()->username(), "Ann");

    // Cancelling the sheet from favourites leaves no source chosen.
    browser->setSelectedCategoryIndex(1);
    // Nobody is logged in any more, so the favourites ask for a name as well, after the same 0.1
    // s.
    advance(0.1);
    ASSERT_TRUE(browser->loginPanel()->isVisible());
    browser->cancelLoginPanel();
    EXPECT_FALSE(browser->loginPanel()->isVisible());
    // Without a name the favourites cannot be shown, so the choice does not stay on their row.
    EXPECT_EQ(browser->selectedCategoryIndex(), -2);
}

TEST_F(CardStoreBrowser, SignInWithTheServiceOutOfReachSaysSoRatherThanBlamingTheName)
{
    // Nothing listens on port 1 of the loopback: the connection is refused,
    // as when the network is down.
    describe({quizletDescription(QStringLiteral("http://127.0.0.1:1/"), 20)});
    make(std::make_shared<QtHttpFetcher>(5000));
    view->show();
    browser->setSelectedCategoryIndex(0);
    advance(0.1);
    ASSERT_TRUE(browser->loginPanel() && browser->loginPanel()->isVisible());
    browser->loginUsernameField()->setText("Ann");
    browser->loginPasswordField()->setText("pw");
    browser->saveUsernameAndPassword();
    // The same label as for an unknown name but with other words, since the user has to do
    // something else about it.
    ASSERT_TRUE(waitFor([&] { return browser->loginWarningLabel()->isVisible(); }));
    EXPECT_EQ(browser->loginWarningLabel()->text(),
              "The service could not be reached. Check the network connection and try again.");
    EXPECT_TRUE(browser->loginPanel()->isVisible());
    // The name is taken over only after the service has answered, so this failed attempt leaves no
    // user behind.
    EXPECT_TRUE(dataController->selectedServer()->username().isEmpty());
}

TEST_F(CardStoreBrowser, ADownloadedSetBecomesACaseAndItsMediaGo)
{
    LocalHttpServer http;
    ASSERT_TRUE(http.isRunning());
    describe({quizletDescription(http.url(""), 20)});
    make(std::make_shared<QtHttpFetcher>(5000));
    http.serve("/sets", setsReply({7}));
    // The notes share one picture, which is served as a real PNG and ends up in the library with
    // the last note.
    http.serve("/notes", notesReply(3, http.url("/img/picture.png")));
    http.serve("/img/picture.png", pngBytes());

    browser->setSelectedCategoryIndex(3);
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && !browser->isDownloadingCardSets(); }));
    view->cardSetsListView->selectionModel()->select(browser->cardSetsModel()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    const ORCardSetPtr cardSet = browser->selectedCardSet();
    ASSERT_TRUE(cardSet);
    QString downloadedImage;
    int imports = 0;
    // The path is noted while the import's panel comes up, as the files are deleted after the
    // import and the notes can no longer be asked for it then. The count shows that one download
    // leads to one import.
    QObject::connect(importer.get(), &LKImportViewController::panelShown, [&] {
        ++imports;
        const auto &notes = cardSet->notes();
        if (notes && !notes->empty())
            downloadedImage = notes->back()->facets()[1]->image()->filePath();
    });
    browser->toggleDownloadingSelectedCardSet(true);
    EXPECT_EQ(browser->downloadsModel()->rowCount(), 1);
    // The downloads list opens 100 points high at the bottom; without a download the divider sits
    // at the full height and the list is closed.
    EXPECT_EQ(browser->splitDividerPosition(), view->cardSetsSplitView->height() - 100.0);
    ASSERT_TRUE(waitFor([&] { return imports == 1 && importer->importQueueIsIdle(); }));
    EXPECT_EQ(importer->panelLabel(), "Importing notes for 'Set 7'...");
    EXPECT_EQ(browser->downloadsModel()->rowCount(), 0);
    EXPECT_EQ(browser->splitDividerPosition(), view->cardSetsSplitView->height());
    ASSERT_FALSE(downloadedImage.isEmpty());
    // Still there at this point: the import reads the file, so it may not be deleted when the
    // download ends.
    EXPECT_TRUE(QFile::exists(downloadedImage));
    runMainQueue();
    // Lets time pass so that the import's panel can finish, after the main queue has run what was
    // waiting in it.
    advance(1.2);
    ASSERT_TRUE(waitFor([&] { return !importer->isRunning(); }));

    QList<LKManualCase *> made;
    // Fetches the cases of the library and picks by title, so that cases which were there before
    // do not disturb the count.
    for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
        if (auto *manual = dynamic_cast<LKManualCase *>(object); manual && manual->title() == "Set 7")
            made.append(manual);
    ASSERT_EQ(made.size(), 1);
    const QList<LKNote *> notes = made[0]->orderedNotes();
    ASSERT_EQ(notes.size(), 3);
    const QList<LKNoteFacet *> last = notes[2]->orderedNoteFacets();
    // Two facets as in the reply: the term, which can be a prompt, and the definition with the
    // image, which cannot.
    ASSERT_EQ(last.size(), 2);
    EXPECT_TRUE(last[0]->canBePrompt());
    EXPECT_FALSE(last[1]->canBePrompt());
    EXPECT_TRUE(last[1]->hasImage());
    EXPECT_TRUE(last[1]->imageThumbnailMediaFile());
    EXPECT_FALSE(QFile::exists(downloadedImage)) << "the downloaded media are deleted after the import";
    EXPECT_FALSE(browser->errorSheet() && browser->errorSheet()->isVisible());
}

TEST_F(CardStoreBrowser, AFailedImportShowsItsErrorAndStillDeletesTheMedia)
{
    LocalHttpServer http;
    ASSERT_TRUE(http.isRunning());
    describe({quizletDescription(http.url(""), 20)});
    make(std::make_shared<QtHttpFetcher>(5000));
    http.serve("/sets", setsReply({9}));
    http.serve("/notes", notesReply(2, http.url("/img/picture.png")));
    http.serve("/img/picture.png", pngBytes());
    browser->setSelectedCategoryIndex(3);
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && !browser->isDownloadingCardSets(); }));
    view->cardSetsListView->selectionModel()->select(browser->cardSetsModel()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    // Holding the set here keeps it within reach after the failure, so its notes can be looked at
    // below.
    const ORCardSetPtr cardSet = browser->selectedCardSet();
    // The library is gone by the time the notes arrive: the import fails.
    browser->setLibrary(nullptr);
    browser->downloadSelectedCardSet();
    // The download itself succeeds, so the sheet comes from the import.
    ASSERT_TRUE(waitFor([&] { return browser->errorSheet() && browser->errorSheet()->isVisible(); }));
    EXPECT_FALSE(browser->errorSheet()->informativeText().isEmpty());
    // The list of notes still exists but has been emptied; a null one would mean that they had not
    // arrived.
    ASSERT_TRUE(cardSet->notes());
    EXPECT_TRUE(cardSet->notes()->empty()) << "the downloaded notes and their files are deleted";
    // The set is also off the list of downloaded ones, so its deleted notes are not taken for
    // present.
    EXPECT_FALSE(dataController->downloadedCardSets().contains(cardSet->key()));
    QStringList left;
    // Searches the whole temporary folder with its subfolders, so the check does not depend on
    // where the images are stored.
    QDirIterator files(environment->paths().temporaryDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        if (const QString file = files.next(); file.endsWith(".png"))
            left << file;
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

TEST_F(CardStoreBrowser, TheDownloadsListCancelsItsRow)
{
    auto fetcher = std::make_shared<MemoryFetcher>();
    describe({quizletDescription("http://q", 20)});
    make(fetcher);
    const ORCardSetServerPtr server = dataController->selectedServer();
    fetcher->serve(server->urlStringForCardSetsForTag("language"), setsReply({8}));
    browser->setSelectedCategoryIndex(3);
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && !browser->isDownloadingCardSets(); }));
    view->cardSetsListView->selectionModel()->select(browser->cardSetsModel()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
    const QString notesUrl = server->urlStringForNotesForCardSetsWithId(8);
    fetcher->serve(notesUrl, notesReply(2));
    // Holds the reply to the notes back so that the download is still under way, with its row in
    // the list, when the button is clicked. It has to be set up before the download starts.
    fetcher->hold(notesUrl);
    view->show();
    browser->downloadSelectedCardSet();
    // Waits until the request has come in; cancelling earlier would test a download that had not
    // begun.
    ASSERT_TRUE(fetcher->waitUntilHeld());
    ASSERT_EQ(browser->downloadsModel()->rowCount(), 1);
    EXPECT_TRUE(view->downloadButton->isChecked());

    // A click on the row's cancel button, through the list's delegate.
    QListView *list = view->downloadingListView;
    // The list needs a size, as visualRect() gives the row's place within it and the button's
    // place is worked out from that.
    list->resize(300, 100);
    const QRect row = list->visualRect(browser->downloadsModel()->index(0, 0));
    const QPoint at = LKDownloadingCellDelegate::cancelButtonRect(row).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // On release the left button is the one that changed, but none is held any longer, hence
    // NoButton as the second value.
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the row can be checked right after the release without
    // waiting.
    QCoreApplication::sendEvent(list->viewport(), &press);
    QCoreApplication::sendEvent(list->viewport(), &release);
    EXPECT_EQ(browser->downloadsModel()->rowCount(), 0);
    EXPECT_EQ(browser->splitDividerPosition(), view->cardSetsSplitView->height());
    // The reply comes through after the cancel, which is the point of the test: the notes arrive
    // and still nothing may be imported from them.
    fetcher->release();
    ASSERT_TRUE(waitFor([&] { return importer->importQueueIsIdle(); }));
    runMainQueue();
    EXPECT_FALSE(importer->isRunning()) << "a cancelled download imports nothing";
    EXPECT_FALSE(browser->errorSheet()) << "a cancel is no error";
}

TEST_F(CardStoreBrowser, TheStoreOpensASecondAfterItIsShown)
{
    describe({quizletDescription("http://q", 20)});
    make(std::make_shared<MemoryFetcher>());
    browser->viewDidAppear();
    // 0.9 s and 0.1 s make the one second: the door is still down just before and up right at its
    // end.
    advance(0.9);
    EXPECT_FALSE(view->doorIsUp());
    advance(0.1);
    EXPECT_TRUE(view->doorIsUp());
    // The sound is counted in the fake devices that make() installed, so nothing is heard.
    EXPECT_EQ(plays(), 1);
    browser->viewWillDisappear();
    // Hides the store and shows it again; after another full second the door is up from before and
    // the count stays at one.
    browser->viewDidAppear();
    advance(1.0);
    EXPECT_EQ(plays(), 1) << "the door is already up: no second sound";
}
