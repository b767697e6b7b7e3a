/*
 * Runs the store browser: it turns choices in the source list, search field, service pop-up and
 * sign-in panel into requests to the data controller, and redraws the view when that controller's
 * notifications arrive. The chosen source, the chosen card set and the loading flag are held here
 * and not only in the widgets, so they outlast a reload of the models. A request sets the loading
 * flag first, and a finished list or a failed page clears it. Once a set's notes have arrived, a
 * copy goes to the import runner and the downloaded media are deleted.
 */
#include "cardstore/ui/LKStoresViewController.h"

#include "cardstore/download/ORDataController.h"
#include "cardstore/download/ORStoreNotifications.h"
#include "cardstore/import/LKStoreCardSetImporter.h"
#include "cardstore/import/LKStoreCardSetSnapshot.h"
#include "cardstore/service/ORServersData.h"
#include "cardstore/ui/LKStoreBrowserRules.h"
#include "cardstore/ui/LKStoreListModels.h"
#include "cardstore/ui/LKStoreView.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "importexport/LKImportRunner.h"
#include "ui/media/MediaDevices.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace lk::cardstore {

namespace {

// Shared by the login panel's first warning text and by didFinishUserValidation, which puts it
// back after the label has shown the network message.
QString unknownUserText()
{
    return LKStoresViewController::tr("The user name is not known to the service. Check it and try again.");
}

} // namespace

// Held untranslated; showErrorSheet passes it through tr() when it builds the sheet.
const QString LKStoresViewController::LoadingErrorTitle =
    QStringLiteral("An error occured while communicating with the online store.");

LKStoresViewController::LKStoresViewController(Environment &environment, ORDataController &dataController,
                                               LKImportRunner *importer, QObject *parent)
    : LKViewController(parent), m_environment(environment), m_dataController(dataController),
      m_importer(importer), m_sound(MediaDevices::of(environment).makeShortSounds())
{
    setTitle(tr("Store"));
}

LKStoresViewController::~LKStoresViewController()
{
    // Observers and delayed calls are registered with this object as owner, so both have to go
    // before it does.
    m_environment.notificationCenter().removeObserversOwnedBy(this);
    m_environment.scheduler().cancelPreviousRequests(this);
}

void LKStoresViewController::removeObservations()
{
    m_environment.notificationCenter().removeObserversOwnedBy(this);
    // Cleared along with the observers, or registerObservers would return early and the controller
    // would stay deaf from then on.
    m_observing = false;
    LKViewController::removeObservations();
}

LKStoreView *LKStoresViewController::storeView()
{
    // Asking for the view makes loadView run if it has not yet, and that is what sets m_view.
    view();
    return m_view;
}

bool LKStoresViewController::selectedServiceIsConfigured() const
{
    // No selected service counts as not configured, so the setup notice is shown in that case too.
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    return server && server->isConfigured();
}

QString LKStoresViewController::setupNotice() const
{
    return tr("No card-set service is set up.\n\n"
              "To use one, describe it in %1: a list with one dictionary per service, as in the "
              "description Larkspan ships. Fill in \"baseUrl\" with the address of the service and, "
              "under \"appKeys\", \"mac\" with the application key the service gave you; then "
              "start Larkspan again.")
        .arg(userServersDataPath(m_environment.paths()));
}

bool LKStoresViewController::supportsFavorites() const
{
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    return server && server->supportsUserFavoriteCardSets();
}

