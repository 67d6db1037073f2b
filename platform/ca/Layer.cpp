/*
 * Implements the layer: setters write the model values or the lazily made Settings and then report
 * through changed() (the one process-wide observer) or geometryChanged() (that observer, then the
 * delegate). Geometry setters first call geometryMoved(), so frame() and projectToSuperlayer()
 * rebuild their cached placement on next use. Adding an animation registers the layer with
 * AnimationTicker, whose ticks call removeFinishedAnimations(). Every path that drops animations
 * edits the list and calls changed() before any onStop runs, so a handler sees the layer already
 * without them. Local time is worked out by walking up superlayerPointer_, only while the weak
 * superlayer_ still lives.
 */
#include "platform/ca/Layer.h"

#include "platform/ca/AnimationTicker.h"
#include "platform/ca/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ca {
namespace {

// Every setter of every layer asks for it, so it is a plain pointer (no guard of a function's
// static to pass each time); the function it points to, once made, lives for ever. Main thread.
std::function<void()>* changeObserver = nullptr;

} // namespace

// The holder is made once and never freed; later calls replace the function inside it.
void Layer::setChangeObserver(std::function<void()> observer) {
    if (!changeObserver) changeObserver = new std::function<void()>;
    *changeObserver = std::move(observer);
}

void Layer::changed() {
    // Checks both the holder and the function, so nothing is called before the first
    // setChangeObserver or after it is given nullptr.
    if (changeObserver && *changeObserver) (*changeObserver)();
}

void Layer::geometryChanged() {
    changed();
    if (auto delegate = delegate_.lock()) delegate->layerGeometryDidChange(*this);
}

void Layer::setBounds(const gfx::Rect& r) {
    // Only a size change by a layer whose delegate is still alive asks for display; moving the
    // origin alone does not, and the || keeps a flag that is already set.
    if (r.size != model_.bounds.size) needsDisplay_ = needsDisplay_ || !delegate_.expired();
    model_.bounds = r;
    // geometryMoved() comes before any notification, so an observer or delegate that reads frame()
    // gets the new geometry.
    geometryMoved();
    geometryChanged();
}
void Layer::setPosition(gfx::Point p) { model_.position = p; geometryMoved(); geometryChanged(); }
void Layer::setAnchorPoint(gfx::Point p) { model_.anchorPoint = p; geometryMoved(); geometryChanged(); }
void Layer::setZPosition(double z) { model_.zPosition = z; geometryMoved(); geometryChanged(); }

// Computed lazily. When the model is a plain offset, projection is a translation: anchor in bounds
// (50,25) and position (100,100) give tx 50, ty 75, so (0,0) maps to (50,75).
const Layer::Placement& Layer::plainPlacement() const {
    Placement& p = placement_;
    if (!p.plainKnown) {
        p.plain = model_.isPlainOffset();
        if (p.plain) {
            // The terms of LayerProperties::projectToSuperlayer, in the same order.
            gfx::Point anchor = model_.anchorInBounds();
            p.tx = (0.0 - anchor.x) + model_.position.x;
            p.ty = (0.0 - anchor.y) + model_.position.y;
        }
        p.plainKnown = true;
    }
    return p;
}

gfx::Rect Layer::frame() const {
    if (!placement_.frameKnown) {
        placement_.frame = model_.frame();
        placement_.frameKnown = true;
    }
    return placement_.frame;
}

gfx::Point Layer::projectToSuperlayer(gfx::Point p) const {
    const Placement& placement = plainPlacement();
    // Infinite or NaN coordinates take the model's full projection, so the shortcut only handles
    // finite points.
    if (placement.plain && std::isfinite(p.x) && std::isfinite(p.y)) return {p.x + placement.tx, p.y + placement.ty};
    return model_.projectToSuperlayer(p);
}

