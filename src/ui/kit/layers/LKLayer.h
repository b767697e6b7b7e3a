#pragma once

// A layer: a retained picture with geometry, drawn by one QGraphicsItem (the
// layer is that item); its sublayers are its child items. The vocabulary of
// the animated card, flip, slide and chart views.
//
//     auto card = std::make_unique<LKLayer>(environment);
//     card->setBounds({0, 0, 300, 420});
//     card->setContents(snapshot);
//     LKTransform3D tilt;
//     tilt.m34 = -1.0 / 3000;                              // the eye 3000 points away
//     card->setTransform(tilt.rotated(-50 * degree, 0, 1, 0)); // right edge nearer
//     view.rootLayer()->addSublayer(std::move(card));
//
// The contract:
// - Coordinates are y-down, like Qt's and the grid's flipped layer: a y-up
//   caller (the slide stack) converts once in its own code.
// - Geometry: a point p of the layer's bounds is shown in its superlayer at
//   (p - anchor) * transform + position, the anchor being anchorPoint (unit
//   square) of the bounds. The 4x4 matrix is projected to the item's
//   QTransform(m11, m12, m14, m21, m22, m24, m41, m42, m44): exact for a flat
//   layer, and each layer flattens its sublayers into its own plane.
// - Not drawn, and missed by hit tests (with all its sublayers): a layer whose
//   transform (or an ancestor's) is not finite or singular (scale 0), has a
//   corner at or behind the eye (w <= 0), or shows its back while not
//   doubleSided.
// - Every change of a property runs in a transaction (LKLayerTransaction;
//   an implicit one per event-loop pass). Its animation is looked up in
//   this order: the delegate (no answer: go on; a null action: no
//   animation), the action map (likewise), defaultActionForKey. An action's
//   own duration and timing win; unset ones come from the transaction. A
//   layer that is in no scene takes every change at once: it has no picture
//   on screen to animate from.
// - Values that are not finite numbers (bounds, position, anchor, z,
//   opacity, durations) are refused and logged; the old value stays. An
//   unknown key path is ignored and logged.
// - Model values (the getters) change at once; presentationValue() answers
//   what is shown, animations included. Animations run on the
//   environment's LKAnimationClock; when a layer is removed from its
//   superlayer or destroyed, its animations stop and each one's did-stop
//   runs once, not finished.
// - Ownership: a layer owns its sublayers (addSublayer takes them,
//   removeFromSuperlayer hands the layer back). The environment outlives
//   its layers.
//
// Threads: main thread only.

#include "foundation/Environment.h"
#include "ui/kit/layers/LKLayerAnimation.h"
#include "ui/kit/layers/LKTransform3D.h"

#include <QColor>
#include <QGraphicsItem>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace lk {

class LKLayer;

// What a delegate answers when a layer asks for the animation of a change.
class LKLayerAction
{
public:
    static LKLayerAction noAnswer() { return LKLayerAction(Kind::NoAnswer); }
    static LKLayerAction none() { return LKLayerAction(Kind::None); }
    static LKLayerAction animate(LKLayerAnimation animation)
    {
        LKLayerAction action(Kind::Animate);
        action.m_animation = std::move(animation);
        return action;
    }
    bool isAnswer() const { return m_kind != Kind::NoAnswer; }
    bool animates() const { return m_kind == Kind::Animate; }
    const LKLayerAnimation &animation() const { return m_animation; }

private:
    enum class Kind
    {
        NoAnswer,
        None,
        Animate
    };
    explicit LKLayerAction(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    LKLayerAnimation m_animation;
};

// Optional members: an unanswered one is skipped.
class LKLayerDelegate
{
public:
    virtual ~LKLayerDelegate() = default;
    virtual LKLayerAction actionForLayer(LKLayer *, const QString &) { return LKLayerAction::noAnswer(); }
    virtual void layoutSublayers(LKLayer *) {}
    // Draws the layer's picture; answers false when it does not draw.
    virtual bool drawLayer(LKLayer *, QPainter &) { return false; }
};

enum class LKContentsGravity
{
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    TopLeft,
};

class LKLayer : public QGraphicsItem
{
public:
    explicit LKLayer(Environment &environment);
    ~LKLayer() override;
    LKLayer(const LKLayer &) = delete;
    LKLayer &operator=(const LKLayer &) = delete;

    Environment &environment() const { return m_environment; }

