/*
 * Declares per-state image and background-image loaders for a ui::Button as free functions, each
 * pair with getters for the remembered URL and a cancel call. Every inline overload fills in what
 * its caller leaves out (placeholder nullptr, options 0, completion nullptr) and forwards to the
 * six-argument setter of the same kind, so all loading behaviour comes from those two setters. The
 * image and background functions mirror each other and differ only in their slot.
 */
#pragma once
// Remote pictures for buttons, per control state: the image (slot "UIButtonImageOperation<state>")
// and the background image (slot "UIButtonBackgroundImageOperation<state>"). The URL of each is
// remembered per state. Called on the main thread, as every view call is (see RIViewWebCache.h).

#include "image_cache/RIViewWebCache.h"

#include "platform/ui/Button.h"

namespace image_cache {

std::optional<net::URL> ri_currentImageURL(ui::Button& button);
std::optional<net::URL> ri_imageURLForState(ui::Button& button, unsigned state);
void ri_setImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, ImagePtr placeholder,
                        std::uint64_t options, RIExternalCompletionBlock completed);
// With only button, URL and state given, the load runs with no placeholder, options 0 and no
// completion; a placeholder or options given here are passed through unchanged.
inline void ri_setImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, ImagePtr placeholder = nullptr,
                               std::uint64_t options = 0) {
    ri_setImageWithURL(button, url, state, std::move(placeholder), options, nullptr);
}
// For a caller that only wants to know when the load ends: the placeholder becomes nullptr and the
// options 0.
inline void ri_setImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, RIExternalCompletionBlock completed) {
    ri_setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
// Keeps the given placeholder and completion, with options 0.
inline void ri_setImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, ImagePtr placeholder,
                               RIExternalCompletionBlock completed) {
    ri_setImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

std::optional<net::URL> ri_currentBackgroundImageURL(ui::Button& button);
std::optional<net::URL> ri_backgroundImageURLForState(ui::Button& button, unsigned state);
void ri_setBackgroundImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, ImagePtr placeholder,
                                  std::uint64_t options, RIExternalCompletionBlock completed);
// Same defaults as the image setter: no placeholder, options 0 and no completion unless given.
inline void ri_setBackgroundImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state,
                                         ImagePtr placeholder = nullptr, std::uint64_t options = 0) {
    ri_setBackgroundImageWithURL(button, url, state, std::move(placeholder), options, nullptr);
}
// Completion only: placeholder nullptr, options 0.
inline void ri_setBackgroundImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state,
                                         RIExternalCompletionBlock completed) {
    ri_setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}
inline void ri_setBackgroundImageWithURL(ui::Button& button, const std::optional<net::URL>& url, unsigned state, ImagePtr placeholder,
                                         RIExternalCompletionBlock completed) {
    ri_setBackgroundImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

void ri_cancelImageLoadForState(ui::Button& button, unsigned state);
void ri_cancelBackgroundImageLoadForState(ui::Button& button, unsigned state);

} // namespace image_cache
