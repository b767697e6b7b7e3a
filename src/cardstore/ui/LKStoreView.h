#pragma once

// The store browser's view: a shop front on a pavement, with the chosen
// service's roof and shop frame, and a garage door over the card-set
// details that rolls up when the store opens.
//
// The texture, pavement, roof and shop frame are layers of a backdrop
// LKLayerView behind every control. The shop front's controls (service
// pop-up, search field, sign in and out, user name, the three lists, the
// detail box) are widgets in a container that the layout keeps centred. The
// door is a layer in a second, overlaid LKLayerView laid exactly over the
// detail box, masking to its bounds: above the no-details box, below the
// controls.
//
// setStore: and setDoorIsUp: do nothing for the value already held; a
// change animates for 2.5 s in one transaction (the roof and frame
// cross-fade, the door's clip shrinks to a 1-point strip at the top), and
// each door change plays "GarageDoor" once.
//
// Threads: main thread only.

#include "foundation/Environment.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;

namespace lk {
class LKLayer;
class LKLayerView;
class ShortSounds;
} // namespace lk

namespace lk::cardstore {

class LKStoreView : public QWidget
{
    Q_OBJECT

public:
    // The shop front's size, in points.
    static constexpr double ContainerWidth = 960;
    static constexpr double ContainerHeight = 620;

    // sound: not owned, may be null (nothing plays).
    LKStoreView(Environment &environment, ShortSounds *sound, QWidget *parent = nullptr);
    ~LKStoreView() override;

    int store() const { return m_store; }
    void setStore(int store);
    bool doorIsUp() const { return m_doorIsUp; }
    void setDoorIsUp(bool up);

    // The one-time setup (first show) and the layout (every resize).
    void adaptToScreenSize();
    void adaptToNewSize();
    int setupCount() const { return m_setupCount; }
    void updateStoreImages(bool animated);

    // The controls, for the browser.
    QComboBox *servicePopUpButton = nullptr;
    QLineEdit *searchField = nullptr;
    QPushButton *signInButton = nullptr;
    QPushButton *signOutButton = nullptr;
    QLabel *loginNameTextField = nullptr;
    QListView *categoriesListView = nullptr;
    QListView *cardSetsListView = nullptr;
    QListView *downloadingListView = nullptr;
    QSplitter *cardSetsSplitView = nullptr;
    QWidget *activityListBackgroundView = nullptr;
    QLabel *noResultsBox = nullptr;
    QWidget *cardSetDetailBox = nullptr;
    QLabel *noDetailsBox = nullptr;
    QLabel *detailTitleLabel = nullptr;
    QLabel *detailDescriptionLabel = nullptr;
    QLabel *detailCountLabel = nullptr;
    QPushButton *downloadButton = nullptr;

    // What the layers show, for tests.
    QWidget *storeContainerView() const { return m_container; }
    LKLayerView *doorView() const { return m_doorView; }
    LKLayer *doorClipLayer() const { return m_doorClip; }
    LKLayer *roofLayer() const { return m_roof; }
    LKLayer *shopFrameLayer() const { return m_frame; }
    LKLayer *pavementLayer() const { return m_pavement; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    // Steps of buildControls, in the order the widgets stack.
    void buildLists();
    void buildDetailBox();
    void buildDoor();
    void buildTopBar();
    void buildLayers();
    void placeDoor(bool animated);

    Environment &m_environment;
    ShortSounds *m_sound = nullptr;
    int m_store = -1;
    bool m_doorIsUp = false;
    bool m_adaptedToScreen = false;
    int m_setupCount = 0;
    double m_scaleFactor = 1.0;

    LKLayerView *m_backdrop = nullptr;
    LKLayer *m_texture = nullptr;
    LKLayer *m_pavement = nullptr;
    LKLayer *m_front = nullptr;
    LKLayer *m_frame = nullptr;
    LKLayer *m_fadingFrame = nullptr;
    LKLayer *m_roof = nullptr;
    LKLayer *m_fadingRoof = nullptr;
    QWidget *m_container = nullptr;
    LKLayerView *m_doorView = nullptr;
    LKLayer *m_doorClip = nullptr;
    LKLayer *m_door = nullptr;
};

} // namespace lk::cardstore