    // The tree.
    LKLayer *superlayer() const { return m_superlayer; }
    const std::vector<LKLayer *> &sublayers() const { return m_sublayers; }
    LKLayer *addSublayer(std::unique_ptr<LKLayer> layer);
    // index past the end appends.
    LKLayer *insertSublayer(std::unique_ptr<LKLayer> layer, int index);
    // Null when it has no superlayer.
    std::unique_ptr<LKLayer> removeFromSuperlayer();

    // Geometry (see the contract above).
    QRectF bounds() const { return m_bounds; }
    virtual void setBounds(const QRectF &bounds);
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position);
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF &anchorPoint);
    // Higher is in front; ties keep the order of the sublayers.
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z);
    LKTransform3D transform() const { return m_transform; }
    void setTransform(const LKTransform3D &transform);

    // Look.
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool isDoubleSided() const { return m_doubleSided; }
    void setDoubleSided(bool doubleSided);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    // A null or empty image draws nothing.
    QImage contents() const { return m_contents; }
    void setContents(const QImage &contents);
    // Pixels per point of the contents (for the gravities that keep size).
    double contentsScale() const { return m_contentsScale; }
    void setContentsScale(double scale);
    LKContentsGravity contentsGravity() const { return m_gravity; }
    void setContentsGravity(LKContentsGravity gravity);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The shadow is the layer's shape (its contents' alpha, else its
    // rounded bounds) blurred by the radius, cached until the shape changes.
    // Contents without an alpha channel cast the shadow of the rectangle
    // they fill, shared by all layers of that geometry.
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF &offset);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);

    // Values by key: any key not a property of the layer holds a value;
    // numbers among them animate like properties.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // Any animatable key path: the model value, and what is shown now.
    QVariant modelValue(const QString &keyPath) const;
    QVariant presentationValue(const QString &keyPath) const;

    LKLayerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKLayerDelegate *delegate) { m_delegate = delegate; }

    // Actions: an empty optional in the map means "no animation".
    const QHash<QString, std::optional<LKLayerAnimation>> &actions() const { return m_actions; }
    void setActions(const QHash<QString, std::optional<LKLayerAnimation>> &actions) { m_actions = actions; }
    // The lookup of the contract; empty: no animation.
    std::optional<LKLayerAnimation> actionForKey(const QString &key);
    virtual std::optional<LKLayerAnimation> defaultActionForKey(const QString &key) const;

    // Animations, by key (an empty key gets a key of its own). Adding under
    // a key in use replaces that animation (did-stop, not finished).
    void addAnimation(const LKLayerAnimation &animation, const QString &key = {});
    void removeAnimation(const QString &key);
    QStringList animationKeys() const;
    const LKLayerAnimation *animationForKey(const QString &key) const;

    // Drawing into a cached picture: setNeedsDisplay asks for
    // drawInContext (or the delegate's drawLayer) at the transaction's
    // commit; the picture is kept until the next request.
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded();
    virtual void drawInContext(QPainter &painter);

    // Keeps the layer's own picture (shadow, background, contents, border;
    // not its sublayers) as last painted on the device, and paints it
    // again from there while nothing that shows changes and the device
    // sees the layer the same way (a flat layer may also have moved by
    // whole pixels). For layers drawn many times as they are (the cards of
    // a grid) whose perspective Qt's item caches cannot take. Costs an
    // image of the layer's size on the device; off by default. Only for
    // layers whose picture changes through the properties above: a
    // subclass drawing state of its own in paintOwnContent must not use it.
    bool cachesDrawing() const { return m_cachesDrawing; }
    void setCachesDrawing(bool caches);

    // Layout at the transaction's commit, before display.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSublayers();

    // The deepest visible layer under a point of the superlayer's
    // coordinates (this layer's own for a root), or null.
    LKLayer *hitTest(const QPointF &point);
    // Whether the layer and its ancestors can be drawn at all (see the
    // contract).
    bool isDrawable() const;

    // QGraphicsItem.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // For LKAnimationClock: shows the animations at time, stops those that
    // ran out, and answers the did-stop callbacks to run.
    std::vector<LKLayerAnimation::DidStop> advanceAnimations(double time);

    // The key paths a layer knows besides values by key.
    virtual bool isPropertyKeyPath(const QString &keyPath) const;

