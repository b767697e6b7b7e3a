#pragma once

// The main window's store mode: for the selected online service, a list of
// sources (my public notes, favourites when the service keeps them, the
// search results, the shipped categories), the card sets of the chosen
// source in a list that loads its next page when its last row is shown,
// and the card sets whose notes are downloading. It runs the login sheet,
// starts and cancels downloads, shows store errors in a sheet, and hands a
// set whose notes arrived to the import road as a new manual case; the
// set's downloaded media are deleted when that import ends, whatever its
// outcome.
//
// Everything goes through the store's data controller and its
// notifications. The chosen source (selectedCategoryIndex) starts at -1 and
// returns to -2 (none) when the service changes, on logout, and when the
// login sheet is cancelled from my sets or favourites.
//
// Passwords stay in the service object's memory, as the engine keeps them;
// the login sheet echoes none. Logging out forgets the password and the
// signed-in name but keeps the remembered user name for the next start.
//
// Threads: main thread only.

#include "cardstore/model/ORCardSet.h"
#include "cardstore/model/ORCardSetCategory.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "ui/kit/LKViewController.h"
#include "ui/media/ShortSounds.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;

namespace lk {
class LKImportRunner;
}

namespace lk::cardstore {

class LKCardSetCellDelegate;
class LKStoreCardSetsModel;
class LKStoreDownloadsModel;
class LKStoreSourcesModel;
class LKStoreView;
class ORDataController;

class LKStoresViewController : public LKViewController
{
    Q_OBJECT

public:
    // dataController and importer outlive the controller. The door's sound
    // comes from the environment's media devices.
    LKStoresViewController(Environment &environment, ORDataController &dataController,
                           LKImportRunner *importer, QObject *parent = nullptr);
    ~LKStoresViewController() override;

    static const QString LoadingErrorTitle;
    // What the card-set area says while the selected service is not set up
    // (no address in its description): where its description goes and
    // which keys it needs. Nothing is fetched from such a service.
    QString setupNotice() const;
    bool selectedServiceIsConfigured() const;

    LKStoreView *storeView();
    ORDataController &dataController() const { return m_dataController; }

    // Sources.
    void loadCategories();
    void setCategories(const QList<ORCardSetCategory> &categories);
    const QList<ORCardSetCategory> &categories() const { return m_categories; }
    qint64 selectedCategoryIndex() const { return m_selectedCategoryIndex; }
    void setSelectedCategoryIndex(qint64 index);

    // Search.
    QString searchString() const { return m_searchString; }
    void setSearchString(const QString &text) { m_searchString = text; }
    void searchEnteredTextOnSelectedServer();
    void displaySearchResultsForEnteredText();
    void displayMyCardsFromSelectedServer();
    void displayMyFavoriteCardsFromSelectedServer();

    // The card-set list.
    bool isDownloadingCardSets() const { return m_isDownloadingCardSets; }
    bool cardSetsListHidden() const { return m_cardSetsListHidden; }
    void loadNextPageOfCardSets();
    void cleanCardSetList();
    void reloadCardSetList();
    // The list view showed this card-set row: the last one loads the next
    // page when the rule allows.
    void cardSetRowShown(int row);
    LKStoreCardSetsModel *cardSetsModel() const { return m_cardSetsModel; }
    LKStoreDownloadsModel *downloadsModel() const { return m_downloadsModel; }
    LKStoreSourcesModel *sourcesModel() const { return m_sourcesModel; }
    ORCardSetPtr selectedCardSet() const;

    // The split position between the card-set list and the downloads pane.
    double splitDividerPosition() const;

    // Login.
    QString currentUsername() const { return m_currentUsername; }
    QString currentPassword() const { return m_currentPassword; }
    void loginSelectedServer();
    void saveUsernameAndPassword();
    void cancelLoginPanel();
    void logoutSelectedServer();
    QDialog *loginPanel() const { return m_loginPanel; }
    QLineEdit *loginUsernameField() const { return m_usernameField; }
    QLineEdit *loginPasswordField() const { return m_passwordField; }
    QLabel *loginWarningLabel() const { return m_warningLabel; }

    // Downloads.
    void downloadSelectedCardSet();
    void cancelDownloadingSelectedCardSet();
    void toggleDownloadingSelectedCardSet(bool on);

    // The error sheet up now, if any.
    QMessageBox *errorSheet() const { return m_errorSheet; }

    void viewDidAppear() override;
    void viewWillDisappear() override;
    void removeObservations() override;

protected:
    QWidget *loadView() override;

private:
    void upadateDefaultSelections();
    void registerObservers();
    void setUpCardSetsList(QListView *cardSets);
    void connectTopBar();
    void reloadCategoriesList();
    void selectCategoryRow(qint64 row);
    void didFinishLoadingCardSets();
    void importDownloadedCardSet(const ORCardSetPtr &cardSet);
    void didChangeSelectedServer();
    void didLoadingErrorOccur(const QVariant &message);
    // `answered` false: the service could not be reached, which the sheet
    // tells apart from a name the service does not know.
    void didFinishUserValidation(bool valid, bool answered = true);
    void refreshDownloads();
    void updateDetails();
    void updateLoginControls();
    void fillServicePopUp();
    void showErrorSheet(const QString &message);
    void makeLoginPanel();
    bool supportsFavorites() const;

    Environment &m_environment;
    ORDataController &m_dataController;
    QPointer<LKImportRunner> m_importer;
    std::unique_ptr<ShortSounds> m_sound;
    LKStoreView *m_view = nullptr;
    LKStoreSourcesModel *m_sourcesModel = nullptr;
    LKStoreCardSetsModel *m_cardSetsModel = nullptr;
    LKStoreDownloadsModel *m_downloadsModel = nullptr;
    QList<ORCardSetCategory> m_categories;
    qint64 m_selectedCategoryIndex = -1;
    QString m_searchString;
    bool m_isDownloadingCardSets = false;
    bool m_cardSetsListHidden = true;
    int m_arraySelection = -1;
    QString m_currentUsername;
    QString m_currentPassword;
    QPointer<QDialog> m_loginPanel;
    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLabel *m_warningLabel = nullptr;
    QPointer<QMessageBox> m_errorSheet;
    bool m_fillingPopUp = false;
    bool m_observing = false;
};

} // namespace lk::cardstore
