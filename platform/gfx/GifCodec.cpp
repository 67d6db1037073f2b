#include "platform/gfx/Codecs.h"

#include "platform/core/Log.h"
#include "platform/gfx/DecodedRows.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace gfx {
namespace {

struct MemoryInput {
    std::string_view data;
    size_t offset = 0;
};

int readMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(length, 0)), in->data.size() - in->offset);
    std::memcpy(out, in->data.data() + in->offset, n);
    in->offset += n;
    return static_cast<int>(n);
}

int writeMemory(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// What a graphic control block says about the frame after it; it holds for that frame only.
struct FrameControl {
    int disposal = 0;
    int transparent = -1;
    std::optional<double> delay;
};

// Reads an extension record: a graphic control block sets `control`, a looping block the
// picture's loop count; any other is passed over. False when the data ends or is damaged.
bool readExtension(GifFileType* gif, FrameControl& control, GifPicture& picture) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    bool netscape = false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        control.disposal = (block[1] >> 2) & 7;
        control.transparent = (block[1] & 1) ? block[4] : -1;
        control.delay = (block[2] | block[3] << 8) / 100.0;
    } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] >= 11 &&
               (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0)) {
        netscape = true;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        if (netscape && block && block[0] >= 3 && block[1] == 1) picture.loopCount = static_cast<unsigned>(block[2] | block[3] << 8);
    }
    return true;
}

// The order in which the rows of a frame `height` high arrive: interlaced rows in four passes.
std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (interlaced) {
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
    }
    return order;
}

// Reads the rows of the frame just described and draws them onto the canvas of the whole screen,
// clipped to it; a transparent pixel, or one past the colours, leaves what is under it. False when
// a row cannot be read (the rows before it are drawn).
bool drawFrame(GifFileType* gif, int transparent, std::vector<uint32_t>& canvas, int screenW, int screenH,
               std::vector<GifByteType>& raster) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int fw = desc.Width;
    raster.assign(static_cast<size_t>(fw), 0);
    for (int row : rowOrder(desc.Height, desc.Interlace)) {
        if (DGifGetLine(gif, raster.data(), fw) == GIF_ERROR) return false;
        const int y = desc.Top + row;
        if (y < 0 || y >= screenH || !map) continue;
        for (int x = 0; x < fw; ++x) {
            const int cx = desc.Left + x;
            if (cx < 0 || cx >= screenW) continue;  // clipped to the screen
            int index = raster[static_cast<size_t>(x)];
            if (index == transparent || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            canvas[static_cast<size_t>(y) * screenW + cx] = 0xff000000u | c.Red << 16 | c.Green << 8 | c.Blue;
        }
    }
    return true;
}