void Layer::projectToSuperlayer(gfx::Point& a, gfx::Point& b) const {
    const Placement& placement = plainPlacement();
    if (!placement.plain) return model_.projectToSuperlayer(a, b);
    if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)) {
        a = {a.x + placement.tx, a.y + placement.ty};
        b = {b.x + placement.tx, b.y + placement.ty};
        return;
    }
    // Mixed case: only the non-finite point goes through the full transform; the finite one still
    // uses the cached offset.
    for (gfx::Point* p : {&a, &b})
        *p = std::isfinite(p->x) && std::isfinite(p->y) ? gfx::Point{p->x + placement.tx, p->y + placement.ty}
                                                         : model_.toSuperlayer().project(*p);
}

namespace {

// The bounds and position a frame gives a layer with the model `m`.
std::pair<gfx::Rect, gfx::Point> geometryForFrame(const LayerProperties& m, const gfx::Rect& frame) {
    // standardized() turns negative sizes positive. Frame (10,20,100,50) with anchor (0.5,0.5)
    // gives bounds size 100×50 at the old origin and position (60,45).
    gfx::Rect r = frame.standardized();
    return {{m.bounds.origin, r.size}, {r.x() + m.anchorPoint.x * r.width(), r.y() + m.anchorPoint.y * r.height()}};
}

} // namespace

bool Layer::hasFrame(const gfx::Rect& frame) const {
    auto [bounds, position] = geometryForFrame(model_, frame);
    // Byte comparison, unlike ==, tells 0.0 from -0.0 and counts the same NaN bits as equal.
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return same(bounds, model_.bounds) && same(position, model_.position);
}

void Layer::setFrame(const gfx::Rect& frame) {
    // The same geometry, to the bit (a page set back where it is): nothing moves, nobody is told.
    if (hasFrame(frame)) return;
    auto [bounds, position] = geometryForFrame(model_, frame);
    // Bounds first, then position; each setter notifies the observer and delegate, so a real
    // change reports twice.
    setBounds(bounds);
    setPosition(position);
}

void Layer::setTransform(const gfx::Transform3D& t) { model_.transform = t; geometryMoved(); geometryChanged(); }
void Layer::setSublayerTransform(const gfx::Transform3D& t) { model_.sublayerTransform = t; changed(); }
void Layer::setOpacity(double o) { model_.opacity = o; geometryChanged(); }
void Layer::setHidden(bool h) { model_.hidden = h; geometryChanged(); }
void Layer::setBackgroundColor(std::optional<gfx::Color> c) { model_.backgroundColor = c; changed(); }
void Layer::setBackdropBlurRadius(double r) {
    Settings& own = ownSettings();
    // Negative radii clamp to 0, and at 0 the renderer's kept backdrop picture is released.
    own.backdropBlurRadius = std::max(0.0, r);
    if (own.backdropBlurRadius == 0) own.backdropCache.reset();
    changed();
}
void Layer::setCornerRadius(double r) { model_.cornerRadius = r; changed(); }
void Layer::setBorderWidth(double w) { model_.borderWidth = w; changed(); }
void Layer::setBorderColor(const gfx::Color& c) { model_.borderColor = c; changed(); }
void Layer::setMasksToBounds(bool m) { masksToBounds_ = m; changed(); }
namespace {
// The first contents get 1, so a serial of 0 means contents were never set.
std::uint64_t nextContentsSerial() {
    static std::uint64_t serial = 0;  // main thread only, like the layers
    return ++serial;
}
} // namespace