// The order matters: each list gets its model before its selection model is connected, since
// setModel installs a new selection model. The first state is filled in next, and the observers
// come last, when everything their handlers update exists.
QWidget *LKStoresViewController::loadView()
{
    // The view only borrows the sound player; this controller owns it.
    m_view = new LKStoreView(m_environment, m_sound.get());
    m_sourcesModel = new LKStoreSourcesModel(this);
    m_cardSetsModel = new LKStoreCardSetsModel(this);
    m_downloadsModel = new LKStoreDownloadsModel(this);

    QListView *sources = m_view->categoriesListView;
    sources->setModel(m_sourcesModel);
    sources->setItemDelegate(new LKCategoryCellDelegate(sources));
    sources->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(sources->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, sources] {
        // An empty selection is ignored, so clearing or reloading the list does not change the
        // chosen source; code that wants to drop it calls setSelectedCategoryIndex itself.
        const QModelIndexList rows = sources->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            setSelectedCategoryIndex(rows.first().row());
    });

    QListView *cardSets = m_view->cardSetsListView;
    setUpCardSetsList(cardSets);

    QListView *downloads = m_view->downloadingListView;
    downloads->setModel(m_downloadsModel);
    downloads->setItemDelegate(new LKDownloadingCellDelegate(
        [this](const ORCardSetPtr &cardSet) {
            m_dataController.cancelLoadingNotesFromCardSet(cardSet);
            refreshDownloads();
        },
        downloads));
    downloads->setSelectionMode(QAbstractItemView::NoSelection);
    // The count badges in every list follow the application's state, which
    // changes after the window's activation event that repaints the lists:
    // repaint them again once the state has changed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_view, [sources, cardSets, downloads] {
        sources->viewport()->update();
        cardSets->viewport()->update();
        downloads->viewport()->update();
    });

    connectTopBar();

    // Negative before the categories load, so that reloadCategoriesList selects no row and no
    // request starts while the view is being built.
    m_selectedCategoryIndex = -1;
    loadCategories();
    upadateDefaultSelections();
    m_searchString.clear();
    m_isDownloadingCardSets = false;
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    m_view->setStore(server ? int(server->tag()) : -1);
    fillServicePopUp();
    updateLoginControls();
    reloadCardSetList();
    refreshDownloads();
    updateDetails();
    registerObservers();
    return m_view;
}

// Choosing a card set shows its details; scrolling to the last row may
// load the next page of the list.
void LKStoresViewController::setUpCardSetsList(QListView *cardSets)
{
    cardSets->setModel(m_cardSetsModel);
    cardSets->setItemDelegate(new LKCardSetCellDelegate(cardSets));
    cardSets->setSelectionMode(QAbstractItemView::SingleSelection);
    cardSets->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(cardSets->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, cardSets] {
        // The loading row lies at index cardSetCount() and is not a card set, so choosing it
        // leaves m_arraySelection as it was. An empty selection does too, which lets
        // reloadCardSetList restore the row later.
        const QModelIndexList rows = cardSets->selectionModel()->selectedRows();
        if (!rows.isEmpty() && rows.first().row() < m_cardSetsModel->cardSetCount())
            m_arraySelection = rows.first().row();
        updateDetails();
    });
    // Tests the last real card set, not the loading row below it. With 40 sets that is row 39, and
    // the next page is considered as soon as any part of that row is inside the viewport.
    const auto checkLastRow = [this, cardSets] {
        const int count = m_cardSetsModel->cardSetCount();
        if (count == 0 || !cardSets->isVisible())
            return;
        const QRect last = cardSets->visualRect(m_cardSetsModel->index(count - 1));
        if (last.isValid() && cardSets->viewport()->rect().intersects(last))
            cardSetRowShown(count - 1);
    };
    connect(cardSets->verticalScrollBar(), &QScrollBar::valueChanged, this, checkLastRow);
    // The range changes when rows are added or the list is resized, which can bring the last row
    // into sight without any scrolling.
    connect(cardSets->verticalScrollBar(), &QScrollBar::rangeChanged, this, checkLastRow);
}

// The service pop-up, the search field, sign-in and -out, and Download.
void LKStoresViewController::connectTopBar()
{
    connect(m_view->searchField, &QLineEdit::returnPressed, this,
            &LKStoresViewController::searchEnteredTextOnSelectedServer);
    connect(m_view->signInButton, &QPushButton::clicked, this, &LKStoresViewController::loginSelectedServer);
    connect(m_view->signOutButton, &QPushButton::clicked, this,
            &LKStoresViewController::logoutSelectedServer);
    // clicked comes from the user and not from setChecked, so updateDetails can set the button's
    // state without starting or cancelling a download.
    connect(m_view->downloadButton, &QPushButton::clicked, this,
            &LKStoresViewController::toggleDownloadingSelectedCardSet);
    connect(m_view->servicePopUpButton, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Refilling the pop-up moves its current index too; without this test that would choose a
        // service on the user's behalf.
        if (m_fillingPopUp)
            return;
        const auto &servers = m_dataController.serversList();
        if (index >= 0 && size_t(index) < servers.size())
            m_dataController.setSelectedServer(servers[size_t(index)]);
    });
}

