/*
 * Keeps per-view loading state and drives a remote-image load for any view. Each view gets one
 * state object, created on demand and hung on it as an associated object. That state holds the
 * last URL, the transition, the progress, the activity-indicator settings and a table of weak load
 * operations keyed by slot name. ri_internalSetImageWithURL runs every load. It cancels the slot's
 * previous load, shows the placeholder and starts the manager's load. On each answer it sets the
 * image, through a transition when one applies, and calls the caller's completion on the main
 * thread.
 */
#include "image_cache/RIViewWebCache.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace image_cache {

namespace {

// Only this constant's address is used, as the key of the view's associated state.
const char kStateKey = 0;

// The view must already be owned by a shared pointer for shared_from_this to succeed.
std::weak_ptr<ui::View> weakOf(ui::View& view) { return std::static_pointer_cast<ui::View>(view.shared_from_this()); }

core::Error nilURLError() {
    return core::Error{kRIImageErrorDomain, -1, "Trying to load a nil url", {}};
}

} // namespace

// The state is created on the first call for a view and reused afterwards. The lookup and creation
// take no lock.
RIWebCacheViewState& ri_webCacheState(ui::View& view) {
    auto state = std::static_pointer_cast<RIWebCacheViewState>(view.associatedObject(&kStateKey));
    if (!state) {
        state = std::make_shared<RIWebCacheViewState>();
        view.setAssociatedObject(&kStateKey, state);
    }
    return *state;
}

std::optional<net::URL> ri_imageURL(ui::View& view) { return ri_webCacheState(view).imageURL; }

std::shared_ptr<RIImageTransition> ri_imageTransition(ui::View& view) { return ri_webCacheState(view).imageTransition; }
void setRi_imageTransition(ui::View& view, std::shared_ptr<RIImageTransition> transition) {
    ri_webCacheState(view).imageTransition = std::move(transition);
}

std::shared_ptr<core::Progress> ri_imageProgress(ui::View& view) {
    auto& state = ri_webCacheState(view);
    // The progress is created on first read, so callers always get a progress object.
    if (!state.imageProgress) state.imageProgress = std::make_shared<core::Progress>();
    return state.imageProgress;
}
void setRi_imageProgress(ui::View& view, std::shared_ptr<core::Progress> progress) {
    ri_webCacheState(view).imageProgress = std::move(progress);
}

void ri_setNeedsLayout(ui::View& view) { view.setNeedsLayout(); }

void ri_setShowActivityIndicatorView(ui::View& view, bool show) { ri_webCacheState(view).showActivityIndicatorView = show; }
bool ri_showActivityIndicatorView(ui::View& view) { return ri_webCacheState(view).showActivityIndicatorView; }
void ri_setIndicatorStyle(ui::View& view, int style) { ri_webCacheState(view).indicatorStyle = style; }
int ri_getIndicatorStyle(ui::View& view) { return ri_webCacheState(view).indicatorStyle; }

void ri_addActivityIndicator(ui::View& view) {
    auto weakView = weakOf(view);
    ri_dispatch_main_async_safe([weakView] {
        auto self = weakView.lock();
        if (!self) return;
        auto& state = ri_webCacheState(*self);
        // The spinner is built once per view, and later calls only restart the same spinner.
        if (!state.activityIndicator) {
            auto indicator = core::make<ui::ActivityIndicatorView>(static_cast<ui::ActivityIndicatorViewStyle>(state.indicatorStyle));
            // There are no layout constraints: the spinner is put in the middle and its margins
            // stretch, so it stays centred as the view changes size.
            const gfx::Rect bounds = self->bounds();
            indicator->setCenter({bounds.x() + bounds.width() / 2, bounds.y() + bounds.height() / 2});
            indicator->setAutoresizingMask(ui::autoresizingFlexibleLeftMargin | ui::autoresizingFlexibleRightMargin |
                                           ui::autoresizingFlexibleTopMargin | ui::autoresizingFlexibleBottomMargin);
            self->addSubview(indicator);
            state.activityIndicator = indicator;
        }
        state.activityIndicator->startAnimating();
    });
}

void ri_removeActivityIndicator(ui::View& view) {
    auto weakView = weakOf(view);
    ri_dispatch_main_async_safe([weakView] {
        auto self = weakView.lock();
        if (!self) return;
        auto& state = ri_webCacheState(*self);
        // Nothing is done when no spinner was added.
        if (!state.activityIndicator) return;
        state.activityIndicator->removeFromSuperview();
        state.activityIndicator.reset();
    });
}

void ri_setImageLoadOperation(ui::View& view, const std::shared_ptr<RIImageOperation>& operation, const std::optional<std::string>& key) {
    // A missing key stores nothing and cancels nothing. A null operation still cancels whatever
    // held the slot and leaves it empty.
    if (!key) return;
    ri_cancelImageLoadOperationWithKey(view, key);
    if (!operation) return;
    auto& state = ri_webCacheState(view);
    core::MutexLock lock(state.lock);
    // Stored weakly: the table does not keep the operation alive, and an entry can outlive it.
    state.operations[*key] = operation;
}