// Contents the delegate draws when asked to display are painted right after, in the picture
// being drawn (the renderer displays a layer before it paints it), so they ask for no other
// picture: the change that made the layer need display already asked for this one.
void Layer::setContents(gfx::ImagePtr image) {
    contents_ = std::move(image);
    contentsSerial_ = nextContentsSerial();
    // Marked as drawn only when set from inside displayIfNeeded().
    contentsDrawn_ = displaying_;
    if (!displaying_) changed();
}
void Layer::setContentsGravity(ContentsGravity g) { gravity_ = g; changed(); }
void Layer::setContentsFrame(std::optional<gfx::Rect> frame) {
    ownSettings().contentsFrame = frame;
    if (!displaying_) changed();
}
void Layer::setShadowColor(const gfx::Color& c) { ownSettings().shadowColor = c; changed(); }
void Layer::setShadowOpacity(double o) { ownSettings().shadowOpacity = std::clamp(o, 0.0, 1.0); changed(); }
void Layer::setShadowOffset(gfx::Size offset) { ownSettings().shadowOffset = offset; changed(); }
void Layer::setShadowRadius(double r) { ownSettings().shadowRadius = std::max(0.0, r); changed(); }
void Layer::setAlignsToPixels(bool aligns) {
    // Compares with the effective value, so setting the default on a plain layer makes no
    // Settings.
    if (alignsToPixels() == aligns) return;
    ownSettings().alignsToPixels = aligns;
    changed();
}

const Layer::Settings& Layer::settings() const {
    static const Settings defaults;
    return settings_ ? *settings_ : defaults;
}

// Allocates even from const callers; backdropCache() goes through here, so merely reading it
// creates Settings.
Layer::Settings& Layer::ownSettings() const {
    if (!settings_) settings_ = std::make_unique<Settings>();
    return *settings_;
}
void Layer::setSpeed(double s) { speed_ = s; changed(); }
void Layer::setTimeOffset(double t) { timeOffset_ = t; changed(); }
void Layer::setBeginTime(double t) { beginTime_ = t; changed(); }

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    // A null layer or the layer itself is ignored.
    if (!layer || layer.get() == this) return;
    // Needs this layer to be held by a shared_ptr, so the child's weak superlayer_ can point back.
    auto self = std::static_pointer_cast<Layer>(shared_from_this());
    // With [A,B,C], moving A to index 2 first gives [B,C], then [B,C,A].
    if (!layer->superlayer_.expired() && layer->superlayerPointer_ == this) {
        // Moving within the same superlayer: the index counts without the moved layer.
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        sublayers_.erase(it);
    } else {
        // From another superlayer, detaching there notifies that old superlayer.
        layer->removeFromSuperlayer();
    }
    // An index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = self;
    layer->superlayerPointer_ = this;
    changed();
}

void Layer::setSublayers(const std::vector<std::shared_ptr<Layer>>& layers) {
    // Iterates a copy, since removeFromSuperlayer() erases from sublayers_; a layer in both lists
    // is removed, then added back in its new order.
    auto old = sublayers_;
    for (auto& l : old) l->removeFromSuperlayer();
    for (auto& l : layers) addSublayer(l);
    changed();
}

void Layer::removeFromSuperlayer() {
    // The raw pointer is trusted only while the weak reference is unexpired; otherwise the links
    // are just cleared.
    Layer* parent = superlayer_.expired() ? nullptr : superlayerPointer_;
    superlayer_.reset();
    superlayerPointer_ = nullptr;
    if (!parent) return;
    auto& list = parent->sublayers_;
    // Matches by address, so every entry for this layer goes.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
    parent->changed();
}

void Layer::addAnimation(const std::shared_ptr<const Animation>& animation, const std::string& key) {
    // The caller's animation is never changed; the layer works on its copy.
    if (animation) adoptAnimation(animation->copy(), key);
}

void Layer::adoptAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    if (!animation) return;
    // A beginTime of 0 means now in local time; any other value is kept, even one in the past.
    if (animation->beginTime == 0) animation->beginTime = localTime();
    // The animation under the same key is stopped with onStop(false) before the new one is in the
    // list, so that handler finds no animation under the key.
    removeAnimation(key);
    animations_.emplace_back(key, std::move(animation));
    // Called on every add; the ticker ignores a layer it already watches.
    AnimationTicker::shared().watch(std::static_pointer_cast<Layer>(shared_from_this()));
    changed();
}