// The part of the frame just described that lies on the screen.
Image::PixelBox shownPart(const GifImageDesc& desc, int screenW, int screenH) {
    const int left = std::max(0, static_cast<int>(desc.Left)), top = std::max(0, static_cast<int>(desc.Top));
    const int right = std::min(screenW, desc.Left + desc.Width), bottom = std::min(screenH, desc.Top + desc.Height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// Reads the rows of the frame just described and draws them onto a canvas of the screen averaged
// down to `out`, clipped to the screen, as its rows arrive: each box of the canvas takes the mean
// of the frame's pixels in it, those transparent (or past the colours) or outside the frame
// showing the box's value before. Exact where the box was uniform before (the first frame on a
// transparent screen, any frame over a plain background) or the frame covers it opaquely; over
// a box of mixed pixels the frame's holes show their mean. False when a row cannot be read (the
// rows before it are drawn).
bool drawFrameScaledDown(GifFileType* gif, int transparent, std::vector<uint32_t>& canvas, PixelSize screen, PixelSize out,
                         std::vector<GifByteType>& raster) {
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int fw = desc.Width;
    const Image::PixelBox shown = shownPart(desc, screen.width, screen.height);
    ScatteredPixels frame(screen, out, shown);
    raster.assign(static_cast<size_t>(fw), 0);
    std::vector<uint32_t> row(static_cast<size_t>(shown.width));
    bool whole = true;
    for (int frameRow : rowOrder(desc.Height, desc.Interlace)) {
        if (DGifGetLine(gif, raster.data(), fw) == GIF_ERROR) {
            whole = false;
            break;
        }
        const int y = desc.Top + frameRow;
        if (y < shown.y || y >= shown.y + shown.height || !map || row.empty()) continue;
        for (int cx = shown.x; cx < shown.x + shown.width; ++cx) {
            const int index = raster[static_cast<size_t>(cx - desc.Left)];
            const GifColorType& c = map->Colors[index < map->ColorCount ? index : 0];
            row[static_cast<size_t>(cx - shown.x)] = index == transparent || index >= map->ColorCount ? 0 : 0xff000000u | c.Red << 16 | c.Green << 8 | c.Blue;
        }
        frame.addRow(y, shown.x, 1, row.data(), shown.width);
    }
    frame.drawOver(canvas);
    return whole;
}

// What a frame leaves for the next on a canvas of the screen, or of the screen averaged down to
// `out`: the part of it on the screen cleared (disposal 2; a box partly inside keeps its value
// in the share of its pixels outside), the canvas as it was before it (3, `previous`), or itself.
void disposeFrame(const GifImageDesc& desc, int disposal, std::vector<uint32_t>& canvas, std::vector<uint32_t> previous,
                  PixelSize screen, PixelSize out) {
    if (disposal == 2) clearScaledRect(canvas, screen, out, shownPart(desc, screen.width, screen.height));
    else if (disposal == 3) canvas = std::move(previous);
}

// Passes over the frames that remain without decoding them (their code blocks are read as they
// stand) and answers how many there were.
size_t countRemainingFrames(GifFileType* gif) {
    size_t count = 1;  // the one just described
    GifRecordType type;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return count;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return count;
    while (DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return count;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
        ++count;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
        while (block)
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return count;
    }
    return count;
}

} // namespace

core::Expected<GifPicture> decodeGif(std::string_view bytes, double scale, GifFrames frames, Image::LargePicture large) {
    MemoryInput input{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, readMemory, &error));
    if (!gif) return Image::error(Image::corruptData, "The GIF data is damaged.");
    const int screenW = gif->SWidth, screenH = gif->SHeight;
    if (screenW <= 0 || screenH <= 0) return Image::error(Image::corruptData, "The GIF data is damaged.");
    if (screenW > static_cast<int>(Image::kDecodeSideLimit) || screenH > static_cast<int>(Image::kDecodeSideLimit))
        return Image::tooLargeError(screenW, screenH, "GIF screen");
    const uint64_t screenPixels = static_cast<uint64_t>(screenW) * screenH;
    // Every frame is composited onto a canvas of the whole screen: a few header bytes must not
    // make the decoder fill gigabytes. A screen over the limit, asked to scale down, is composited
    // onto a canvas of the scaled-down size instead, each frame averaged into it as its rows arrive.
    const PixelSize screen{screenW, screenH};
    const bool scaledDown = large == Image::LargePicture::scaleDown && screenPixels > Image::decodePixelLimit();
    if (screenPixels > Image::decodePixelLimit() && !scaledDown) return Image::tooLargeError(screenW, screenH, "GIF screen");
    const PixelSize canvasSize = scaledDown ? sizeWithinPixelBudget(screen, Image::decodePixelBudget()) : screen;
    GifPicture picture;
    std::vector<uint32_t> canvas;  // allocated when the first frame begins
    std::vector<GifByteType> raster;
    FrameControl control;
    // Up to the end, the first damage, or the first frame past the budget.
    while (true) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif.get(), control, picture)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
        // Frames past the budget (of the frames' pixels as they come out) are left out: counted,
        // and logged once.
        if (!picture.frames.empty() && canvasSize.area() * (picture.frames.size() + 1) > kGifFramePixelBudget) {
            const size_t dropped = countRemainingFrames(gif.get());
            core::log("GIF of " + std::to_string(screenW) + " x " + std::to_string(screenH) + ": " + std::to_string(dropped) +
                      " frames past the frame budget left out, " + std::to_string(picture.frames.size()) + " kept");
            break;
        }
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535) break;
        if (canvas.empty()) canvas.assign(canvasSize.area(), 0);
        std::vector<uint32_t> previous;
        if (control.disposal == 3 && frames == GifFrames::all) previous = canvas;
        const bool drawn = scaledDown ? drawFrameScaledDown(gif.get(), control.transparent, canvas, screen, canvasSize, raster)
                                      : drawFrame(gif.get(), control.transparent, canvas, screenW, screenH, raster);
        if (!drawn && picture.frames.empty()) return Image::error(Image::corruptData, "The GIF data is damaged.");
        bool alpha = std::any_of(canvas.begin(), canvas.end(), [](uint32_t p) { return (p >> 24) != 0xff; });
        // A still's canvas is its picture.
        std::vector<uint32_t> pixels = frames == GifFrames::first ? std::move(canvas) : canvas;
        picture.frames.push_back({std::make_shared<Image>(canvasSize.width, canvasSize.height, scale, std::move(pixels), alpha), control.delay});
        if (!drawn || frames == GifFrames::first) break;
        disposeFrame(desc, control.disposal, canvas, std::move(previous), screen, canvasSize);
        control = {};
    }
    if (picture.frames.empty()) return Image::error(Image::corruptData, "The GIF data is damaged.");
    return picture;
}

