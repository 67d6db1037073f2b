#include "platform/ca/Renderer.h"

#include "platform/ca/Layer.h"
#include "platform/ca/ShapeLayer.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/testing/GoldenImage.h"
#include "CaTest.h"

#include <numbers>
#include <optional>
#include <vector>

namespace ca {
namespace {

using ca_Render = CaTest;
using std::numbers::pi;

std::shared_ptr<const gfx::Image> render(Layer& root, gfx::Size size, double scale, double mediaTime) {
    gfx::BitmapContext ctx(size, scale);
    Renderer::render(root, ctx, mediaTime);
    return ctx.makeImage();
}

uint32_t alphaAt(const gfx::Image& image, int x, int y) { return image.pixel(x, y) >> 24; }

TEST_F(ca_Render, BackgroundsBordersCornersAndMasks) {
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    root->setBackgroundColor(gfx::Color::white(1));
    auto card = Layer::make();
    card->setFrame({10, 10, 80, 60});
    card->setBackgroundColor(gfx::Color::rgb(19, 181, 177));
    card->setCornerRadius(16);
    card->setBorderWidth(4);
    card->setBorderColor(gfx::Color::rgb(255, 91, 120));
    card->setMasksToBounds(true);
    auto spill = Layer::make();  // reaches past the card's corner and is clipped there
    spill->setFrame({40, 30, 80, 80});
    spill->setBackgroundColor(gfx::Color::rgb(250, 213, 77));
    card->addSublayer(spill);
    auto faded = Layer::make();
    faded->setFrame({10, 75, 80, 20});
    faded->setBackgroundColor(gfx::Color::black());
    faded->setOpacity(0.5);
    root->addSublayer(card);
    root->addSublayer(faded);
    auto image = render(*root, {100, 100}, 2, now());
    EXPECT_TRUE(gfx::testing::matchesGolden(*image, std::string(QUILLORA_GOLDEN_DIR) + "/rounded-bordered.png"));
    // Geometry where the pixels are unambiguous: the clipped corner shows the root's white.
    EXPECT_EQ(image->pixel(2 * 89, 2 * 69), 0xffffffffu);
    uint32_t grey = image->pixel(2 * 50, 2 * 85) & 0xff;
    EXPECT_NEAR(grey, 128, 2);
}

TEST_F(ca_Render, HiddenAndTransparentLayersAreSkipped) {
    auto root = Layer::make();
    root->setFrame({0, 0, 10, 10});
    auto hidden = Layer::make(), clear = Layer::make();
    for (auto& l : {hidden, clear}) {
        l->setFrame({0, 0, 10, 10});
        l->setBackgroundColor(gfx::Color::black());
        root->addSublayer(l);
    }
    hidden->setHidden(true);
    clear->setOpacity(0);
    auto image = render(*root, {10, 10}, 1, now());
    EXPECT_EQ(alphaAt(*image, 5, 5), 0u);
}

// A frame leaves out a background that a sublayer hides, and only then: every case gives the
// pixels of the same fills drawn one after another, whether the sublayer covers the background's
// pixels wholly or leaves some of them showing (at an edge between pixels, round corners, in part
// transparent, moved, turned).
TEST_F(ca_Render, BackgroundsUnderASublayerGiveThePixelsOfDrawingBoth) {
    struct Case {
        const char* name;
        gfx::Rect parent, child;
        double opacity = 1, radius = 0, turn = 0, alpha = 1;
        bool masks = false; // the parent masks to its bounds
    };
    const Case cases[] = {
        {"covered to the pixel", {0, 0, 40, 30}, {0, 0, 40, 30}},
        {"covered and beyond", {2.25, 1.5, 30, 20}, {-5, -5, 40, 30}},
        {"edges between pixels, same edges", {2.25, 1.5, 30, 20}, {0, 0, 30, 20}},
        {"edges between pixels, a pixel short", {2.25, 1.5, 30, 20}, {-0.2, 0, 30.3, 20}},
        {"round corners", {0, 0, 40, 30}, {0, 0, 40, 30}, 1, 6},
        {"half transparent", {0, 0, 40, 30}, {0, 0, 40, 30}, 0.5},
        {"a transparent colour", {0, 0, 40, 30}, {0, 0, 40, 30}, 1, 0, 0, 0.6},
        {"turned", {0, 0, 40, 30}, {-10, -10, 60, 50}, 1, 0, 0.3},
        {"covered and beyond, masked at edges between pixels", {2.25, 1.5, 30, 20}, {-5, -5, 40, 30}, 1, 0, 0, 1, true},
    };
    const auto parentColour = gfx::Color::rgb(200, 40, 90), childColour = gfx::Color::rgb(20, 120, 200, 1);
    for (const auto& c : cases) {
        auto root = Layer::make();
        root->setFrame({0, 0, 40, 30});
        root->setBackgroundColor(gfx::Color::white(1));
        auto parent = Layer::make();
        parent->setFrame(c.parent);
        parent->setBackgroundColor(parentColour);
        parent->setMasksToBounds(c.masks);
        auto child = Layer::make();
        child->setFrame(c.child);
        gfx::Color colour = childColour;
        colour.alpha = c.alpha;
        child->setBackgroundColor(colour);
        child->setOpacity(c.opacity);
        child->setCornerRadius(c.radius);
        if (c.turn != 0) child->setAffineTransform(gfx::AffineTransform::rotation(c.turn));
        parent->addSublayer(child);
        root->addSublayer(parent);
        auto frame = render(*root, {40, 30}, 3, now());

        // The same fills, one by one.
        gfx::BitmapContext byHand({40, 30}, 3);
        byHand.setFillColor(gfx::Color::white(1));
        byHand.fillRect({0, 0, 40, 30});
        byHand.translate(c.parent.x(), c.parent.y());
        if (c.masks) byHand.clipToRect({0, 0, c.parent.width(), c.parent.height()});
        byHand.setFillColor(parentColour);
        byHand.fillRect({0, 0, c.parent.width(), c.parent.height()});
        const gfx::Point centre = c.child.center();
        byHand.translate(centre.x, centre.y);
        byHand.rotate(c.turn);
        byHand.setAlpha(c.opacity);
        byHand.setFillColor(colour);
        const gfx::Rect own{-c.child.width() / 2, -c.child.height() / 2, c.child.width(), c.child.height()};
        byHand.fillPath(c.radius > 0 ? gfx::Path::roundedRect(own, c.radius) : gfx::Path::rect(own));
        EXPECT_EQ(frame->pixels(), byHand.makeImage()->pixels()) << c.name;
    }
}

// A background leaves out only the pixels that layers drawn above it paint over wholly in an
// opaque colour, found among its sublayers and, through sublayers with no background of their
// own, theirs: every case gives the pixels of the same fills drawn one after another.
TEST_F(ca_Render, BackgroundsUnderSeveralSublayersGiveThePixelsOfDrawingThemAll) {
    struct Fill {
        gfx::Rect rect;                  // in the root's space
        std::optional<gfx::Rect> clip;   // a container that masks to its bounds
        double opacity = 1;
        bool transparentContainer = false; // drawn inside a sublayer with no background
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills;
    };
    const auto plain = [](gfx::Rect r) { return Fill{r, std::nullopt, 1, false}; };
    const Case cases[] = {
        {"two sublayers with a gap between pixels", {plain({0, 0, 19.7, 30}), plain({21.2, 0, 18.8, 30})}},
        {"rows leaving edges between pixels", {plain({0, 2.25, 40, 9}), plain({0, 11.6, 40, 8.1}), plain({0, 20.05, 40, 10})}},
        {"in a container with no background", {Fill{{5, 5, 30, 10}, std::nullopt, 1, true}, plain({0, 18.3, 40, 11.7})}},
        {"in a container masking to smaller bounds", {Fill{{-5, -5, 50, 40}, gfx::Rect{3.3, 4.5, 20, 12}, 1, true}}},
        {"in a half transparent container", {Fill{{0, 0, 40, 30}, std::nullopt, 0.5, true}}},
    };
    const auto parentColour = gfx::Color::rgb(200, 40, 90);
    const gfx::Color colours[] = {gfx::Color::rgb(20, 120, 200), gfx::Color::rgb(240, 200, 30), gfx::Color::rgb(10, 10, 10)};
    for (const auto& c : cases) {
        auto root = Layer::make();
        root->setFrame({0, 0, 40, 30});
        root->setBackgroundColor(parentColour);
        gfx::BitmapContext byHand({40, 30}, 3);
        byHand.setFillColor(parentColour);
        byHand.fillRect({0, 0, 40, 30});
        for (std::size_t i = 0; i < c.fills.size(); ++i) {
            const Fill& f = c.fills[i];
            const gfx::Color colour = colours[i % std::size(colours)];
            auto layer = Layer::make();
            layer->setBackgroundColor(colour);
            byHand.save();
            if (f.transparentContainer) {
                const gfx::Rect box = f.clip.value_or(gfx::Rect{0, 0, 40, 30});
                auto container = Layer::make();
                container->setFrame(box);
                container->setOpacity(f.opacity);
                container->setMasksToBounds(f.clip.has_value());
                layer->setFrame(f.rect.offsetBy(-box.x(), -box.y()));
                container->addSublayer(layer);
                root->addSublayer(container);
                if (f.clip) byHand.clipToRect(*f.clip);
                byHand.setAlpha(f.opacity);
            } else {
                layer->setFrame(f.rect);
                root->addSublayer(layer);
            }
            byHand.setFillColor(colour);
            byHand.fillRect(f.rect);
            byHand.restore();
        }
        auto frame = render(*root, {40, 30}, 3, now());
        EXPECT_EQ(frame->pixels(), byHand.makeImage()->pixels()) << c.name;
    }
}

// A sublayer scaled to nothing (the first frame of a pulse) under a large background draws
// nothing, and the rest of the frame is drawn.
TEST_F(ca_Render, ASublayerScaledToNothingLeavesTheRestOfTheFrame) {
    auto root = Layer::make();
    root->setFrame({0, 0, 40, 30});
    root->setBackgroundColor(gfx::Color::rgb(200, 40, 90));
    auto container = Layer::make();
    container->setFrame({0, 0, 40, 30});
    auto dot = Layer::make();
    dot->setFrame({10, 10, 10, 10});
    dot->setBackgroundColor(gfx::Color::white(1));
    dot->setAffineTransform(gfx::AffineTransform::scale(0, 0));
    container->addSublayer(dot);
    root->addSublayer(container);
    auto frame = render(*root, {40, 30}, 3, now());
    EXPECT_EQ(frame->pixel(60, 45), 0xffc8285au); // the root's colour, also where the dot would be
}

// The arc of the loading indicator: a 2-point stroke round a circle, trimmed to its stroke
// start and end, turned by the layer's transform.
std::shared_ptr<ShapeLayer> arcLayer(double side) {
    auto shape = ShapeLayer::make();
    shape->setFrame({0, 0, side, side});
    shape->setPath(gfx::Path::arc({side / 2, side / 2}, side / 2, -pi / 2, 3 * pi / 2, true));
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(gfx::Color::whiteColor());
    shape->setLineWidth(2);
    return shape;
}

TEST_F(ca_Render, StrokeTrimmingDrawsOnlyTheKeptPart) {
    auto root = Layer::make();
    root->setFrame({0, 0, 44, 44});
    root->setBackgroundColor(gfx::Color::black());
    auto arc = arcLayer(40);
    arc->setPosition({22, 22});
    arc->setStrokeStart(0);
    arc->setStrokeEnd(0.25);  // from the top, a quarter turn clockwise to the right
    root->addSublayer(arc);
    auto image = render(*root, {44, 44}, 2, now());
    auto whiteAt = [&](double x, double y) { return (image->pixel(int(x * 2), int(y * 2)) & 0xff) > 128; };
    double r = 20, c = 22, d = r * std::sqrt(0.5);
    EXPECT_TRUE(whiteAt(c + d, c - d));   // on the kept quarter (top right)
    EXPECT_FALSE(whiteAt(c - d, c - d));  // top left is trimmed away
    EXPECT_FALSE(whiteAt(c, c + r));      // and so is the bottom

    arc->setAffineTransform(gfx::AffineTransform::rotation(pi));  // now bottom left
    image = render(*root, {44, 44}, 2, now());
    EXPECT_TRUE(whiteAt(c - d, c + d));
    EXPECT_FALSE(whiteAt(c + d, c - d));
}

TEST_F(ca_Render, PerspectiveFlipsProjectThePath) {
    auto root = Layer::make();
    root->setFrame({0, 0, 60, 60});
    auto square = ShapeLayer::make();
    square->setFrame({10, 10, 40, 40});
    gfx::Path p;
    p.moveTo({0, 0});
    p.lineTo({40, 0});
    p.lineTo({40, 40});
    p.lineTo({0, 40});
    square->setPath(p);
    square->setFillColor(gfx::Color::black());
    // Turned 60 degrees about y with m34 = -0.01: the right edge (turned away) is shorter than the
    // left edge.
    gfx::Transform3D perspective;
    perspective.m34 = -0.01;
    square->setTransform(gfx::Transform3D::rotation(pi / 3, 0, 1, 0).concat(perspective));
    root->addSublayer(square);
    auto image = render(*root, {60, 60}, 1, now());
    EXPECT_TRUE(gfx::testing::matchesGolden(*image, std::string(QUILLORA_GOLDEN_DIR) + "/perspective-flip.png"));
    auto columnHeight = [&](int x) {
        int n = 0;
        for (int y = 0; y < 60; ++y) n += alphaAt(*image, x, y) > 128;
        return n;
    };
    int left = 0, right = 59;
    while (left < 60 && columnHeight(left) == 0) ++left;
    while (right > 0 && columnHeight(right) == 0) --right;
    ASSERT_LT(left, right);
    EXPECT_GT(columnHeight(left + 1), columnHeight(right - 1) + 4);
    EXPECT_LT(right - left, 30);  // foreshortened from 40
}

TEST_F(ca_Render, PresentationValuesAreDrawnAtTheMediaTime) {
    auto root = Layer::make();
    root->setFrame({0, 0, 20, 20});
    auto dot = Layer::make();
    dot->setFrame({0, 0, 4, 4});
    dot->setBackgroundColor(gfx::Color::black());
    auto move = BasicAnimation::make("position");
    move->fromValue = gfx::Point{2, 2};
    move->toValue = gfx::Point{18, 2};
    move->duration = 1;
    dot->addAnimation(move, "move");
    root->addSublayer(dot);
    EXPECT_GT(alphaAt(*render(*root, {20, 20}, 1, now() + 0.5), 10, 2), 200u);
    EXPECT_EQ(alphaAt(*render(*root, {20, 20}, 1, now() + 0.5), 2, 2), 0u);
    EXPECT_GT(alphaAt(*render(*root, {20, 20}, 1, now() + 2), 2, 2), 200u);  // model value after the end
}

} // namespace
} // namespace ca