void LKStoresViewController::registerObservers()
{
    // Guards against a second registration, after which each notification would be handled twice
    // and a finished set imported twice.
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter &center = m_environment.notificationCenter();
    center.addObserver(
        kORDataControllerDidAddDownloadedCardSetList, nullptr,
        [this](const Notification &) { didFinishLoadingCardSets(); }, this);
    center.addObserver(
        kORNotesDidFinishDownloading, nullptr,
        [this](const Notification &n) {
            // The activity list is brought up to date first, then the import starts. A
            // notification without a card set gives a null pointer, which importDownloadedCardSet
            // ignores.
            refreshDownloads();
            importDownloadedCardSet(n.userInfo.value(ORNotificationCardSetKey).value<ORCardSetPtr>());
        },
        this);
    center.addObserver(
        kORSelectedServerDidChange, nullptr, [this](const Notification &) { didChangeSelectedServer(); },
        this);
    center.addObserver(
        kORLoadingError, nullptr,
        [this](const Notification &n) { didLoadingErrorOccur(n.userInfo.value(ORNotificationObjectKey)); },
        this);
    center.addObserver(
        kORCardSetListDidFinishValidationCheck, nullptr,
        [this](const Notification &n) {
            // A notification that does not say whether the service answered is taken as answered,
            // so a refusal then reads as an unknown user name.
            didFinishUserValidation(n.userInfo.value(ORNotificationObjectKey).toBool(),
                                    n.userInfo.value(ORValidationServiceAnsweredKey, true).toBool());
        },
        this);
    for (const QString &name :
         {kORNotesDidBeginDownloading, kORNotesDidUpdateProgressDownloading, kORNotesDidFailDownloading})
        center.addObserver(
            name, nullptr, [this](const Notification &) { refreshDownloads(); }, this);
}

void LKStoresViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    // The view may be gone when the second is over, so the delayed call holds a guarded pointer.
    // On a later appearance the door is already up, and setDoorIsUp then does nothing and plays no
    // sound.
    QPointer<LKStoreView> view(m_view);
    m_environment.scheduler().schedule(
        1.0,
        [view] {
            if (view)
                view->setDoorIsUp(true);
        },
        FireMode::Common, this, QStringLiteral("openDoor"));
}

void LKStoresViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
}

// --- Sources -------------------------------------------------------------------------------------

void LKStoresViewController::loadCategories()
{
    setCategories(loadShippedCategories());
}

void LKStoresViewController::setCategories(const QList<ORCardSetCategory> &categories)
{
    m_categories = categories;
    reloadCategoriesList();
}

void LKStoresViewController::reloadCategoriesList()
{
    if (!m_sourcesModel)
        return;
    m_sourcesModel->reload(m_categories, supportsFavorites());
    // Selects the chosen row again after the reload; the negative values -1 and -2 stand for no
    // source and select nothing.
    if (m_selectedCategoryIndex >= 0)
        selectCategoryRow(m_selectedCategoryIndex);
}

void LKStoresViewController::selectCategoryRow(qint64 row)
{
    if (!m_view)
        return;
    QItemSelectionModel *selection = m_view->categoriesListView->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    const qint64 selected = rows.isEmpty() ? -1 : rows.first().row();
    // Returns when the row is already selected. Otherwise the change below emits selectionChanged,
    // which calls setSelectedCategoryIndex; callers store the index beforehand, so that call ends
    // at its first test.
    if (selected == row)
        return;
    // A row outside the model, such as -2, clears the selection.
    if (row < 0 || row >= m_sourcesModel->rowCount())
        selection->clearSelection();
    else
        selection->select(m_sourcesModel->index(int(row)), QItemSelectionModel::ClearAndSelect);
}

void LKStoresViewController::upadateDefaultSelections()
{
    // Remembers the service's user name and password for the fields of the login panel; without a
    // service the old values stay.
    if (const ORCardSetServerPtr server = m_dataController.selectedServer()) {
        m_currentUsername = server->username();
        m_currentPassword = server->password();
    }
}