void ri_cancelImageLoadOperationWithKey(ui::View& view, const std::optional<std::string>& key) {
    if (!key) return;
    auto& state = ri_webCacheState(view);
    std::shared_ptr<RIImageOperation> operation;
    {
        core::MutexLock lock(state.lock);
        if (auto it = state.operations.find(*key); it != state.operations.end()) operation = it->second.lock();
    }
    // The operation is cancelled outside the lock, then the slot is erased under a fresh lock.
    if (operation) operation->cancel();
    core::MutexLock lock(state.lock);
    state.operations.erase(*key);
}

void ri_removeImageLoadOperationWithKey(ui::View& view, const std::optional<std::string>& key) {
    if (!key) return;
    auto& state = ri_webCacheState(view);
    core::MutexLock lock(state.lock);
    state.operations.erase(*key);
}

std::shared_ptr<RIImageOperation> ri_imageLoadOperation(ui::View& view, const std::string& key) {
    auto& state = ri_webCacheState(view);
    core::MutexLock lock(state.lock);
    auto it = state.operations.find(key);
    if (it == state.operations.end()) return nullptr;
    auto operation = it->second.lock();
    // An expired entry is removed when found, so reads prune the table.
    if (!operation) state.operations.erase(it);
    return operation;
}

// The default slot is the view's class name, the same key ri_internalSetImageWithURL uses when
// given none.
void ri_cancelCurrentImageLoad(ui::View& view) { ri_cancelImageLoadOperationWithKey(view, std::string(view.className())); }

void ri_setImage(ui::View& view, ImagePtr image, Data data, const RISetImageBlock& setImageBlock) {
    ri_setImage(view, std::move(image), std::move(data), setImageBlock, nullptr, RIImageCacheKind::none, std::nullopt);
}

void ri_setImage(ui::View& view, ImagePtr image, Data data, const RISetImageBlock& setImageBlock,
                 std::shared_ptr<RIImageTransition> transition, RIImageCacheKind kind, std::optional<net::URL> imageURL) {
    // Picks the setter: the caller's block if given, else an image view's image, else a button's
    // normal-state image. For any other view without a block, the image is dropped.
    RISetImageBlock applier = setImageBlock;
    if (!applier) {
        auto weakView = weakOf(view);
        if (dynamic_cast<ui::ImageView*>(&view)) {
            applier = [weakView](ImagePtr i, Data) {
                if (auto v = std::static_pointer_cast<ui::ImageView>(weakView.lock())) v->setImage(std::move(i));
            };
        } else if (dynamic_cast<ui::Button*>(&view)) {
            applier = [weakView](ImagePtr i, Data) {
                if (auto v = std::static_pointer_cast<ui::Button>(weakView.lock())) v->setImage(std::move(i), ui::stateNormal);
            };
        }
    }
    // With no transition, the image is set at once on the calling thread.
    if (!transition) {
        if (applier) applier(std::move(image), std::move(data));
        return;
    }
    auto self = std::static_pointer_cast<ui::View>(view.shared_from_this());
    std::weak_ptr<ui::View> weakView = self;
    // Runs in two steps. A zero-length transition runs prepares. Its completion then starts the
    // real transition, with the given duration and options, which sets the image unless
    // avoidAutoSetImage is on, runs animations, and finally calls the transition's completion.
    ui::View::transition(
        self, 0, 0,
        [self, transition, image, data, kind, imageURL] {
            if (transition->prepares) transition->prepares(*self, image, data, kind, imageURL);
        },
        [weakView, transition, applier, image, data](bool) {
            auto target = weakView.lock();
            if (!target) return;
            ui::View::transition(
                target, transition->duration, static_cast<unsigned>(transition->animationOptions),
                [target, transition, applier, image, data] {
                    if (applier && !transition->avoidAutoSetImage) applier(image, data);
                    if (transition->animations) transition->animations(*target, image);
                },
                transition->completion);
        });
}