namespace ca {
namespace {

TEST_F(ca_Render, LayerShadowIsCastByTheLayerAndItsSublayersAtItsOpacity) {
    auto root = Layer::make();
    root->setFrame({0, 0, 60, 60});
    auto card = Layer::make();
    card->setFrame({10, 10, 20, 20});
    card->setShadowColor(gfx::Color::black());
    card->setShadowOffset({0, 10});
    card->setShadowRadius(0);
    auto child = Layer::make();  // inside the card, so its shadow is the card's
    child->setFrame({0, 0, 20, 20});
    child->setBackgroundColor(gfx::Color::whiteColor());
    card->addSublayer(child);
    root->addSublayer(card);

    EXPECT_EQ(alphaAt(*render(*root, {60, 60}, 1, 0), 20, 35), 0u) << "no shadow at opacity 0";
    card->setShadowOpacity(0.5);
    auto image = render(*root, {60, 60}, 1, 0);
    EXPECT_NEAR(alphaAt(*image, 20, 35), 128, 1);
    EXPECT_EQ(image->pixel(20, 20), 0xffffffffu);
    EXPECT_EQ(alphaAt(*image, 20, 45), 0u);
    // A sibling drawn later casts nothing.
    auto later = Layer::make();
    later->setFrame({40, 10, 10, 10});
    later->setBackgroundColor(gfx::Color::whiteColor());
    root->addSublayer(later);
    EXPECT_EQ(alphaAt(*render(*root, {60, 60}, 1, 0), 45, 25), 0u);
}

// A delegate that fills its layer with one colour and counts how often it was asked.
struct CountingPainter : LayerDelegate {
    int calls = 0;
    void displayLayer(Layer& layer) override {
        ++calls;
        gfx::BitmapContext ctx(layer.bounds().size, 1);
        ctx.setFillColor(gfx::Color::rgb(0, 0, 255));
        ctx.fillRect({{0, 0}, layer.bounds().size});
        layer.setContents(ctx.makeImage());
    }
};

// Layers of a 100 x 100 window draw only near what shows (within 25 beyond an edge) and let go
// of their pictures once more than 50 away; a picture set from outside is never let go of.
TEST_F(ca_Render, LayersDrawNearWhatShowsAndLetGoFarFromIt) {
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    struct Case {
        const char* name;
        gfx::Rect frame;
        bool drawn;
    };
    const Case cases[] = {
        {"inside", {10, 10, 20, 20}, true},
        {"partly inside", {90, -10, 20, 20}, true},
        {"just below", {10, 120, 20, 20}, true},
        {"beyond the margin", {10, 130, 20, 20}, false},
        {"far left", {-500, 10, 20, 20}, false},
        {"no size, at the edge", {100, 100, 0, 0}, true},
    };
    std::vector<std::shared_ptr<CountingPainter>> painters;
    std::vector<std::shared_ptr<Layer>> layers;
    for (const auto& c : cases) {
        auto layer = Layer::make();
        auto painter = std::make_shared<CountingPainter>();
        layer->setDelegate(painter);
        layer->setFrame(c.frame);
        layer->setNeedsDisplay();
        root->addSublayer(layer);
        painters.push_back(painter);
        layers.push_back(layer);
    }
    auto hidden = Layer::make();
    auto hiddenPainter = std::make_shared<CountingPainter>();
    hidden->setDelegate(hiddenPainter);
    hidden->setFrame({10, 10, 20, 20});
    hidden->setHidden(true);
    root->addSublayer(hidden);
    auto image = render(*root, {100, 100}, 1, now());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(painters[i]->calls, cases[i].drawn ? 1 : 0);
        EXPECT_EQ(layers[i]->needsDisplay(), !cases[i].drawn);
    }
    EXPECT_EQ(hiddenPainter->calls, 0) << "a hidden layer is drawn when it shows";
    EXPECT_EQ(image->pixel(20, 20), 0xff0000ffu);