// The one way to change the source, for clicks and for code. The same index returns at once, so a
// caller that wants the same source loaded again must start the request itself, as
// searchEnteredTextOnSelectedServer does.
void LKStoresViewController::setSelectedCategoryIndex(qint64 index)
{
    if (index == m_selectedCategoryIndex)
        return;
    // Stored before anything else, because selecting the row further down calls this method again
    // and must find the index unchanged.
    m_selectedCategoryIndex = index;
    cleanCardSetList();
    const LKSourceAction action = sourceActionFor(index, supportsFavorites(), int(m_categories.size()));
    // A service without an address: the card-set area says how to set one
    // up, instead of a connection error for every source.
    if (!selectedServiceIsConfigured() && action != LKSourceAction::ResetSelection) {
        selectCategoryRow(index);
        return;
    }
    switch (action) {
    case LKSourceAction::MyNotes:
        displayMyCardsFromSelectedServer();
        break;
    case LKSourceAction::Favorites:
        displayMyFavoriteCardsFromSelectedServer();
        break;
    case LKSourceAction::Search:
        if (m_view)
            m_view->categoriesListView->scrollToTop();
        displaySearchResultsForEnteredText();
        break;
    case LKSourceAction::ResetSelection:
        reloadCategoriesList();
        // Leaves without selectCategoryRow: with a negative index the reload has already been told
        // to select nothing.
        return;
    case LKSourceAction::Category: {
        // Two fixed rows, my notes and search, come before the categories, plus one for favourites
        // if the service has them. With favourites, row 3 is category 3 - 2 - 1 = 0; without them,
        // row 2 is.
        const ORCardSetCategory &category = m_categories.at(index - 2 - favoritesRows(supportsFavorites()));
        if (category.tags.isEmpty()) {
            qCWarning(lcCardStore).noquote()
                << "the category" << category.name << "has no tags; nothing to load";
            break;
        }
        // The flag is set before the list is redrawn so that the loading row appears, and before
        // the request so that its end can clear the flag.
        m_isDownloadingCardSets = true;
        reloadCardSetList();
        m_dataController.loadFoundCardSetsOnSelectedServerForTags(category.tags);
        break;
    }
    case LKSourceAction::Nothing:
        break;
    }
    selectCategoryRow(index);
}

// --- Search and lists ----------------------------------------------------------------------------

void LKStoresViewController::searchEnteredTextOnSelectedServer()
{
    if (m_view)
        m_searchString = m_view->searchField->text();
    // The search row moves with the favourites row: it is row 2 with favourites and row 1 without.
    const qint64 search = searchRow(supportsFavorites());
    if (m_selectedCategoryIndex != search) {
        setSelectedCategoryIndex(search);
        return;
    }
    // The search source is already chosen, so setSelectedCategoryIndex would return early. A
    // second search, say "nouns" after "verbs", therefore clears the list and loads from here.
    cleanCardSetList();
    displaySearchResultsForEnteredText();
}

void LKStoresViewController::displaySearchResultsForEnteredText()
{
    // Needed here as well, since a repeated search arrives without passing through
    // setSelectedCategoryIndex and its own test.
    if (!selectedServiceIsConfigured())
        return;
    switch (searchActionFor(m_searchString)) {
    case LKSearchAction::Load:
        m_isDownloadingCardSets = true;
        reloadCardSetList();
        // The whole entered text goes out as one tag; it is not split into words.
        m_dataController.loadFoundCardSetsOnSelectedServerForTags({m_searchString});
        break;
    case LKSearchAction::Nothing:
        break;
    case LKSearchAction::Clear:
        m_isDownloadingCardSets = false;
        // The flag is already off here, so an empty list brings up the box that says there are no
        // card sets.
        reloadCardSetList();
        selectCategoryRow(m_selectedCategoryIndex);
        break;
    }
}

void LKStoresViewController::displayMyCardsFromSelectedServer()
{
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    // Own card sets need a user. Without one the login panel opens a moment later, after the
    // selection change that led here has finished. The source stays at row 0, so that
    // didFinishUserValidation can load it after a successful login.
    if (!server || server->username().isEmpty()) {
        QPointer<LKStoresViewController> self(this);
        m_environment.scheduler().schedule(
            0.1,
            [self] {
                if (self)
                    self->loginSelectedServer();
            },
            FireMode::Default, this, QStringLiteral("login"));
        return;
    }
    m_isDownloadingCardSets = true;
    reloadCardSetList();
    m_dataController.loadMyCardsFromSelectedServer();
}

