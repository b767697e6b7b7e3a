/*
 * Paints one node of a layer tree as a QGraphicsItem, with model values that setters change and
 * presented values that animations lay over them for a time. A change reported to didChange() may
 * start an implicit animation from the value shown before. The animation clock then calls
 * advanceAnimations(), which rebuilds the presented values from nothing and pushes the result into
 * the item. Painting and geometry look for presented values before they fall back on the model.
 * Three pictures are kept between paints: the layer's own drawing, its blurred shadow and, if
 * asked for, the finished look in device pixels.
 */
#include "ui/kit/layers/LKLayer.h"

#include "foundation/Logging.h"
#include "ui/kit/layers/ImageBlur.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace lk {

namespace {

const QString kBounds = QStringLiteral("bounds");
const QString kPosition = QStringLiteral("position");
const QString kAnchorPoint = QStringLiteral("anchorPoint");
const QString kZPosition = QStringLiteral("zPosition");
const QString kTransform = QStringLiteral("transform");
const QString kOpacity = QStringLiteral("opacity");
const QString kHidden = QStringLiteral("hidden");
const QString kDoubleSided = QStringLiteral("doubleSided");
const QString kMasksToBounds = QStringLiteral("masksToBounds");
const QString kContents = QStringLiteral("contents");
const QString kContentsScale = QStringLiteral("contentsScale");
const QString kBackgroundColor = QStringLiteral("backgroundColor");
const QString kBorderColor = QStringLiteral("borderColor");
const QString kBorderWidth = QStringLiteral("borderWidth");
const QString kCornerRadius = QStringLiteral("cornerRadius");
const QString kShadowColor = QStringLiteral("shadowColor");
const QString kShadowOpacity = QStringLiteral("shadowOpacity");
const QString kShadowOffset = QStringLiteral("shadowOffset");
const QString kShadowRadius = QStringLiteral("shadowRadius");

// Animatable without being asked: the rest change at once by default.
const QStringList &animatableByDefault()
{
    // defaultActionForKey() answers for these keys. A key left out, such as contents or hidden,
    // animates only when the delegate or the layer's own actions supply an animation.
    static const QStringList keys{kBounds,      kPosition,        kAnchorPoint,  kZPosition,   kTransform,
                                  kOpacity,     kBackgroundColor, kBorderColor,  kBorderWidth, kCornerRadius,
                                  kShadowColor, kShadowOpacity,   kShadowOffset, kShadowRadius};
    return keys;
}

bool isTransformSubKey(const QString &key)
{
    static const QStringList keys{
        QStringLiteral("transform.rotation"),      QStringLiteral("transform.rotation.x"),
        QStringLiteral("transform.rotation.y"),    QStringLiteral("transform.rotation.z"),
        QStringLiteral("transform.scale"),         QStringLiteral("transform.scale.x"),
        QStringLiteral("transform.scale.y"),       QStringLiteral("transform.scale.z"),
        QStringLiteral("transform.translation.x"), QStringLiteral("transform.translation.y"),
        QStringLiteral("transform.translation.z")};
    return keys.contains(key);
}

// The transform a sub-key's value stands for; it acts before the model
// transform, so a turn keeps the layer's perspective.
LKTransform3D subKeyTransform(const QString &key, double v)
{
    if (key == QLatin1String("transform.rotation") || key == QLatin1String("transform.rotation.z"))
        return LKTransform3D::rotation(v, 0, 0, 1);
    if (key == QLatin1String("transform.rotation.x"))
        return LKTransform3D::rotation(v, 1, 0, 0);
    if (key == QLatin1String("transform.rotation.y"))
        return LKTransform3D::rotation(v, 0, 1, 0);
    if (key == QLatin1String("transform.scale"))
        return LKTransform3D::scaling(v, v, v);
    if (key == QLatin1String("transform.scale.x"))
        return LKTransform3D::scaling(v, 1, 1);
    if (key == QLatin1String("transform.scale.y"))
        return LKTransform3D::scaling(1, v, 1);
    if (key == QLatin1String("transform.scale.z"))
        return LKTransform3D::scaling(1, 1, v);
    if (key == QLatin1String("transform.translation.x"))
        return LKTransform3D::translation(v, 0, 0);
    if (key == QLatin1String("transform.translation.y"))
        return LKTransform3D::translation(0, v, 0);
    // The z translation is the fall-through, so callers have to pass a key that
    // isTransformSubKey() accepts.
    return LKTransform3D::translation(0, 0, v);
}

bool qtransformIsFinite(const QTransform &t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
        if (!std::isfinite(v))
            return false;
    return true;
}

// Not drawable under t: not finite, singular, a corner at or behind the
// eye, or (one-sided) its back to the viewer.
bool culledBy(const QTransform &t, const QRectF &bounds, bool doubleSided)
{
    // Tested first because comparisons with NaN are false and would let a broken transform
    // through.
    if (!qtransformIsFinite(t))
        return true;
    const double det = t.determinant();
    if (det == 0 || !std::isfinite(det))
        return true;
    if (t.type() == QTransform::TxProject) {
        // The sum is the divisor of the projective map at that corner; at zero or below, the
        // corner has no place on the screen. With m13 = -0.02, m23 = 0 and m33 = 1, a corner at x
        // = 100 gives -1 and the layer is culled.
        for (const QPointF &c :
             {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
            if (c.x() * t.m13() + c.y() * t.m23() + t.m33() <= 0)
                return true;
    } else if (t.m33() <= 0) {
        return true;
    }
    // The determinant's sign tells which side faces the viewer. A half turn about the y axis maps
    // x to -x, the determinant becomes -1, and a one-sided layer is not drawn.
    return !doubleSided && det * (t.m33() > 0 ? 1 : -1) < 0;
}

// Keys that place the layer without changing its own picture: a cached
// drawing stays good through them (the device transform tells where).
bool placesOnly(const QString &key)
{
    return key == kPosition || key == kAnchorPoint || key == kZPosition || key == kTransform ||
           key == kHidden || isTransformSubKey(key);
}

void logUnknownKey(const char *what, const QString &key)
{
    qCWarning(lcUi).noquote() << "LKLayer:" << what << "for the unknown key path" << key << "ignored";
}

struct SharedShadow
{
    QImage image;
    QRectF rect; // relative to the bounds' top-left corner
};

// Shadows of opaque contents, shared between layers of the same geometry.
// A few sizes at most are on screen at once.
std::mutex sharedShadowsMutex;
QHash<QString, SharedShadow> sharedShadows;

std::optional<SharedShadow> sharedShadow(const QString &signature)
{
    std::lock_guard lock(sharedShadowsMutex);
    const auto found = sharedShadows.constFind(signature);
    if (found == sharedShadows.constEnd())
        return std::nullopt;
    // Returned by value: the QImage shares its pixels by reference count, so a layer's shadow
    // stays good after the table is cleared.
    return *found;
}

void keepSharedShadow(const QString &signature, const SharedShadow &shadow)
{
    std::lock_guard lock(sharedShadowsMutex);
    // A full table is emptied as a whole before the insert, so it never holds more than 16
    // shadows. Layers that use a dropped one keep their own reference.
    if (sharedShadows.size() >= 16)
        sharedShadows.clear();
    sharedShadows.insert(signature, shadow);
}

} // namespace

LKLayer::LKLayer(Environment &environment) : m_environment(environment)
{
    setFlag(ItemUsesExtendedStyleOption, false);
}

LKLayer::~LKLayer()
{
    // Did-stop callbacks run from here with false, while the sublayers and the links of this layer
    // are still in place.
    stopAllAnimations();
    LKLayerTransaction::forget(m_environment, this);
    // Sublayers go first, while this layer is still whole.
    const std::vector<LKLayer *> sublayers = m_sublayers;
    // The back link is cleared before the delete; otherwise the sublayer's destructor would erase
    // itself from m_sublayers as well. The loop runs over a copy.
    for (LKLayer *sublayer : sublayers) {
        sublayer->m_superlayer = nullptr;
        delete sublayer;
    }
    m_sublayers.clear();
    if (m_superlayer)
        std::erase(m_superlayer->m_sublayers, this);
}

bool LKLayer::refuseNotFinite(const char *what, std::initializer_list<double> values)
{
    // True means refused, and the caller then leaves the old value alone. Setters ask before they
    // clamp, since std::clamp and std::max let a NaN through.
    for (double v : values) {
        if (!std::isfinite(v)) {
            qCWarning(lcUi).noquote()
                << "LKLayer: refused a" << what << "that is not a finite number; kept the old one";
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- tree

LKLayer *LKLayer::addSublayer(std::unique_ptr<LKLayer> layer)
{
    return insertSublayer(std::move(layer), int(m_sublayers.size()));
}

LKLayer *LKLayer::insertSublayer(std::unique_ptr<LKLayer> layer, int index)
{
    // The layer is passed by value, so a refused one is destroyed on return and the caller gets
    // null.
    if (!layer)
        return nullptr;
    if (&layer->m_environment != &m_environment) {
        qCWarning(lcUi) << "LKLayer: refused a sublayer of another environment";
        return nullptr;
    }
    LKLayerTransaction::ensureOpen(m_environment);
    LKLayer *added = layer.release();
    // Out-of-range indexes are moved to the nearest end: with two sublayers, -3 inserts at 0 and 9
    // inserts at 2.
    index = std::clamp(index, 0, int(m_sublayers.size()));
    added->m_superlayer = this;
    added->setParentItem(this);
    // stackBefore() works among siblings, so the parent is set first. It also has to run before
    // the insert, while m_sublayers[index] is still the layer that will lie just above: X at index
    // 1 of A, B gives A, X, B.
    if (index < int(m_sublayers.size()))
        added->stackBefore(m_sublayers[size_t(index)]);
    m_sublayers.insert(m_sublayers.begin() + index, added);
    return added;
}

void LKLayer::detachFromSuperlayer()
{
    if (!m_superlayer)
        return;
    // The superlayer's list is corrected first, as the link to it is lost on the next line.
    std::erase(m_superlayer->m_sublayers, this);
    m_superlayer = nullptr;
    setParentItem(nullptr);
    // An item that loses its parent stays in its scene as a top-level item, so it has to be taken
    // out separately.
    if (QGraphicsScene *s = scene())
        s->removeItem(this);
}

std::unique_ptr<LKLayer> LKLayer::removeFromSuperlayer()
{
    // A layer without a superlayer gives null and nothing changes, so ownership stays where it
    // was.
    if (!m_superlayer)
        return nullptr;
    LKLayerTransaction::ensureOpen(m_environment);
    detachFromSuperlayer();
    // Gone from the screen, its animations (and its sublayers') stop.
    std::vector<LKLayer *> pending{this};
    // The subtree is walked with an explicit stack. Did-stop callbacks run with false as the walk
    // reaches their layer, when the subtree is already off the screen.
    while (!pending.empty()) {
        LKLayer *layer = pending.back();
        pending.pop_back();
        layer->stopAllAnimations();
        pending.insert(pending.end(), layer->m_sublayers.begin(), layer->m_sublayers.end());
    }
    // Ownership goes back to the caller: dropping the result destroys this layer and its
    // sublayers.
    return std::unique_ptr<LKLayer>(this);
}

// ------------------------------------------------------------ properties

void LKLayer::willChange(const QString &)
{
    LKLayerTransaction::ensureOpen(m_environment);
}

// What a change leaves stale: the shadow's shape, the drawn picture's size.
void LKLayer::propertyChanged(const QString &key)
{
    // An empty signature matches none that updateShadowCache() builds, so the next painted shadow
    // is looked up or rendered again.
    m_shadowSignature.clear();
    // New bounds need a new drawing only if the layer has one or is waiting for one; a layer that
    // never draws is spared the work.
    if (key == kBounds && (m_needsDisplay || !m_drawn.isNull()))
        setNeedsDisplay();
}

void LKLayer::didChange(const QString &key, const QVariant &oldShown)
{
    LKLayerTransaction::ensureOpen(m_environment);
    if (!placesOnly(key))
        forgetCachedDrawing();
    // Outside a scene there is nobody to see a transition, so the new value applies at once, as it
    // does when the transaction has actions disabled.
    if (scene() && !LKLayerTransaction::disableActions(m_environment)) {
        if (std::optional<LKLayerAnimation> action = actionForKey(key)) {
            if (action->keyPath().isEmpty())
                action->setKeyPath(key);
            // An action with no ends of its own starts from what was on the screen. resolveEnds()
            // takes the model value as the other end, so opacity going from 1 to 0.4 runs from 1
            // to 0.4.
            if (!action->fromValue().isValid() && !action->toValue().isValid() &&
                !action->byValue().isValid() && action->values().isEmpty()) {
                action->setFromValue(oldShown);
            }
            if (!action->duration()) {
                const double d = LKLayerTransaction::animationDuration(m_environment);
                // A transaction duration of zero or less means no animation; the item still has to
                // take over the new model value.
                if (d <= 0) {
                    updateGeometry();
                    return;
                }
                action->setDuration(d);
            }
            // The property's name serves as the animation's key, so a second change in mid-flight
            // replaces the first animation instead of running beside it.
            addAnimation(*action, key);
        }
    }
    updateGeometry();
}

void LKLayer::setBounds(const QRectF &bounds)
{
    if (!refuseNotFinite("bounds", {bounds.x(), bounds.y(), bounds.width(), bounds.height()}))
        change(m_bounds, bounds, kBounds);
}

void LKLayer::setPosition(const QPointF &position)
{
    if (!refuseNotFinite("position", {position.x(), position.y()}))
        change(m_position, position, kPosition);
}

void LKLayer::setAnchorPoint(const QPointF &anchorPoint)
{
    if (!refuseNotFinite("anchor point", {anchorPoint.x(), anchorPoint.y()}))
        change(m_anchorPoint, anchorPoint, kAnchorPoint);
}

void LKLayer::setZPosition(double z)
{
    if (!refuseNotFinite("z position", {z}))
        change(m_zPosition, z, kZPosition);
}

void LKLayer::setTransform(const LKTransform3D &transform)
{
    // A transform that is not finite is kept: the layer is then not drawn.
    change(m_transform, transform, kTransform);
}

void LKLayer::setOpacity(double opacity)
{
    if (refuseNotFinite("opacity", {opacity}))
        return;
    // Clamped after the finite check: 1.7 is stored as 1 and -0.2 as 0.
    change(m_opacity, std::clamp(opacity, 0.0, 1.0), kOpacity);
}

void LKLayer::setHidden(bool hidden)
{
    change(m_hidden, hidden, kHidden);
}

void LKLayer::setDoubleSided(bool doubleSided)
{
    change(m_doubleSided, doubleSided, kDoubleSided);
}

void LKLayer::setMasksToBounds(bool masks)
{
    if (masks == m_masksToBounds)
        return;
    willChange(kMasksToBounds);
    m_masksToBounds = masks;
    // The flag makes Qt clip the sublayers to shape(). The layer's own content is clipped
    // separately, in paintPicture().
    setFlag(ItemClipsChildrenToShape, masks);
    // Equal values returned above, so the old value is the opposite of the new one.
    didChange(kMasksToBounds, !masks);
}

void LKLayer::setContents(const QImage &contents)
{
    // There is no test for an equal picture, so setting the same image again still counts as a
    // change.
    willChange(kContents);
    const QVariant old = m_contents;
    m_contents = contents;
    m_shadowSignature.clear();
    didChange(kContents, old);
}

void LKLayer::setContentsScale(double scale)
{
    // A scale of zero or less is ignored: displayIfNeeded() multiplies by the scale and
    // contentsRect() divides by it.
    if (refuseNotFinite("contents scale", {scale}) || scale <= 0 || scale == m_contentsScale)
        return;
    willChange(kContentsScale);
    const QVariant old = m_contentsScale;
    m_contentsScale = scale;
    // The pixel size of the layer's own drawing depends on the scale, so an existing drawing has
    // to be made again.
    if (!m_drawn.isNull())
        setNeedsDisplay();
    didChange(kContentsScale, old);
}

void LKLayer::setContentsGravity(LKContentsGravity gravity)
{
    if (gravity == m_gravity)
        return;
    willChange(QStringLiteral("contentsGravity"));
    m_gravity = gravity;
    // The shadow signature of contents with an alpha channel does not name the gravity, so it is
    // cleared by hand; otherwise the old shadow would be kept.
    m_shadowSignature.clear();
    // No old value is passed, because the gravity is not a key path that modelValueOf() knows and
    // cannot be interpolated.
    didChange(QStringLiteral("contentsGravity"), {});
}

void LKLayer::setBackgroundColor(const QColor &color)
{
    change(m_backgroundColor, color, kBackgroundColor);
}
void LKLayer::setBorderColor(const QColor &color)
{
    change(m_borderColor, color, kBorderColor);
}
void LKLayer::setShadowColor(const QColor &color)
{
    change(m_shadowColor, color, kShadowColor);
}

void LKLayer::setBorderWidth(double width)
{
    if (!refuseNotFinite("border width", {width}))
        change(m_borderWidth, std::max(width, 0.0), kBorderWidth);
}

void LKLayer::setCornerRadius(double radius)
{
    if (!refuseNotFinite("corner radius", {radius}))
        change(m_cornerRadius, std::max(radius, 0.0), kCornerRadius);
}

void LKLayer::setShadowOpacity(double opacity)
{
    if (!refuseNotFinite("shadow opacity", {opacity}))
        change(m_shadowOpacity, std::clamp(opacity, 0.0, 1.0), kShadowOpacity);
}

void LKLayer::setShadowRadius(double radius)
{
    if (!refuseNotFinite("shadow radius", {radius}))
        change(m_shadowRadius, std::max(radius, 0.0), kShadowRadius);
}

void LKLayer::setShadowOffset(const QPointF &offset)
{
    if (!refuseNotFinite("shadow offset", {offset.x(), offset.y()}))
        change(m_shadowOffset, offset, kShadowOffset);
}

QVariant LKLayer::value(const QString &key) const
{
    if (isPropertyKeyPath(key))
        return modelValue(key);
    return m_values.value(key);
}

void LKLayer::setValue(const QString &key, const QVariant &value)
{
    // A value of another type is converted by QVariant, and one that cannot be converted gives the
    // type's default: text that is no number sets the opacity to 0.
    if (key == kBounds)
        return setBounds(value.toRectF());
    if (key == kPosition)
        return setPosition(value.toPointF());
    if (key == kAnchorPoint)
        return setAnchorPoint(value.toPointF());
    if (key == kZPosition)
        return setZPosition(value.toDouble());
    if (key == kTransform)
        return setTransform(value.value<LKTransform3D>());
    if (key == kOpacity)
        return setOpacity(value.toDouble());
    if (key == kHidden)
        return setHidden(value.toBool());
    // Other properties are refused here, transform sub-keys included. Storing them in m_values
    // would have no effect, since value() reads the model for such keys.
    if (isPropertyKeyPath(key)) {
        logUnknownKey("setValue (a property with a setter of its own)", key);
        return;
    }
    // Strings are let through untested: they convert to double as well, and a text such as "nan"
    // would be refused as a number.
    if (value.canConvert<double>() && value.typeId() != QMetaType::QString &&
        refuseNotFinite("value", {value.toDouble()}))
        return;
    willChange(key);
    // Read before the insert, so that an implicit animation starts from what was shown and not
    // from the new value.
    const QVariant old = presentationValue(key);
    m_values.insert(key, value);
    didChange(key, old);
    update();
}

bool LKLayer::isPropertyKeyPath(const QString &keyPath) const
{
    // Validity here means that the key is known, not that the value is set: an invalid QColor or a
    // null QImage still makes a valid QVariant.
    return modelValueOf(keyPath).isValid() || isTransformSubKey(keyPath);
}

QVariant LKLayer::modelValueOf(const QString &key) const
{
    if (key == kBounds)
        return m_bounds;
    if (key == kPosition)
        return m_position;
    if (key == kAnchorPoint)
        return m_anchorPoint;
    if (key == kZPosition)
        return m_zPosition;
    if (key == kTransform)
        return QVariant::fromValue(m_transform);
    if (key == kOpacity)
        return m_opacity;
    if (key == kHidden)
        return m_hidden;
    if (key == kDoubleSided)
        return m_doubleSided;
    if (key == kMasksToBounds)
        return m_masksToBounds;
    if (key == kContents)
        return m_contents;
    if (key == kContentsScale)
        return m_contentsScale;
    if (key == kBackgroundColor)
        return m_backgroundColor;
    if (key == kBorderColor)
        return m_borderColor;
    if (key == kBorderWidth)
        return m_borderWidth;
    if (key == kCornerRadius)
        return m_cornerRadius;
    if (key == kShadowColor)
        return m_shadowColor;
    if (key == kShadowOpacity)
        return m_shadowOpacity;
    if (key == kShadowOffset)
        return m_shadowOffset;
    if (key == kShadowRadius)
        return m_shadowRadius;
    return {};
}

QVariant LKLayer::modelValue(const QString &keyPath) const
{
    // A sub-key has no stored value, so the neutral one stands in: 1 for scales, 0 for angles and
    // shifts. An animation with just a start value therefore ends at the plain model transform.
    if (isTransformSubKey(keyPath))
        return keyPath.startsWith(QLatin1String("transform.scale")) ? 1.0 : 0.0;
    const QVariant v = modelValueOf(keyPath);
    return v.isValid() ? v : m_values.value(keyPath);
}

QVariant LKLayer::presentationValue(const QString &keyPath) const
{
    const auto it = m_presented.constFind(keyPath);
    return it != m_presented.constEnd() ? *it : modelValue(keyPath);
}

QVariant LKLayer::shown(const QString &key, const QVariant &model) const
{
    // Like presentationValue(), but the caller passes the model value, which spares the search
    // through the key names.
    const auto it = m_presented.constFind(key);
    return it != m_presented.constEnd() ? *it : model;
}

// --------------------------------------------------------------- actions

std::optional<LKLayerAnimation> LKLayer::actionForKey(const QString &key)
{
    // The delegate is asked first, then the layer's own table, then the default. An answer that
    // does not animate ends the search with no animation, which is different from giving no
    // answer.
    if (m_delegate) {
        const LKLayerAction answer = m_delegate->actionForLayer(this, key);
        if (answer.isAnswer())
            return answer.animates() ? std::optional(answer.animation()) : std::nullopt;
    }
    const auto it = m_actions.constFind(key);
    if (it != m_actions.constEnd())
        return *it;
    return defaultActionForKey(key);
}

std::optional<LKLayerAnimation> LKLayer::defaultActionForKey(const QString &key) const
{
    if (!animatableByDefault().contains(key))
        return std::nullopt;
    LKLayerAnimation animation(key);
    // An implicit animation takes the transaction's timing now; addAnimation() would otherwise
    // fill in the linear one.
    animation.setTimingFunction(LKLayerTransaction::timingFunction(m_environment));
    return animation;
}

// ------------------------------------------------------------ animations

void LKLayer::addAnimation(const LKLayerAnimation &animation, const QString &key)
{
    const QString &path = animation.keyPath();
    // Besides the properties, a custom key can be animated once setValue() has stored a value for
    // it.
    if (!isPropertyKeyPath(path) && !m_values.contains(path)) {
        logUnknownKey("an animation", path);
        return;
    }
    Running running;
    running.animation = animation;
    if (const auto d = animation.duration()) {
        // A bad duration given by the caller is logged and the animation dropped. A missing one is
        // taken from the transaction below, and there zero or less drops the animation silently.
        if (!std::isfinite(*d) || *d <= 0) {
            qCWarning(lcUi).noquote() << "LKLayer: an animation of" << path << "with duration" << *d
                                      << "ignored; the value applies at once";
            return;
        }
    } else {
        running.animation.setDuration(LKLayerTransaction::animationDuration(m_environment));
        if (*running.animation.duration() <= 0)
            return;
    }
    if (!animation.timingFunction()) {
        // An explicit animation runs linearly unless told; an implicit one
        // got the transaction's timing from its action.
        running.animation.setTimingFunction(LKTimingFunction::Linear);
    }
    LKAnimationClock &clock = LKAnimationClock::of(m_environment);
    // A begin time of 0 means now. Other values are absolute clock times, so clock.time() + 0.5
    // delays the start by half a second.
    if (running.animation.beginTime() == 0)
        running.animation.setBeginTime(clock.time());
    // Animations without a key get numbered names of their own and so run side by side rather than
    // replacing each other.
    running.key = key.isEmpty() ? QStringLiteral("animation-%1").arg(++m_nextAnimationKey) : key;
    running.completionToken = LKLayerTransaction::completionToken(m_environment);
    // Done before advanceAnimations() below resets the shown values, so that a replacement starts
    // where the running animation stands.
    resolveEnds(running);

    LKLayerAnimation::DidStop replaced;
    for (auto it = m_animations.begin(); it != m_animations.end(); ++it) {
        if (it->key == running.key) {
            // The callback is copied before the erase destroys its owner. It is called further
            // down, once the new animation is in place.
            replaced = it->animation.didStop();
            m_animations.erase(it);
            break;
        }
    }
    m_animations.push_back(std::move(running));
    clock.addAnimatingLayer(this);
    // Shows the first value at once instead of at the next tick. An animation whose begin time
    // lies far enough back may even end here.
    const auto stopped = advanceAnimations(clock.time());
    // Callbacks come last, since they may add or remove animations on this layer.
    if (replaced)
        replaced(false);
    for (const auto &didStop : stopped)
        didStop(true);
}

void LKLayer::resolveEnds(Running &running) const
{
    const LKLayerAnimation &a = running.animation;
    if (!a.values().isEmpty())
        return;
    const QString &path = a.keyPath();
    const QVariant shownNow = presentationValue(path);
    const QVariant model = modelValue(path);
    const QVariant &from = a.fromValue(), &to = a.toValue(), &by = a.byValue();
    // The ends are fixed once, when the animation is added; later model changes do not move them.
    // From 10 with by 5 runs 10 to 15, to 20 with by 5 runs 15 to 20, and by 5 alone runs from the
    // shown value to 5 more. If from and to are both given, by is ignored.
    if (from.isValid() && to.isValid()) {
        running.from = from, running.to = to;
    } else if (from.isValid() && by.isValid()) {
        running.from = from, running.to = LKLayerAnimation::add(from, by);
    } else if (by.isValid() && to.isValid()) {
        running.from = LKLayerAnimation::subtract(to, by), running.to = to;
    } else if (from.isValid()) {
        running.from = from, running.to = model;
    } else if (to.isValid()) {
        running.from = shownNow, running.to = to;
    } else if (by.isValid()) {
        running.from = shownNow, running.to = LKLayerAnimation::add(shownNow, by);
    } else {
        running.from = shownNow, running.to = model;
    }
}

QVariant LKLayer::valueAt(const Running &running, double time) const
{
    const LKLayerAnimation &a = running.animation;
    // The timing curve bends the progress of the whole animation, before the key times divide it
    // into segments.
    const double progress = LKLayerAnimation::applyTiming(
        a.timingFunction().value_or(LKTimingFunction::Linear), a.progressAt(time - a.beginTime()));
    const QList<QVariant> &values = a.values();
    if (values.isEmpty())
        return LKLayerAnimation::interpolate(running.from, running.to, progress);
    // A single value has no segment to interpolate, and the even spacing below would divide by
    // zero.
    if (values.size() == 1)
        return values.first();
    QList<double> times = a.keyTimes();
    // Key times that do not match the values in number are replaced by even ones: three values get
    // 0, 0.5 and 1.
    if (times.size() != values.size()) {
        times.clear();
        for (int i = 0; i < values.size(); ++i)
            times.append(double(i) / double(values.size() - 1));
    }
    for (int i = 1; i < values.size(); ++i) {
        // Takes the first segment that reaches the progress; the last one also takes anything
        // beyond it. With times 0, 0.5, 1 a progress of 0.75 falls in the second segment at t =
        // 0.5.
        if (progress <= times[i] || i == values.size() - 1) {
            const double span = times[i] - times[i - 1];
            // Two equal key times make a segment of no length, which jumps straight to its later
            // value.
            const double t = span > 0 ? std::clamp((progress - times[i - 1]) / span, 0.0, 1.0) : 1.0;
            return LKLayerAnimation::interpolate(values[i - 1], values[i], t);
        }
    }
    return values.last();
}

void LKLayer::applyPresented(const QString &key, const QVariant &value)
{
    if (!placesOnly(key))
        forgetCachedDrawing();
    if (isTransformSubKey(key)) {
        // Sub-keys build on the transform shown so far, so a turn and a shift running together
        // combine. A whole-transform animation replaces what earlier ones built, which makes the
        // order in m_animations matter.
        const LKTransform3D base = shown(kTransform, QVariant::fromValue(m_transform)).value<LKTransform3D>();
        m_presented.insert(kTransform,
                           QVariant::fromValue(subKeyTransform(key, value.toDouble()).concat(base)));
    }
    // Sub-keys are also stored under their own name, so presentationValue() can answer for them
    // while they run.
    m_presented.insert(key, value);
}

std::vector<LKLayerAnimation::DidStop> LKLayer::advanceAnimations(double time)
{
    std::vector<LKLayerAnimation::DidStop> stopped;
    // The shown values are rebuilt from nothing each time, so an animation that was removed leaves
    // no trace. Where two animate one key, the later in the list wins.
    forgetPresented();
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        const LKLayerAnimation &a = it->animation;
        const double local = time - a.beginTime();
        const bool fillsBackwards = a.fillMode() == LKFillMode::Backwards || a.fillMode() == LKFillMode::Both;
        const bool fillsForwards = a.fillMode() == LKFillMode::Forwards || a.fillMode() == LKFillMode::Both;
        // Not begun yet: the model shows through unless the animation fills backwards, and then
        // its value at the begin time is shown.
        if (local < 0) {
            if (fillsBackwards)
                applyPresented(a.keyPath(), valueAt(*it, a.beginTime()));
            ++it;
            continue;
        }
        // The end itself counts as over: begun at 10 with an active duration of 0.25, an animation
        // is shown at 10.1 and finished at 10.25.
        if (local >= a.activeDuration()) {
            // Both settings are needed to hold the last value. An animation that is kept on
            // completion but does not fill forwards is erased like the rest.
            const bool keep = !a.isRemovedOnCompletion() && fillsForwards;
            if (keep)
                applyPresented(a.keyPath(), valueAt(*it, time));
            if (a.didStop() && it->completionToken) // not yet told
                stopped.push_back(a.didStop());
            // The token marks an animation as unfinished. Dropping it keeps a filled animation,
            // which stays in the list, from being reported again at the next tick.
            it->completionToken.reset();
            if (keep) {
                it->animation.setDidStop({});
                ++it;
            } else {
                it = m_animations.erase(it);
            }
            continue;
        }
        applyPresented(a.keyPath(), valueAt(*it, time));
        ++it;
    }
    bool running = false;
    // Filled animations hold no token and need no ticks, so the layer leaves the clock though they
    // stay in the list. One that waits for its begin time still holds its token and keeps the
    // layer listed.
    for (const Running &r : m_animations)
        running = running || r.completionToken;
    if (!running)
        LKAnimationClock::of(m_environment).removeAnimatingLayer(this);
    updateGeometry();
    // Callbacks are handed back, not called, so that the caller can finish its own loop first.
    return stopped;
}

void LKLayer::stopAllAnimations()
{
    std::vector<LKLayerAnimation::DidStop> stopped;
    // Finished animations that merely hold their last value have been reported already and are
    // skipped.
    for (Running &r : m_animations)
        if (r.completionToken && r.animation.didStop())
            stopped.push_back(r.animation.didStop());
    m_animations.clear();
    forgetPresented();
    LKAnimationClock::of(m_environment).removeAnimatingLayer(this);
    // Called after the list is empty and the clock has let go of the layer, so a callback that
    // looks at this layer sees no animations.
    for (const auto &didStop : stopped)
        didStop(false);
}

void LKLayer::removeAnimation(const QString &key)
{
    for (auto it = m_animations.begin(); it != m_animations.end(); ++it) {
        if (it->key == key) {
            // Copied before the erase. An animation that has already ended and just fills has no
            // token, so its removal is not reported.
            LKLayerAnimation::DidStop didStop = it->completionToken ? it->animation.didStop() : nullptr;
            m_animations.erase(it);
            advanceAnimations(LKAnimationClock::of(m_environment).time());
            if (didStop)
                didStop(false);
            return;
        }
    }
}

QStringList LKLayer::animationKeys() const
{
    QStringList keys;
    for (const Running &r : m_animations)
        keys.append(r.key);
    return keys;
}

const LKLayerAnimation *LKLayer::animationForKey(const QString &key) const
{
    // The pointer leads to the stored entry, so it should not be kept past the next change of this
    // layer's animations. The entry has its duration, begin time and timing filled in, even where
    // the caller left them out.
    for (const Running &r : m_animations)
        if (r.key == key)
            return &r.animation;
    return nullptr;
}

// ------------------------------------------------------- layout, display

void LKLayer::setNeedsDisplay()
{
    m_needsDisplay = true;
    LKLayerTransaction::addNeedsDisplay(m_environment, this);
}

void LKLayer::displayIfNeeded()
{
    if (!m_needsDisplay)
        return;
    // Cleared before drawing, so that a request made while drawing is kept for the next round.
    m_needsDisplay = false;
    // Rounded up so that a fraction of a pixel is not cut off: a width of 10.2 at scale 2 needs
    // 20.4 and gets 21 pixels.
    const QSize pixels(int(std::ceil(m_bounds.width() * m_contentsScale)),
                       int(std::ceil(m_bounds.height() * m_contentsScale)));
    if (pixels.isEmpty()) {
        m_drawn = QImage();
        forgetCachedDrawing();
        update();
        return;
    }
    m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_drawn.fill(Qt::transparent);
    {
        // The block ends the painter before the image is used further. Scale and shift let the
        // drawing code work in bounds coordinates, whatever the pixel size or the origin of the
        // bounds.
        QPainter painter(&m_drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(m_contentsScale, m_contentsScale);
        painter.translate(-m_bounds.topLeft());
        // The delegate has the first say; drawInContext() runs when there is none or when it
        // declines by returning false.
        if (!m_delegate || !m_delegate->drawLayer(this, painter))
            drawInContext(painter);
    }
    // Set after painting: a painter on an image with a pixel ratio scales by it on its own, and
    // the explicit scale above would then count twice.
    m_drawn.setDevicePixelRatio(m_contentsScale);
    forgetCachedDrawing();
    update();
}

void LKLayer::drawInContext(QPainter &) {}

void LKLayer::setNeedsLayout()
{
    m_needsLayout = true;
    LKLayerTransaction::addNeedsLayout(m_environment, this);
}

void LKLayer::layoutIfNeeded()
{
    if (!m_needsLayout)
        return;
    // Cleared first, so that a layout asked for during layoutSublayers() is not lost.
    m_needsLayout = false;
    layoutSublayers();
}

void LKLayer::layoutSublayers()
{
    if (m_delegate)
        m_delegate->layoutSublayers(this);
}

// ---------------------------------------------------------- geometry

QTransform LKLayer::itemTransform() const
{
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    const QPointF a = hasPresentation() ? shown(kAnchorPoint, m_anchorPoint).toPointF() : m_anchorPoint;
    const QPointF p = hasPresentation() ? shown(kPosition, m_position).toPointF() : m_position;
    // The anchor is a fraction of the bounds. Bounds 0, 0, 100 x 50 with anchor 0.5, 0.5 put it at
    // 50, 25; at position 200, 100 the layer is then shifted by 150, 75.
    const QPointF anchor(b.x() + a.x() * b.width(), b.y() + a.y() * b.height());
    const LKTransform3D t = hasPresentation()
                                ? shown(kTransform, QVariant::fromValue(m_transform)).value<LKTransform3D>()
                                : m_transform;
    if (t.isIdentity())
        return QTransform::fromTranslate(p.x() - anchor.x(), p.y() - anchor.y());
    // The order matters: the anchor goes to the origin, the transform acts there, then the origin
    // goes to the position. Turns and scales therefore leave the anchor point where it is.
    return LKTransform3D::translation(-anchor.x(), -anchor.y())
        .concat(t)
        .concat(LKTransform3D::translation(p.x(), p.y()))
        .toQTransform();
}

void LKLayer::updateGeometry()
{
    prepareGeometryChange();
    // The base class setters are named outright, because the layer's own setters would count as
    // property changes and lead back here through didChange().
    QGraphicsItem::setTransform(itemTransform());
    QGraphicsItem::setZValue(hasPresentation() ? shown(kZPosition, m_zPosition).toDouble() : m_zPosition);
    QGraphicsItem::setOpacity(hasPresentation() ? shown(kOpacity, m_opacity).toDouble() : m_opacity);
    QGraphicsItem::setVisible(!m_hidden);
    update();
}

bool LKLayer::isCulled() const
{
    // Superlayers are tested too, so a layer goes with a superlayer that shows its back or is not
    // drawable, even if its own transform is fine.
    for (const LKLayer *layer = this; layer; layer = layer->m_superlayer) {
        const QRectF b =
            layer->hasPresentation() ? layer->shown(kBounds, layer->m_bounds).toRectF() : layer->m_bounds;
        if (culledBy(layer->sceneTransform(), b, layer->m_doubleSided))
            return true;
    }
    return false;
}

bool LKLayer::isDrawable() const
{
    return !isCulled();
}

LKLayer *LKLayer::hitTest(const QPointF &point)
{
    if (m_hidden || isCulled())
        return nullptr;
    bool invertible = false;
    // The point comes in the superlayer's coordinates and is taken back into this layer's: with a
    // plain shift of 150, 75, the point 160, 80 becomes 10, 5.
    const QTransform inverse = QGraphicsItem::transform().inverted(&invertible);
    if (!invertible)
        return nullptr;
    const QPointF local = inverse.map(point);
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    // The plain rectangle counts, so a point in the cut-off part of a rounded corner is still a
    // hit.
    const bool inside = b.contains(local);
    if (m_masksToBounds && !inside)
        return nullptr;
    // Walked from the top down, so the sublayer seen in front wins, even outside these bounds if
    // they do not mask. The cast relies on the child items being layers.
    const QList<QGraphicsItem *> children = childItems(); // in stacking order
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (LKLayer *hit = static_cast<LKLayer *>(*it)->hitTest(local))
            return hit;
    return inside ? this : nullptr;
}

// ---------------------------------------------------------- drawing

QRectF LKLayer::boundingRect() const
{
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    qreal margin = paintMargin();
    if (m_shadowOpacity > 0) {
        const QPointF o = m_shadowOffset;
        // Twice the radius leaves room for the blur, the larger offset is added on all sides, and
        // 1 covers rounding: radius 10 with offset 0, 3 gives a margin of 24.
        margin = std::max(margin, m_shadowRadius * 2 + std::max(std::abs(o.x()), std::abs(o.y())) + 1);
    }
    return margin > 0 ? b.adjusted(-margin, -margin, margin, margin) : b;
}

QPainterPath LKLayer::shape() const
{
    // This outline serves three uses: Qt clips masked sublayers to it, paintPicture() clips the
    // layer's own content, and renderShadow() fills it for a layer without contents.
    QPainterPath path;
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    const double r = hasPresentation() ? shown(kCornerRadius, m_cornerRadius).toDouble() : m_cornerRadius;
    if (r > 0)
        path.addRoundedRect(b, r, r);
    else
        path.addRect(b);
    return path;
}

QRectF LKLayer::contentsRect() const
{
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    const QSizeF pixels = m_contents.size();
    switch (m_gravity) {
    case LKContentsGravity::Resize:
        return b;
    case LKContentsGravity::ResizeAspect:
    case LKContentsGravity::ResizeAspectFill: {
        // A 200 x 100 picture in bounds of 100 x 100 becomes 100 x 50 when fitted and stays 200 x
        // 100 when filling. The part that hangs over is clipped by paintPicture().
        QSizeF s = pixels.scaled(b.size(), m_gravity == LKContentsGravity::ResizeAspect
                                               ? Qt::KeepAspectRatio
                                               : Qt::KeepAspectRatioByExpanding);
        return QRectF(b.center() - QPointF(s.width() / 2, s.height() / 2), s);
    }
    case LKContentsGravity::Center: {
        // Here the picture keeps its own size, with pixels turned into units by the scale: 200 x
        // 100 pixels at scale 2 take 100 x 50.
        const QSizeF s = pixels / m_contentsScale;
        return QRectF(b.center() - QPointF(s.width() / 2, s.height() / 2), s);
    }
    case LKContentsGravity::TopLeft:
        return QRectF(b.topLeft(), pixels / m_contentsScale);
    }
    return b;
}

void LKLayer::paintShadow(QPainter &painter)
{
    const QColor color =
        hasPresentation() ? shown(kShadowColor, m_shadowColor).value<QColor>() : m_shadowColor;
    const double opacity =
        hasPresentation() ? shown(kShadowOpacity, m_shadowOpacity).toDouble() : m_shadowOpacity;
    const double radius =
        hasPresentation() ? shown(kShadowRadius, m_shadowRadius).toDouble() : m_shadowRadius;
    const QPointF offset =
        hasPresentation() ? shown(kShadowOffset, m_shadowOffset).toPointF() : m_shadowOffset;
    const QRectF b = hasPresentation() ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    if (opacity <= 0 || color.alpha() == 0 || b.isEmpty())
        return;
    // A shadow needs something to cast it: a layer with neither contents nor a background colour
    // gets none.
    const bool hasContents = !m_contents.isNull() && !m_contents.size().isEmpty();
    if (!hasContents && !m_backgroundColor.isValid())
        return;
    updateShadowCache(b, radius, color, hasContents);
    const double previous = painter.opacity();
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The cached picture is rendered in the opaque colour, so the colour's alpha is applied here
    // together with both opacities: 1 x 0.5 x 0.8 draws at 0.4.
    painter.setOpacity(previous * opacity * color.alphaF());
    // The offset is not part of the cached picture, so moving the shadow while it animates needs
    // no new blur.
    painter.drawImage(m_shadowCacheRect.translated(offset), m_shadowCache);
    painter.setOpacity(previous);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void LKLayer::updateShadowCache(const QRectF &b, double radius, const QColor &color, bool hasContents)
{
    // Opaque contents cast the shadow of the rectangle they fill, whatever
    // they show: such shadows depend on geometry alone and are shared by
    // every layer of the same size (a stack of slides blurs one shadow, not
    // one per picture).
    const bool opaqueContents = hasContents && !m_contents.hasAlphaChannel();
    // Taken relative to the bounds' corner, so that layers with different bounds origins can share
    // one entry.
    const QRectF filled = opaqueContents ? contentsRect().translated(-b.topLeft()) : QRectF();
    const QString signature = opaqueContents ? QStringLiteral("opaque %1 %2 %3 %4 %5 %6 %7 %8")
                                                   .arg(b.width())
                                                   .arg(b.height())
                                                   .arg(radius)
                                                   .arg(filled.x())
                                                   .arg(filled.y())
                                                   .arg(filled.width())
                                                   .arg(filled.height())
                                                   .arg(color.rgba())
                                             : QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                   .arg(b.width())
                                                   .arg(b.height())
                                                   .arg(radius)
                                                   .arg(m_cornerRadius)
                                                   .arg(hasContents ? m_contents.cacheKey() : 0)
                                                   .arg(color.rgba());
    // The signature names the inputs that shape the blur; while it stays the same, repeated paints
    // reuse the picture. Contents with alpha enter by their cacheKey(), which avoids comparing
    // pixels.
    if (signature == m_shadowSignature)
        return;
    m_shadowSignature = signature;
    if (opaqueContents) {
        if (const std::optional<SharedShadow> known = sharedShadow(signature)) {
            m_shadowCache = known->image;
            // The shared rectangle is relative to the corner and is moved to this layer's own
            // bounds.
            m_shadowCacheRect = known->rect.translated(b.topLeft());
            return;
        }
    }
    renderShadow(b, radius, color,
                 opaqueContents ? std::optional(filled.translated(b.topLeft())) : std::nullopt, hasContents);
    if (opaqueContents)
        keepSharedShadow(signature, {m_shadowCache, m_shadowCacheRect.translated(-b.topLeft())});
}

void LKLayer::renderShadow(const QRectF &b, double radius, const QColor &color,
                           const std::optional<QRectF> &filled, bool hasContents)
{
    // A blur throws the fine detail away, so a wide shadow is kept at a
    // fraction of the layer's size and stretched when drawn: a slide's
    // 10-point shadow held at full size costs as much as the slide.
    const int scale = std::clamp(int(radius / 2.5), 1, 4);
    // The padding counts in reduced pixels and gives the blur room to fade out instead of being
    // cut at the edge. Radius 10 gives scale 4 and a padding of 6, so bounds of 200 x 100 need an
    // image of 62 x 37.
    const int pad = int(std::ceil((radius * 2 + 1) / scale));
    QImage alpha(
        QSize(int(std::ceil(b.width() / scale)) + 2 * pad, int(std::ceil(b.height() / scale)) + 2 * pad),
        QImage::Format_ARGB32_Premultiplied);
    alpha.fill(Qt::transparent);
    // The area the image covers in layer units, 248 x 148 in that example. It is computed from the
    // rounded image size, so stretching the image back over it keeps the shadow in place.
    const QRectF cacheRect(b.x() - pad * scale, b.y() - pad * scale, alpha.width() * scale,
                           alpha.height() * scale);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(1.0 / scale, 1.0 / scale);
        p.translate(-cacheRect.x(), -cacheRect.y());
        // Whatever is drawn here serves as a mask, and just its alpha survives the recolouring
        // below. Opaque contents need no more than their rectangle; others cast the outline of
        // their visible pixels.
        if (filled) {
            p.fillRect(*filled, Qt::black);
        } else if (hasContents) {
            p.drawImage(contentsRect(), m_contents);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPath(shape());
        }
        // SourceIn keeps the alpha that is already there and replaces the colour, which turns the
        // mask into a flat shape in the shadow's colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(cacheRect, QColor(color.rgb()));
    }
    // The radius shrinks with the image: 10 at scale 4 blurs by 2.5 reduced pixels, which covers
    // the same distance once stretched.
    m_shadowCache = blurredImage(alpha, radius / scale);
    m_shadowCacheRect = cacheRect;
}

void LKLayer::paintOwnContent(QPainter &) {}

void LKLayer::setCachesDrawing(bool caches)
{
    m_cachesDrawing = caches;
    forgetCachedDrawing();
}

void LKLayer::forgetPresented()
{
    // The cached drawing is dropped only if a presented value changed the picture itself. An
    // animation of position or transform keeps it and so stays cheap.
    for (auto it = m_presented.constBegin(); it != m_presented.constEnd(); ++it) {
        if (!placesOnly(it.key())) {
            forgetCachedDrawing();
            break;
        }
    }
    m_presented.clear();
}

void LKLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (isCulled())
        return;
    // paintCached() returns false where a cached picture would not do, and the layer is then
    // painted directly.
    if (m_cachesDrawing && paintCached(*painter))
        return;
    paintPicture(*painter);
}

bool LKLayer::paintCached(QPainter &painter)
{
    // Kept in the device's pixels: only a device that maps the world to its
    // pixels by its pixel ratio alone (no window mapping) and plain
    // blending keep the pixels the same.
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || !painter.device())
        return false;
    const double ratio = painter.device()->devicePixelRatio();
    const QTransform world = painter.worldTransform();
    const QTransform device = painter.deviceTransform();
    if (device != world * QTransform::fromScale(ratio, ratio))
        return false;
    const double opacity = painter.opacity();
    const QPainter::RenderHints hints = painter.renderHints();
    const QTransform &cached = m_deviceCacheTransform;
    // The shift is measured from the transform at which the picture was made, not from the last
    // paint, so small moves cannot add up unnoticed.
    const double dx = device.dx() - cached.dx();
    const double dy = device.dy() - cached.dy();
    // Exact comparison is meant here: any change of scale, turn, opacity or hints gives other
    // pixels. A shift from 100 to 103 can reuse the picture, one to 100.5 cannot.
    const bool sameLook =
        !m_deviceCache.isNull() && opacity == m_deviceCacheOpacity && hints == m_deviceCacheHints &&
        device.m11() == cached.m11() && device.m12() == cached.m12() && device.m13() == cached.m13() &&
        device.m21() == cached.m21() && device.m22() == cached.m22() && device.m23() == cached.m23() &&
        device.m33() == cached.m33() && dx == std::round(dx) && dy == std::round(dy);
    // A perspective moves with its projection: only a flat (affine) move
    // by whole pixels shows the same pixels elsewhere.
    const bool reusable = sameLook && ((dx == 0 && dy == 0) || (device.m13() == 0 && device.m23() == 0));
    if (!reusable) {
        const QRect area = device.mapRect(boundingRect()).toAlignedRect();
        // Nothing to keep, or more than a card's worth: drawn as it is.
        if (area.isEmpty() || qint64(area.width()) * area.height() > 2048 * 2048)
            return false;
        QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter into(&picture);
            into.setRenderHints(hints);
            into.setOpacity(opacity);
            // The usual device transform, followed by a shift that puts the corner of the covered
            // area at the image's origin.
            into.setTransform(device * QTransform::fromTranslate(-area.x(), -area.y()));
            paintPicture(into);
        }
        m_deviceCache = std::move(picture);
        m_deviceCacheOrigin = area.topLeft();
        m_deviceCacheTransform = device;
        m_deviceCacheOpacity = opacity;
        m_deviceCacheHints = hints;
    }
    // After a fresh rendering, dx and dy still refer to the previous picture and must not count;
    // the origin is then already right.
    const QPointF at = QPointF(m_deviceCacheOrigin) + QPointF(dx, dy) * (reusable ? 1 : 0);
    painter.save();
    // One unit, one pixel of the device.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    // The painter's opacity is already in the cached pixels and would otherwise be applied twice.
    painter.setOpacity(1);
    painter.drawImage(at, m_deviceCache);
    painter.restore();
    return true;
}

void LKLayer::paintPicture(QPainter &paintOn)
{
    QPainter *painter = &paintOn;
    const bool presented = hasPresentation();
    const QRectF b = presented ? shown(kBounds, m_bounds).toRectF() : m_bounds;
    const double radius = presented ? shown(kCornerRadius, m_cornerRadius).toDouble() : m_cornerRadius;
    // While something is animated, the shown shadow opacity may be above zero though the model's
    // is 0; paintShadow() checks the shown one itself. The shadow comes before the clip because it
    // lies mostly outside the bounds.
    if (m_shadowOpacity > 0 || presented)
        paintShadow(*painter);
    const bool clips = m_masksToBounds;
    if (clips) {
        painter->save();
        // Intersected with the clip already set, so masks of superlayers stay in force. The
        // painter is restored at the end of the method.
        painter->setClipPath(shape(), Qt::IntersectClip);
    }
    const QColor background =
        presented ? shown(kBackgroundColor, m_backgroundColor).value<QColor>() : m_backgroundColor;
    if (background.isValid() && background.alpha() > 0) {
        if (radius > 0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(background);
            painter->drawRoundedRect(b, radius, radius);
        } else {
            painter->fillRect(b, background);
        }
    }
    if (!m_contents.isNull() && !m_contents.size().isEmpty()) {
        // This is the gravity whose picture is meant to hang over the bounds, so it needs a clip
        // of its own unless the layer's mask already does the work.
        if (m_gravity == LKContentsGravity::ResizeAspectFill && !clips) {
            painter->save();
            painter->setClipRect(b, Qt::IntersectClip);
            painter->drawImage(contentsRect(), m_contents);
            painter->restore();
        } else {
            painter->drawImage(contentsRect(), m_contents);
        }
    }
    // The drawing is stretched to the shown bounds, so it follows an animated size without being
    // drawn again at each step.
    if (!m_drawn.isNull())
        painter->drawImage(b, m_drawn);
    paintOwnContent(*painter);
    const double border = presented ? shown(kBorderWidth, m_borderWidth).toDouble() : m_borderWidth;
    if (border > 0) {
        const QColor color = presented ? shown(kBorderColor, m_borderColor).value<QColor>() : m_borderColor;
        QPen pen(color, border);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the width to keep the border
        // inside. Width 4 on 100 x 50 draws along a 96 x 46 rectangle, and a corner radius of 10
        // becomes 8.
        const QRectF inset = b.adjusted(border / 2, border / 2, -border / 2, -border / 2);
        if (radius > 0)
            painter->drawRoundedRect(inset, std::max(0.0, radius - border / 2),
                                     std::max(0.0, radius - border / 2));
        else
            painter->drawRect(inset);
    }
    if (clips)
        painter->restore();
}

} // namespace lk