    // Coming into view draws it; the layers drawn stay drawn.
    layers[4]->setFrame({40, 40, 20, 20});
    image = render(*root, {100, 100}, 1, now());
    EXPECT_EQ(painters[4]->calls, 1);
    EXPECT_EQ(image->pixel(50, 50), 0xff0000ffu);
    EXPECT_EQ(painters[0]->calls, 1);

    // Between 25 and 50 beyond an edge a picture is kept; further away it goes, to be drawn
    // again when the layer is back.
    layers[0]->setFrame({10, 140, 20, 20});
    layers[2]->setFrame({10, 160, 20, 20});
    auto outside = Layer::make();  // an image given to the layer, not drawn by a delegate
    outside->setFrame({10, 300, 20, 20});
    outside->setContents(image);
    root->addSublayer(outside);
    render(*root, {100, 100}, 1, now());
    EXPECT_TRUE(layers[0]->hasDrawnContents());
    EXPECT_FALSE(layers[2]->contents());
    EXPECT_TRUE(layers[2]->needsDisplay());
    EXPECT_EQ(outside->contents(), image);
    layers[2]->setFrame({10, 10, 20, 20});
    image = render(*root, {100, 100}, 1, now());
    EXPECT_EQ(painters[2]->calls, 2);
    EXPECT_EQ(image->pixel(20, 20), 0xff0000ffu);