void LKStoresViewController::displayMyFavoriteCardsFromSelectedServer()
{
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    // Same detour through the login panel as for my notes; here the source waits at row 1 until
    // didFinishUserValidation loads it.
    if (!server || server->username().isEmpty()) {
        QPointer<LKStoresViewController> self(this);
        m_environment.scheduler().schedule(
            0.1,
            [self] {
                if (self)
                    self->loginSelectedServer();
            },
            FireMode::Default, this, QStringLiteral("login"));
        return;
    }
    m_isDownloadingCardSets = true;
    reloadCardSetList();
    m_dataController.loadMyFavoriteCardsFromSelectedServer();
}

void LKStoresViewController::loadNextPageOfCardSets()
{
    // Set first: adding the loading row changes the scroll range, which leads back to
    // cardSetRowShown, and the flag must already tell it that a page is on its way.
    m_isDownloadingCardSets = true;
    m_dataController.loadNextPageOfCardSets();
    reloadCardSetList();
}

void LKStoresViewController::cardSetRowShown(int row)
{
    if (shouldLoadNextPage(row, int(m_dataController.loadedCardSetListArray().size()),
                           m_isDownloadingCardSets, m_dataController.isCardSetListFullyDownloaded()))
        loadNextPageOfCardSets();
}

void LKStoresViewController::cleanCardSetList()
{
    // The redraw must follow the clearing: with an empty list reloadCardSetList also sets
    // m_arraySelection to -1, so no details of an old set remain.
    m_dataController.clearLoadedCardSetList();
    reloadCardSetList();
}

void LKStoresViewController::reloadCardSetList()
{
    const auto &list = m_dataController.loadedCardSetListArray();
    // While a page is loading an empty list still counts as shown, because it holds the loading
    // row.
    m_cardSetsListHidden = list.empty() && !m_isDownloadingCardSets;
    // A list that has shrunk must not leave the selection past its end: row 5 of a list that now
    // has 5 sets (0 to 4) becomes -1. This comes before the view test so that it also holds
    // without a view.
    if (m_arraySelection >= int(list.size()))
        m_arraySelection = -1;
    if (!m_view)
        return;
    m_cardSetsModel->update(list, m_isDownloadingCardSets);
    const bool configured = selectedServiceIsConfigured();
    m_view->noResultsBox->setText(configured ? tr("No card sets") : setupNotice());
    m_view->noResultsBox->setWordWrap(!configured);
    // Without a configured service the box stays visible even if sets are listed, since it then
    // carries the setup notice.
    m_view->noResultsBox->setVisible(m_cardSetsListHidden || !configured);
    QItemSelectionModel *selection = m_view->cardSetsListView->selectionModel();
    // A reloaded model loses the list's selection while m_arraySelection keeps the row, so the row
    // is selected again. A selection that survived, as when a page was only appended, is left
    // alone.
    if (!selection->hasSelection() && m_arraySelection >= 0)
        selection->select(m_cardSetsModel->index(m_arraySelection), QItemSelectionModel::ClearAndSelect);
    updateDetails();
}

ORCardSetPtr LKStoresViewController::selectedCardSet() const
{
    // With nothing chosen the row is -1, and callers count on getting null for it.
    return m_cardSetsModel ? m_cardSetsModel->cardSetAt(m_arraySelection) : nullptr;
}

void LKStoresViewController::didFinishLoadingCardSets()
{
    m_isDownloadingCardSets = false;
    reloadCardSetList();
}

// --- Service, errors, login ---------------------------------------------------------------------