void Layer::removeAnimation(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& a) { return a.first == key; });
    if (it == animations_.end()) return;
    // Held until after the erase and notification, so onStop runs on a live animation with the
    // list already consistent.
    auto removed = std::move(it->second);
    animations_.erase(it);
    changed();
    if (removed->onStop) removed->onStop(false);
}

void Layer::removeAllAnimations() {
    // The moved-from vector is cleared to make it surely empty; animations a handler adds go to
    // the new list and are not stopped here.
    auto removed = std::move(animations_);
    animations_.clear();
    if (!removed.empty()) changed();
    for (auto& [key, a] : removed)
        if (a->onStop) a->onStop(false);
}

std::shared_ptr<const Animation> Layer::animation(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

bool Layer::hasAnimation(const std::string& key) const {
    return std::any_of(animations_.begin(), animations_.end(), [&](const auto& a) { return a.first == key; });
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

double Layer::convertMediaTime(double mediaTime) const {
    // Recurses to the root, which takes the media time itself. A parent with speed 2 turns media
    // time 10 into 20; a child with speed 0.5 and offset 1 then gives (20−0)·0.5+1 = 11.
    const Layer* parent = superlayer_.expired() ? nullptr : superlayerPointer_;
    double parentTime = parent ? parent->convertMediaTime(mediaTime) : mediaTime;
    return localTimeFromParent(parentTime);
}

double Layer::localTime() const { return convertMediaTime(currentMediaTime()); }

LayerProperties Layer::presentationAt(double time) const {
    LayerProperties p = model_;
    // Applied in list order, each reading the model and writing p, so a later animation overrides
    // an earlier one on the same value; a re-added key moves to the end.
    for (const auto& [key, a] : animations_) a->apply(time, 0, model_, p);
    return p;
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
    // The copy has no superlayer, sublayers, animations, delegate or own timing; of the Settings
    // only contentsFrame and name are copied, so shadow and backdrop read as defaults.
    auto copy = core::make<Layer>();
    copy->model_ = presentationAt(localTime());
    copy->geometryMoved();
    copy->contents_ = contents_;
    copy->contentsSerial_ = contentsSerial_;
    copy->gravity_ = gravity_;
    if (settings_) {
        copy->ownSettings().contentsFrame = settings_->contentsFrame;
        copy->ownSettings().name = settings_->name;
    }
    copy->masksToBounds_ = masksToBounds_;
    return copy;
}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    changed();
}

void Layer::displayIfNeeded() {
    // The flag is cleared before the delegate runs, so a setNeedsDisplay() from inside
    // displayLayer stays set for the next pass; without a delegate it is cleared anyway.
    if (!needsDisplay_) return;
    needsDisplay_ = false;
    auto d = delegate_.lock();
    if (!d) return;
    // While set, setContents and setContentsFrame skip changed() and mark the contents as drawn.
    displaying_ = true;
    d->displayLayer(*this);
    displaying_ = false;
}

void Layer::releaseDrawnContents() {
    // Contents set from outside are kept. The new serial tells the renderer the old picture is
    // gone.
    if (!hasDrawnContents()) return;
    contents_.reset();
    contentsSerial_ = nextContentsSerial();
    contentsDrawn_ = false;
    needsDisplay_ = true;
}

bool Layer::removeFinishedAnimations() {
    if (animations_.empty()) return false;
    double now = localTime();
    std::vector<std::shared_ptr<Animation>> finished;
    std::erase_if(animations_, [&](const auto& entry) {
        const auto& a = entry.second;
        // Animations not removed on completion stay and keep applying past their end.
        if (!a->removedOnCompletion || !a->isFinished(now)) return false;
        finished.push_back(a);
        return true;
    });
    // One notification for the whole batch, before any onStop(true).
    if (!finished.empty()) changed();
    for (auto& a : finished)
        if (a->onStop) a->onStop(true);
    // Read after the handlers, so animations they added count as remaining.
    return !animations_.empty();
}

} // namespace ca