namespace {

// A palette for one frame: every colour when there are at most 255, else a 6×7×6 cube; the last
// entry is transparent.
struct Palette {
    std::vector<GifColorType> colors;
    std::map<uint32_t, int> exact;
    bool cube = false;
    int transparent = -1;

    int indexOf(uint32_t p) const {
        if ((p >> 24) < 128) return transparent;
        uint32_t a = p >> 24;
        auto unmul = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        uint32_t r = unmul((p >> 16) & 0xff), g = unmul((p >> 8) & 0xff), b = unmul(p & 0xff);
        if (!cube) return exact.at(r << 16 | g << 8 | b);
        return static_cast<int>((r * 6 / 256) * 42 + (g * 7 / 256) * 6 + b * 6 / 256);
    }
};

Palette paletteFor(const Image& image) {
    Palette palette;
    bool anyTransparent = false;
    for (uint32_t p : image.pixels()) {
        if ((p >> 24) < 128) { anyTransparent = true; continue; }
        uint32_t a = p >> 24;
        auto unmul = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        uint32_t rgb = unmul((p >> 16) & 0xff) << 16 | unmul((p >> 8) & 0xff) << 8 | unmul(p & 0xff);
        if (palette.exact.size() <= 255) palette.exact.emplace(rgb, 0);
    }
    if (palette.exact.size() <= 255) {
        for (auto& [rgb, index] : palette.exact) {
            index = static_cast<int>(palette.colors.size());
            palette.colors.push_back({static_cast<GifByteType>(rgb >> 16), static_cast<GifByteType>(rgb >> 8), static_cast<GifByteType>(rgb)});
        }
    } else {
        palette.cube = true;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.colors.push_back({static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6), static_cast<GifByteType>(b * 51)});
    }
    if (anyTransparent) {
        palette.transparent = static_cast<int>(palette.colors.size());
        palette.colors.push_back({0, 0, 0});
    }
    if (palette.colors.empty()) palette.colors.push_back({0, 0, 0});
    palette.colors.resize(256, GifColorType{0, 0, 0});
    return palette;
}

} // namespace

core::Expected<std::string> encodeGif(const std::vector<GifFrame>& frames, std::optional<unsigned> loopCount) {
    auto fail = [] { return Image::error(Image::encodeFailed, "The image could not be encoded as GIF."); };
    if (frames.empty() || !frames.front().image) return fail();
    const int w = frames.front().image->pixelWidth(), h = frames.front().image->pixelHeight();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return fail();
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeMemory, &error);
    if (!gif) return fail();
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, nullptr) != GIF_ERROR;
    EGifSetGifVersion(gif, true);
    if (ok && loopCount) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[] = {1, static_cast<GifByteType>(*loopCount & 0xff), static_cast<GifByteType>((*loopCount >> 8) & 0xff)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
             EGifPutExtensionBlock(gif, sizeof app, app) != GIF_ERROR &&
             EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    }
    std::vector<GifByteType> line(static_cast<size_t>(w));
    for (const auto& frame : frames) {
        if (!ok) break;
        if (!frame.image || frame.image->pixelWidth() != w || frame.image->pixelHeight() != h) { ok = false; break; }
        Palette palette = paletteFor(*frame.image);
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.DelayTime = static_cast<int>(frame.delay.value_or(0) * 100 + 0.5);
        gcb.TransparentColor = palette.transparent < 0 ? NO_TRANSPARENT_COLOR : palette.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ColorMapObject* map = GifMakeMapObject(256, palette.colors.data());
        ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, map) != GIF_ERROR;
        for (int y = 0; ok && y < h; ++y) {
            for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<GifByteType>(palette.indexOf(frame.image->pixel(x, y)));
            ok = EGifPutLine(gif, line.data(), w) != GIF_ERROR;
        }
        GifFreeMapObject(map);
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
    if (!ok) return fail();
    return out;
}

} // namespace gfx