void LKStoresViewController::didChangeSelectedServer()
{
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    // Replaces the old service's credentials, so the login panel does not offer them for the new
    // one.
    m_currentUsername = server ? server->username() : QString();
    m_currentPassword = server ? server->password() : QString();
    m_searchString.clear();
    if (m_view) {
        m_view->searchField->clear();
        m_view->categoriesListView->scrollToTop();
    }
    // At -2 already, setSelectedCategoryIndex would return at once. The lists are then reloaded
    // here, because the new service may differ in its favourites row and in being configured.
    if (m_selectedCategoryIndex == -2) {
        reloadCardSetList();
        reloadCategoriesList();
    } else {
        setSelectedCategoryIndex(-2);
    }
    if (m_view)
        m_view->setStore(server ? int(server->tag()) : -1);
    // Brings the pop-up into line when the change of service did not come from the pop-up itself.
    fillServicePopUp();
    updateLoginControls();
}

void LKStoresViewController::didLoadingErrorOccur(const QVariant &message)
{
    showErrorSheet(message.toString());
    // A failed page must not leave the loading row for ever: with no page
    // on its way the list is no longer loading. A notes download that fails
    // while a page is coming leaves that page's loading row alone.
    if (m_isDownloadingCardSets && !m_dataController.listManager().isDownloading()) {
        m_isDownloadingCardSets = false;
        reloadCardSetList();
    }
}