void ri_internalSetImageWithURL(ui::View& view, const std::optional<net::URL>& url, ImagePtr placeholder, std::uint64_t options,
                                std::optional<std::string> operationKey, RISetImageBlock setImageBlock,
                                RIImageDownloaderProgressBlock progress, RIExternalCompletionBlock completed,
                                const RIWebCacheContext* context) {
    // A missing key means the class-name slot, the one ri_cancelCurrentImageLoad cancels.
    const std::string key = operationKey ? *operationKey : std::string(view.className());
    ri_cancelImageLoadOperationWithKey(view, key);
    // The URL is recorded before the load starts, so ri_imageURL reports the latest request even
    // while it runs.
    ri_webCacheState(view).imageURL = url;
    auto weakView = weakOf(view);
    std::shared_ptr<dispatch::Group> group = context ? context->internalSetImageGroup : nullptr;

    // Unless the placeholder is delayed, it is posted to the main thread now. With a group, this
    // step enters the group.
    if (!(options & RIImageDelayPlaceholder)) {
        if (group) group->enter();
        ri_dispatch_main_async_safe([weakView, placeholder, setImageBlock] {
            if (auto v = weakView.lock()) ri_setImage(*v, placeholder, std::nullopt, setImageBlock);
        });
    }

    // A missing URL ends here. The spinner is removed, the completion gets no image and an error
    // with code -1, and no operation is stored.
    if (!url) {
        ri_dispatch_main_async_safe([weakView, completed] {
            auto v = weakView.lock();
            if (!v) return;
            ri_removeActivityIndicator(*v);
            if (completed) completed(nullptr, nilURLError(), RIImageCacheKind::none, std::nullopt);
        });
        return;
    }

    if (ri_showActivityIndicatorView(view)) ri_addActivityIndicator(view);
    auto imageProgress = ri_imageProgress(view);
    // Progress is reset to 0 of 0 for the new load.
    imageProgress->setTotalUnitCount(0);
    imageProgress->setCompletedUnitCount(0);
    std::shared_ptr<RIImageManager> manager =
        context && context->externalCustomManager ? context->externalCustomManager : RIImageManager::sharedManager();

    // Mirrors download progress into the view's progress object, then forwards it to the caller's
    // block.
    RIImageDownloaderProgressBlock combinedProgress = [imageProgress, progress](std::int64_t received, std::int64_t expected,
                                                                                 std::optional<net::URL> target) {
        imageProgress->setTotalUnitCount(expected);
        imageProgress->setCompletedUnitCount(received);
        if (progress) progress(received, expected, target);
    };
    auto operation = manager->loadImageWithURL(
        url, options, combinedProgress,
        [weakView, options, placeholder, setImageBlock, completed, group](ImagePtr image, Data data, std::optional<core::Error> error,
                                                                          RIImageCacheKind kind, bool finished, std::optional<net::URL> imageURL) {
            auto target = weakView.lock();
            if (!target) return;
            ri_removeActivityIndicator(*target);
            auto progressNow = ri_imageProgress(*target);
            // A final answer with no progress reported (0 of 0) is marked 1 of 1, so the progress
            // reads as complete.
            if (!error && finished && progressNow->totalUnitCount() == 0 && progressNow->completedUnitCount() == 0) {
                progressNow->setTotalUnitCount(1);
                progressNow->setCompletedUnitCount(1);
            }
            // The completion is called for the final answer. With AvoidAutoSetImage it is also
            // called for every intermediate answer.
            const bool callCompletion = finished || (options & RIImageAvoidAutoSetImage);
            // Nothing is set when the caller takes the image itself (an image plus
            // AvoidAutoSetImage) or when there is no image and the placeholder was already shown.
            // With a delayed placeholder and no image, the placeholder is set now.
            const bool doNotSet = (image && (options & RIImageAvoidAutoSetImage)) || (!image && !(options & RIImageDelayPlaceholder));
            auto finalStep = [weakView, doNotSet, completed, callCompletion, image, error, kind, imageURL] {
                auto v = weakView.lock();
                if (!v) return;
                // Layout is requested only when something was set.
                if (!doNotSet) ri_setNeedsLayout(*v);
                if (completed && callCompletion) completed(image, error, kind, imageURL);
            };
            if (doNotSet) {
                ri_dispatch_main_async_safe(finalStep);
                return;
            }
            ImagePtr shown = image;
            Data shownData = data;
            if (!image && (options & RIImageDelayPlaceholder)) {
                shown = placeholder;
                shownData = std::nullopt;
            }
            std::shared_ptr<RIImageTransition> transition;
            // A transition applies only to a final answer whose cache kind is none, or to any
            // final answer when ForceTransition is set.
            if (finished && (kind == RIImageCacheKind::none || (options & RIImageForceTransition))) transition = ri_imageTransition(*target);
            auto setIt = [weakView, shown, shownData, setImageBlock, transition, kind, imageURL] {
                if (auto v = weakView.lock()) ri_setImage(*v, shown, shownData, setImageBlock, transition, kind, imageURL);
            };
            // With a group, the set enters the group and the final step waits on the main queue
            // until the group empties. Without one, the set and the final step run back to back in
            // one main-thread block.
            if (group) {
                group->enter();
                ri_dispatch_main_async_safe(setIt);
                group->notify(dispatch::Queue::main(), finalStep);
            } else {
                ri_dispatch_main_async_safe([setIt, finalStep] {
                    setIt();
                    finalStep();
                });
            }
        });
    // The operation is stored under the slot key, so the next load or cancel for this slot stops
    // it. A null operation leaves the slot empty.
    ri_setImageLoadOperation(view, operation, key);
}

} // namespace image_cache