protected:
    // Subclasses: a property of their own. modelValueOf answers an invalid
    // QVariant for a key it does not know.
    virtual QVariant modelValueOf(const QString &key) const;
    // Runs the action lookup for a change of key whose shown value was
    // oldShown, within the current transaction.
    void willChange(const QString &key);
    void didChange(const QString &key, const QVariant &oldShown);
    // The common setter: a new value of member under key, its shown value
    // before the change handed to the action lookup.
    template <class T> void change(T &member, const T &value, const QString &key)
    {
        if (member == value)
            return;
        willChange(key);
        const QVariant old = presentationValue(key);
        member = value;
        propertyChanged(key);
        didChange(key, old);
    }
    // After a property's model value changed, before its action runs.
    virtual void propertyChanged(const QString &key);
    // Draws what the layer draws over its contents (a shape).
    virtual void paintOwnContent(QPainter &painter);
    // How far the picture reaches beyond the bounds (a stroke, a glow).
    virtual qreal paintMargin() const { return 0; }
    // Presentation helper: the shown value of a key, or the model value.
    QVariant shown(const QString &key, const QVariant &model) const;
    bool hasPresentation() const { return !m_presented.isEmpty(); }
    void updateGeometry();
    static bool refuseNotFinite(const char *what, std::initializer_list<double> values);

private:
    struct Running
    {
        QString key;
        LKLayerAnimation animation;
        QVariant from, to; // resolved ends of a basic animation
        std::shared_ptr<void> completionToken;
    };

    bool isCulled() const;
    QTransform itemTransform() const;
    void stopAllAnimations();
    void resolveEnds(Running &running) const;
    QVariant valueAt(const Running &running, double time) const;
    void applyPresented(const QString &key, const QVariant &value);
    void paintShadow(QPainter &painter);
    // Brings the blurred shadow picture up to date with what the layer shows.
    void updateShadowCache(const QRectF &bounds, double radius, const QColor &color, bool hasContents);
    // Blurs the layer's outline: the filled rectangle when given, else the
    // contents' alpha or the rounded bounds.
    void renderShadow(const QRectF &bounds, double radius, const QColor &color,
                      const std::optional<QRectF> &filled, bool hasContents);
    void paintPicture(QPainter &painter);
    // Whether the layer's picture, painted through the cache, is reused.
    bool paintCached(QPainter &painter);
    void forgetCachedDrawing() { m_deviceCache = QImage(); }
    // Clears the shown values of animations; a picture key among them
    // makes the cached drawing stale.
    void forgetPresented();
    QRectF contentsRect() const;
    void detachFromSuperlayer();

    Environment &m_environment;
    LKLayer *m_superlayer = nullptr;
    std::vector<LKLayer *> m_sublayers;
    LKLayerDelegate *m_delegate = nullptr;

    QRectF m_bounds;
    QPointF m_position;
    QPointF m_anchorPoint{0.5, 0.5};
    double m_zPosition = 0;
    LKTransform3D m_transform;
    double m_opacity = 1;
    bool m_hidden = false;
    bool m_doubleSided = true;
    bool m_masksToBounds = false;
    QImage m_contents;
    double m_contentsScale = 1;
    LKContentsGravity m_gravity = LKContentsGravity::Resize;
    QColor m_backgroundColor;
    QColor m_borderColor{Qt::black};
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
    QColor m_shadowColor{Qt::black};
    double m_shadowOpacity = 0;
    QPointF m_shadowOffset{0, 3};
    double m_shadowRadius = 3;
    QHash<QString, QVariant> m_values;

    QHash<QString, std::optional<LKLayerAnimation>> m_actions;
    std::vector<Running> m_animations;
    QHash<QString, QVariant> m_presented;
    int m_nextAnimationKey = 0;

    bool m_needsDisplay = false;
    bool m_needsLayout = false;
    QImage m_drawn;
    QImage m_shadowCache;
    QRectF m_shadowCacheRect;
    qint64 m_shadowKey = -1;
    QString m_shadowSignature;

    bool m_cachesDrawing = false;
    QImage m_deviceCache;       // the picture on the device, at m_deviceCacheOrigin
    QPoint m_deviceCacheOrigin; // for m_deviceCacheTransform
    QTransform m_deviceCacheTransform;
    double m_deviceCacheOpacity = 1;
    QPainter::RenderHints m_deviceCacheHints;
};

} // namespace lk