void LKStoresViewController::showErrorSheet(const QString &message)
{
    QWidget *window = m_view ? m_view->window() : nullptr;
    // A sheet that is still there is used again: a further error replaces its text instead of
    // stacking a second box on the first.
    if (!m_errorSheet) {
        m_errorSheet = new QMessageBox(QMessageBox::Critical, QString(),
                                       tr(LoadingErrorTitle.toUtf8().constData()), QMessageBox::Ok, window);
        m_errorSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_errorSheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        m_errorSheet->setTextFormat(Qt::PlainText);
        m_errorSheet->button(QMessageBox::Ok)->setText(tr("OK"));
    }
    // Comes before the label lookup below, since the message box creates that label only when it
    // is given an informative text.
    m_errorSheet->setInformativeText(message);
    // The message comes from a service: never read as rich text.
    if (auto *informative = m_errorSheet->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    m_errorSheet->open();
}

void LKStoresViewController::makeLoginPanel()
{
    // The panel is built once and reused; loginSelectedServer sets its fields and its warning anew
    // at each opening.
    if (m_loginPanel)
        return;
    QWidget *window = m_view ? m_view->window() : nullptr;
    auto *panel = new QDialog(window);
    panel->setObjectName(QStringLiteral("loginPanel"));
    panel->setWindowTitle(tr("Sign In"));
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(panel);
    auto *intro = new QLabel(tr("Sign in to see your own card sets."));
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    m_usernameField = new QLineEdit;
    m_passwordField = new QLineEdit;
    m_passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(tr("User name:"), m_usernameField);
    form->addRow(tr("Password:"), m_passwordField);
    layout->addLayout(form);
    m_warningLabel = new QLabel(unknownUserText());
    m_warningLabel->setTextFormat(Qt::PlainText);
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    m_warningLabel->hide();
    layout->addWidget(m_warningLabel);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Sign In"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &LKStoresViewController::saveUsernameAndPassword);
    connect(buttons, &QDialogButtonBox::rejected, this, &LKStoresViewController::cancelLoginPanel);
    // Escape and the close box cancel too.
    connect(panel, &QDialog::rejected, this, [this] {
        if (m_loginPanel && m_loginPanel->property("closingAfterLogin").toBool())
            return;
        cancelLoginPanel();
    });
    m_loginPanel = panel;
}

void LKStoresViewController::loginSelectedServer()
{
    makeLoginPanel();
    m_warningLabel->hide();
    m_usernameField->setText(m_currentUsername);
    m_passwordField->setText(m_currentPassword);
    // The last close left this true. It is reset so that Escape and the close box count as a
    // cancel again.
    m_loginPanel->setProperty("closingAfterLogin", false);
    m_loginPanel->open();
}

void LKStoresViewController::saveUsernameAndPassword()
{
    if (!m_loginPanel)
        return;
    m_warningLabel->hide();
    m_currentUsername = m_usernameField->text();
    m_currentPassword = m_passwordField->text();
    // The panel stays open during the check; the answer comes as a notification and ends in
    // didFinishUserValidation.
    m_dataController.checkValidityOfUsername(m_currentUsername);
}

void LKStoresViewController::didFinishUserValidation(bool valid, bool answered)
{
    // An answer that arrives after the user has cancelled the panel is dropped, so it cannot log
    // anyone in.
    if (!m_loginPanel || !m_loginPanel->isVisible())
        return;
    // The panel stays open with its fields unchanged, so the user can correct the name or try
    // again.
    if (!valid) {
        m_warningLabel->setText(answered
                                    ? unknownUserText()
                                    : tr("The service could not be reached. Check the network connection "
                                         "and try again."));
        m_warningLabel->show();
        return;
    }
    m_warningLabel->hide();
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    // The service object keeps the password in memory; the user name is
    // remembered for the next start.
    m_dataController.loginToServer(server, m_currentUsername, m_currentPassword);
    m_passwordField->clear();
    // Must be set before close(), which runs the rejected handler at once.
    m_loginPanel->setProperty("closingAfterLogin", true);
    m_loginPanel->close();
    updateLoginControls();
    // Loads the source that was waiting for the login. It calls the load directly because the
    // index has not changed and setSelectedCategoryIndex would return early. The login above must
    // come first, since these methods open the panel again while the service has no user name.
    if (m_selectedCategoryIndex == 0)
        displayMyCardsFromSelectedServer();
    else if (supportsFavorites() && m_selectedCategoryIndex == 1)
        displayMyFavoriteCardsFromSelectedServer();
}

void LKStoresViewController::cancelLoginPanel()
{
    if (!m_loginPanel)
        return;
    m_warningLabel->hide();
    m_passwordField->clear();
    m_loginPanel->setProperty("closingAfterLogin", true);
    m_loginPanel->close();
    reloadCategoriesList();
    // Sources that need a user are given up after a cancel. Row 1 is favourites only if the
    // service has them; otherwise it is the search row and stays chosen.
    if (m_selectedCategoryIndex == 0 || (supportsFavorites() && m_selectedCategoryIndex == 1))
        setSelectedCategoryIndex(-2);
}

void LKStoresViewController::logoutSelectedServer()
{
    m_currentUsername.clear();
    m_currentPassword.clear();
    m_dataController.logoutFromServer(m_dataController.selectedServer());
    // Drops the source and its loaded card sets, so the former user's sets do not stay on screen.
    setSelectedCategoryIndex(-2);
    updateLoginControls();
}

void LKStoresViewController::updateLoginControls()
{
    if (!m_view)
        return;
    const ORCardSetServerPtr server = m_dataController.selectedServer();
    // A user name alone counts as signed in; the password is not looked at.
    const bool signedIn = server && !server->username().isEmpty();
    m_view->signInButton->setVisible(!signedIn);
    m_view->signOutButton->setVisible(signedIn);
    m_view->loginNameTextField->setText(signedIn ? server->username() : QString());
}

void LKStoresViewController::fillServicePopUp()
{
    if (!m_view)
        return;
    // Must surround every change to the combo box: adding the first item to an empty one already
    // makes index 0 current, which would select the first service.
    m_fillingPopUp = true;
    QComboBox *popUp = m_view->servicePopUpButton;
    popUp->clear();
    const ORCardSetServerPtr selected = m_dataController.selectedServer();
    // Stays -1, an empty pop-up, if the selected service is not in the list.
    int current = -1;
    const auto &servers = m_dataController.serversList();
    for (size_t i = 0; i < servers.size(); ++i) {
        popUp->addItem(servers[i]->name());
        if (servers[i] == selected)
            current = int(i);
    }
    popUp->setCurrentIndex(current);
    m_fillingPopUp = false;
}

// --- Downloads and import -------------------------------------------------------------------------

double LKStoresViewController::splitDividerPosition() const
{
    const double height = m_view ? m_view->cardSetsSplitView->height() : 0.0;
    // The qualified name is needed: the bare one would find this member instead of the free
    // function.
    return lk::cardstore::splitDividerPosition(height, !m_dataController.downloadingCardSetsArray().empty());
}

void LKStoresViewController::refreshDownloads()
{
    // Reached after each download notification and after each start or cancel made here, so rows,
    // pane and button are brought up to date together.
    if (!m_view)
        return;
    m_downloadsModel->update(m_dataController.downloadingCardSetsArray());
    const int height = m_view->cardSetsSplitView->height();
    const int divider = int(splitDividerPosition());
    // The two sizes add up to the splitter's present height, so only the divider moves.
    m_view->cardSetsSplitView->setSizes({divider, height - divider});
    // The rows' result icons follow the download states.
    m_cardSetsModel->update(m_dataController.loadedCardSetListArray(), m_isDownloadingCardSets);
    updateDetails();
}

void LKStoresViewController::updateDetails()
{
    if (!m_view)
        return;
    const ORCardSetPtr cardSet = selectedCardSet();
    m_view->noDetailsBox->setVisible(!cardSet);
    m_view->cardSetDetailBox->setVisible(bool(cardSet));
    if (!cardSet)
        return;
    m_view->detailTitleLabel->setText(cardSetTitleText(cardSet->title()));
    m_view->detailDescriptionLabel->setText(cardSet->descriptionText());
    // A negative count is shown as zero: -1 gives "0 notes", 1 gives "1 note" and 2 gives "2
    // notes".
    const qint64 count = std::max<qint64>(cardSet->cardsCount(), 0);
    m_view->detailCountLabel->setText(count == 1 ? tr("1 note") : tr("%1 notes").arg(count));
    // A click has already flipped the button by itself, so its check mark is set back here from
    // the set's real state; state 2 is the one that offers the cancel.
    m_view->downloadButton->setChecked(cardSet->downloadState() == 2);
    m_view->downloadButton->setText(cardSet->downloadState() == 2 ? tr("Cancel Download") : tr("Download"));
}

void LKStoresViewController::downloadSelectedCardSet()
{
    const ORCardSetPtr cardSet = selectedCardSet();
    if (!cardSet)
        return;
    // The set has to be handed over first, since the load call takes no argument and works on the
    // controller's selected set.
    m_dataController.setSelectedCardSet(cardSet);
    m_dataController.loadNotesFromSelectedCardSet();
    refreshDownloads();
}

void LKStoresViewController::cancelDownloadingSelectedCardSet()
{
    const ORCardSetPtr cardSet = selectedCardSet();
    if (!cardSet)
        return;
    m_dataController.cancelLoadingNotesFromCardSet(cardSet);
    refreshDownloads();
}

void LKStoresViewController::toggleDownloadingSelectedCardSet(bool on)
{
    // The argument is the button's state after the click, so true means the user has just asked
    // for the download.
    if (on)
        downloadSelectedCardSet();
    else
        cancelDownloadingSelectedCardSet();
}

void LKStoresViewController::importDownloadedCardSet(const ORCardSetPtr &cardSet)
{
    if (!cardSet)
        return;
    if (!m_importer) {
        qCWarning(lcCardStore) << "no import road; the downloaded notes are dropped";
        // Without an importer nobody will read the notes, so their media are deleted here instead
        // of in the completion.
        m_dataController.deleteDownloadedAssetsForCardSet(cardSet);
        return;
    }
    // The import queue reads a copy made here, never the live set.
    LKImportRun run;
    run.library = library();
    run.source = QVariant::fromValue(LKStoreCardSetSnapshot::of(*cardSet));
    run.importer = std::make_shared<LKStoreCardSetImporter>();
    run.labelString = tr("Importing notes for '%1'...").arg(cardSet->title());
    // Without a view the run has no host window.
    run.hostWindow = m_view ? m_view->window() : nullptr;
    QPointer<LKStoresViewController> self(this);
    ORDataController *dataController = &m_dataController;
    // The shared pointer keeps the card set alive until the import ends. The data controller is
    // held as a plain pointer and used only while this object still exists; otherwise the set
    // deletes its own notes.
    run.completion = [self, dataController, cardSet](bool success, const Error &error) {
        // Whatever the outcome, the downloaded media go.
        if (self)
            dataController->deleteDownloadedAssetsForCardSet(cardSet);
        else
            cardSet->deleteAllNotes();
        // A cancel is the user's own doing: nothing to tell.
        if (!success && self && error.code() != LKImportRunner::CancelledError)
            self->showErrorSheet(error.localizedDescription().isEmpty()
                                     ? tr("The downloaded notes could not be imported.")
                                     : error.localizedDescription());
    };
    m_importer->start(std::move(run));
}

} // namespace lk::cardstore