    // Drawing part of a tree (a view's picture for a transition) lets go of nothing.
    auto part = Layer::make();
    part->setFrame({0, 0, 10, 10});
    root->addSublayer(part);
    auto far = Layer::make();
    auto farPainter = std::make_shared<CountingPainter>();
    far->setDelegate(farPainter);
    far->setFrame({0, 0, 10, 10});
    far->setNeedsDisplay();
    part->addSublayer(far);
    render(*part, {10, 10}, 1, now());
    far->setFrame({0, 500, 10, 10});
    render(*part, {10, 10}, 1, now());
    EXPECT_TRUE(far->hasDrawnContents());
    render(*root, {100, 100}, 1, now());
    EXPECT_FALSE(far->hasDrawnContents());
}

// A host draws a new picture when told of a change. The contents a delegate draws while a
// picture is drawn are in that picture, so they tell nobody, or every picture with new contents
// would ask for one more; contents set at any other time tell.
TEST_F(ca_Render, ContentsDrawnForAPictureAskForNoOtherPicture) {
    struct PartPainter : CountingPainter {  // draws only part of its bounds, as a huge view does
        void displayLayer(Layer& layer) override {
            CountingPainter::displayLayer(layer);
            layer.setContentsFrame(layer.bounds());
        }
    };
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    const std::shared_ptr<CountingPainter> painters[] = {std::make_shared<CountingPainter>(),
                                                         std::make_shared<PartPainter>()};
    std::vector<std::shared_ptr<Layer>> layers;
    for (const auto& painter : painters) {
        auto layer = Layer::make();
        layer->setDelegate(painter);
        layer->setFrame({10 + 40.0 * static_cast<double>(layers.size()), 10, 20, 20});
        root->addSublayer(layer);
        layers.push_back(layer);
    }
    int changes = 0;
    Layer::setChangeObserver([&] { ++changes; });
    for (const auto& layer : layers) layer->setNeedsDisplay();
    EXPECT_EQ(changes, 2) << "needing new contents asks for a picture";
    auto image = render(*root, {100, 100}, 1, now());
    EXPECT_EQ(painters[0]->calls, 1);
    EXPECT_EQ(painters[1]->calls, 1);
    EXPECT_EQ(image->pixel(20, 20), 0xff0000ffu) << "the picture shows the contents drawn for it";
    EXPECT_EQ(image->pixel(60, 20), 0xff0000ffu);
    EXPECT_EQ(changes, 2) << "and they ask for no other";
    layers[0]->setContents(image);
    layers[1]->setContentsFrame(std::nullopt);
    EXPECT_EQ(changes, 4) << "contents set from outside ask for a picture";
    Layer::setChangeObserver(nullptr);
}

// Only the contents a delegate draws for the picture being drawn ask for no other: whatever else
// it changes meanwhile, on its own layer or another, asks for one.
TEST_F(ca_Render, WhatElseADisplayChangesAsksForAPicture) {
    struct ChangingPainter : CountingPainter {
        std::function<void(Layer&)> change;
        void displayLayer(Layer& layer) override {
            CountingPainter::displayLayer(layer);
            change(layer);
        }
    };
    const auto picture = [] {
        gfx::BitmapContext ctx({5, 5}, 1);
        return ctx.makeImage();
    };
    struct Case {
        const char* change;
        std::function<void(Layer& displaying, Layer& other)> make;
    };
    const Case cases[] = {
        {"its background colour", [](Layer& self, Layer&) { self.setBackgroundColor(gfx::Color::rgb(255, 0, 0)); }},
        {"its frame", [](Layer& self, Layer&) { self.setFrame({5, 5, 30, 30}); }},
        {"another layer's contents", [&](Layer&, Layer& other) { other.setContents(picture()); }},
        {"another layer's contents frame", [](Layer&, Layer& other) { other.setContentsFrame(gfx::Rect{0, 0, 5, 5}); }},
        {"another layer's background colour", [](Layer&, Layer& other) { other.setBackgroundColor(gfx::Color::rgb(255, 0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        auto root = Layer::make();
        root->setFrame({0, 0, 100, 100});
        auto layer = Layer::make();
        auto other = Layer::make();
        auto painter = std::make_shared<ChangingPainter>();
        painter->change = [&](Layer& self) { c.make(self, *other); };
        layer->setDelegate(painter);
        layer->setFrame({10, 10, 20, 20});
        other->setFrame({50, 10, 20, 20});
        root->addSublayer(layer);
        root->addSublayer(other);
        layer->setNeedsDisplay();
        int changes = 0;
        Layer::setChangeObserver([&] { ++changes; });
        render(*root, {100, 100}, 1, now());
        Layer::setChangeObserver(nullptr);
        EXPECT_EQ(painter->calls, 1);
        EXPECT_GE(changes, 1) << "the change asks for a picture";
    }
}

// A backdrop looks at the layers beneath it without drawing those far from what shows.
TEST_F(ca_Render, BackdropsDrawNoLayerFarFromWhatShows) {
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    auto near = Layer::make(), far = Layer::make();
    auto nearPainter = std::make_shared<CountingPainter>(), farPainter = std::make_shared<CountingPainter>();
    near->setDelegate(nearPainter);
    far->setDelegate(farPainter);
    near->setFrame({0, 0, 100, 100});
    far->setFrame({0, 1000, 100, 100});
    for (auto& l : {near, far}) {
        l->setNeedsDisplay();
        root->addSublayer(l);
    }
    auto glass = Layer::make();
    glass->setFrame({20, 20, 60, 60});
    glass->setBackdropBlurRadius(10);
    root->addSublayer(glass);
    auto image = render(*root, {100, 100}, 1, now());
    EXPECT_EQ(nearPainter->calls, 1);
    EXPECT_EQ(farPainter->calls, 0);
    EXPECT_EQ(image->pixel(50, 50) & 0xff, 0xffu) << "the glass shows the blue beneath";
}

} // namespace
} // namespace ca
