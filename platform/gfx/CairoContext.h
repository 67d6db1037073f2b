#pragma once
// The seam between gfx and Cairo, for the few files that sit on Cairo themselves (the context,
// text layout, the window host). Nothing else includes this header.

#include "platform/gfx/Context.h"

#include <cairo.h>

#include <optional>
#include <vector>

namespace gfx {

struct Context::Impl {
    cairo_t* cr = nullptr;
    cairo_matrix_t base{};  // points to device pixels
    Color fill = Color::black();
    Color stroke = Color::black();
    double alpha = 1;
    std::vector<double> alphaStack;  // saved alphas, mirrored with cairo_save/restore
    struct Shadow {
        Size offset;
        double blur = 0;
        Color color;
    };
    std::optional<Shadow> shadow;
    std::vector<std::optional<Shadow>> shadowStack;  // mirrored with save/restore
    std::vector<std::optional<Shadow>> layerShadows;  // the shadow of each open transparency layer

    // What the context knows of its target's pixels, so that a fill that would change none of
    // them is left out (a white view on a white window): the device pixels known to hold one
    // opaque colour, by colour. Kept only on 32-bit image targets, whose pixel arithmetic is
    // known; forgotten when someone draws on the Cairo context itself (nativeCairo).
    class SolidAreas {
    public:
        SolidAreas() = default;
        ~SolidAreas();
        SolidAreas(SolidAreas&& other) noexcept;
        SolidAreas& operator=(SolidAreas&& other) noexcept;
        void clear();
        // Something was drawn over `box`: its pixels no longer count as known.
        void paintedOver(const cairo_rectangle_int_t& box);
        // Every pixel of `box` now holds `color` (opaque).
        void filled(const Color& color, const cairo_rectangle_int_t& box);
        // Whether every pixel of `box` holds `color`.
        bool hold(const Color& color, const cairo_rectangle_int_t& box) const;

    private:
        struct Area {
            Color color;
            cairo_region_t* region;
        };
        std::vector<Area> areas_;
    };
    bool tracksSolids = false;
    SolidAreas solids;
    std::vector<SolidAreas> layerSolids;  // the target's, under each open transparency layer
    // The clip in device space: a box around all it lets through, and whether it is exactly that
    // box (else what it lets through wholly is unknown). Mirrored with save/restore.
    struct DeviceClip {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool exact = false;
    };
    DeviceClip clip;
    std::vector<DeviceClip> clipStack;
};

// Paints the shadow that `group` (a pattern from cairo_pop_group on d.cr) casts, at `alpha`.
void paintShadow(Context::Impl& d, cairo_pattern_t* group, const Context::Impl::Shadow& shadow, double alpha);

// A context over a Cairo context that someone else owns (a GTK drawing surface); its current
// matrix becomes the base transform.
class CairoContext final : public Context {
public:
    explicit CairoContext(cairo_t* cr);
    ~CairoContext() override;
};

cairo_t* nativeCairo(Context& context);

} // namespace gfx
