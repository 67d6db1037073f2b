#include "platform/gfx/IncrementalDecoder.h"

#include "platform/gfx/DecodedRows.h"
#include "platform/gfx/JpegColour.h"
#include "platform/gfx/Orientation.h"

#include "platform/core/LargeBytes.h"
#include "platform/core/Mutex.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gfx {
namespace {

constexpr std::uint64_t kMaxSide = Image::kDecodeSideLimit;

// A partial picture is offered only for a picture the whole decoder would accept.
bool withinBudget(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= Image::decodePixelLimit();
}

// A partial picture of more pixels than a quarter of the scale-down budget (3.9 megapixels,
// 15 MiB: more than a window shows) is handed out averaged down to fit that. The decoder keeps
// the whole picture's rows itself; a caller's picture of them at full size would hold the picture
// twice while it loads.
std::uint64_t previewPixelLimit() { return Image::decodePixelBudget() / 4; }

// 1 for a picture within that limit, else the smallest whole factor that brings it within.
int previewReduction(int width, int height) {
    const std::uint64_t limit = previewPixelLimit();
    for (std::uint64_t f = 1;; ++f) {
        const std::uint64_t w = (static_cast<std::uint64_t>(width) + f - 1) / f, h = (static_cast<std::uint64_t>(height) + f - 1) / f;
        if (w * h <= limit || (w == 1 && h == 1)) return static_cast<int>(f);
    }
}

uint32_t premultiplied(const uint8_t* p) {
    uint32_t a = p[3];
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul(p[0]) << 16 | mul(p[1]) << 8 | mul(p[2]);
}

struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The storage of the last picture handed out, given back when no one holds that picture any more,
// for the next one: new memory costs more to fault in than an output pass costs to decode into
// memory already touched (60 MiB: about 0.17 s in 4 KiB pages on a virtual machine, 0.01 s in
// huge pages, against 0.015 s for a pass of 15.7 megapixels). A picture of rows from the top
// comes back with the count of rows it held (the rest transparent), so that the next picture
// copies only the rows that came since. Pictures hold the pool weakly: once the decoder is gone
// their storage is freed as usual.
//
// One spare is enough for a caller that holds each picture until the next one comes: the picture
// before the one it holds comes back before the next is asked for, so two storages take turns. A
// spare given while another waits keeps the larger, or the one with more rows; the other is freed.
class PixelPool {
public:
    struct Storage {
        std::vector<uint32_t> pixels;
        size_t rows = 0;  // the rows from the top that hold the decoder's rows; 0 when unknown
    };
    // Room for `count` pixels made new, counted (take() had none to give).
    std::vector<uint32_t> make(size_t count) {
        ++made_;
        std::vector<uint32_t> pixels;
        core::reserveLarge(pixels, count);
        return pixels;
    }
    std::uint64_t made() const { return made_; }
    void give(std::vector<uint32_t>&& pixels, size_t rows) EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        if (pixels.capacity() > spare_.pixels.capacity() || (pixels.capacity() == spare_.pixels.capacity() && rows > spare_.rows))
            spare_ = {std::move(pixels), rows};
    }
    // Storage for `count` pixels already touched, or an empty one.
    Storage take(size_t count) EXCLUDES(mutex_) {
        core::MutexLock lock(mutex_);
        if (spare_.pixels.capacity() < count) return {};
        return std::exchange(spare_, Storage());
    }

private:
    core::Mutex mutex_;
    Storage spare_ GUARDED_BY(mutex_);
    std::uint64_t made_ = 0;  // on the decoder's thread only
};

} // namespace

struct IncrementalDecoder::State {
    enum class Kind { unknown, png, jpeg, other } kind = Kind::unknown;
    std::string head;  // bytes seen before the format is known
    bool failed = false;
    int width = 0, height = 0;
    bool alpha = true;
    // Partial pictures of a large picture are handed out averaged down by this factor.
    int reduction = 1;
    // Rows that come in order averaged into the boxes of those partial pictures, each row once:
    // each partial picture adds the rows that came since the one before, and takes the boxes
    // they finished; the sums of a box they reach into carry over to the next.
    std::unique_ptr<DecodedRows> boxes;
    // The rows so far, from the top (the rest is transparent); or, for a JPEG of several scans,
    // the whole picture of its last output pass (empty once handed out in an image).
    std::vector<uint32_t> pixels;
    bool wholePicture = false;
    // Rows come once each, from the top (not an interlaced PNG, not a JPEG of several scans).
    bool rowsInOrder = true;
    bool pngEnded = false;
    std::string all;               // the bytes so far, until the EXIF orientation is known
    int orientation = 0;           // 0 while unknown
    // Bumped whenever the picture changes (0: no row yet); image() gives the picture it made last
    // while the picture stays as it was.
    std::uint64_t version = 0;
    std::uint64_t shownVersion = 0;
    ImagePtr shown;
    size_t shownRows = 0;  // the rows (or, averaged down, boxes) from the top `shown` holds whole
    std::shared_ptr<PixelPool> pool = std::make_shared<PixelPool>();

    // PNG
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row;

    // JPEG: a suspending source over the bytes not yet consumed.
    jpeg_decompress_struct jpeg{};
    JpegErr jerr{};
    jpeg_source_mgr source{};
    std::string pending;
    size_t skip = 0;
    std::uint64_t fed = 0;  // every byte given to the JPEG decoder
    bool jpegCreated = false;
    enum class JpegStage { header, start, rows, scans, done } jpegStage = JpegStage::header;
    // Several scans (progressive, or components in scans of their own): libjpeg's buffered-image
    // mode keeps the coefficients as scans arrive, and an output pass turns them into a picture.
    bool buffered = false;
    int completedScan = 0;          // the last scan whose data has all come
    int shownScan = 0;              // the scan the last output pass showed
    std::uint64_t consumedAtPass = 0;  // input bytes consumed when that pass was made
    int passes = 0;
    bool passOpen = false;  // the last pass's rows are out, and its end waits for the next scan
    J_DCT_METHOD exactDct = JDCT_ISLOW;
    boolean exactSmoothing = TRUE;

    ~State() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (jpegCreated) jpeg_destroy_decompress(&jpeg);
    }

    static void pngInfo(png_structp p, png_infop i) {
        auto* s = static_cast<State*>(png_get_progressive_ptr(p));
        png_uint_32 w = png_get_image_width(p, i), h = png_get_image_height(p, i);
        if (!withinBudget(w, h)) png_error(p, "bad size");
        s->alpha = (png_get_color_type(p, i) & PNG_COLOR_MASK_ALPHA) || png_get_valid(p, i, PNG_INFO_tRNS);
        // The chunks before the pixels have all come: an eXIf chunk among them tells the orientation.
        s->orientation = exifOrientation(s->all);
        s->all = std::string();
        png_set_expand(p);
        png_set_strip_16(p);
        png_set_gray_to_rgb(p);
        png_set_add_alpha(p, 0xff, PNG_FILLER_AFTER);
        (void)png_set_interlace_handling(p);
        s->rowsInOrder = png_get_interlace_type(p, i) == PNG_INTERLACE_NONE;
        png_read_update_info(p, i);
        s->width = static_cast<int>(w);
        s->height = static_cast<int>(h);
        s->reduction = previewReduction(s->width, s->height);
        s->startBoxes();
        s->row.assign(static_cast<size_t>(w) * 4, 0);
    }
    PixelSize previewSize() const { return {(width + reduction - 1) / reduction, (height + reduction - 1) / reduction}; }
    // Once the size, the order of the rows and the orientation are known: partial pictures of rows
    // in order, upright as they come, are averaged as the rows come.
    void startBoxes() {
        if (reduction > 1 && rowsInOrder && orientation <= 1) boxes = std::make_unique<DecodedRows>(PixelSize{width, height}, previewSize());
    }
    // Storage for a whole picture: a handed-out picture's that no one holds any more (its old
    // pixels still in it), else room reserved at once, in huge pages where the system offers them
    // (address space; pages are touched as rows come).
    PixelPool::Storage pictureStorage() {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        // The picture shown last goes back to the pool unless someone still holds it.
        shown.reset();
        PixelPool::Storage storage = pool->take(count);
        if (storage.pixels.capacity() == 0) storage.pixels = pool->make(count);
        return storage;
    }
    // The storage grows to hold row y, the rows before it transparent until they arrive. An output
    // pass writes every row over whatever the storage held. (It grows by pixels made anew, which
    // compiles to a memset; growing with a value given took a loop, 25 ms more over 256 MiB.)
    uint32_t* rowStorage(size_t y) {
        if (pixels.capacity() == 0) {
            pixels = pictureStorage().pixels;
            if (!buffered) pixels.clear();
        }
        const size_t needed = (y + 1) * static_cast<size_t>(width);
        if (pixels.size() < needed) pixels.resize(needed);
        return pixels.data() + y * static_cast<size_t>(width);
    }
    static void pngRow(png_structp p, png_bytep newRow, png_uint_32 y, int) {
        auto* s = static_cast<State*>(png_get_progressive_ptr(p));
        if (!newRow || y >= static_cast<png_uint_32>(s->height)) return;
        uint32_t* out = s->rowStorage(y);
        ++s->version;
        if (s->rowsInOrder) {
            // Each row comes once, whole.
            for (int x = 0; x < s->width; ++x) out[x] = premultiplied(newRow + x * 4);
            return;
        }
        // Interlaced passes combine with what the row already holds.
        for (int x = 0; x < s->width; ++x) {
            uint32_t v = out[x];
            uint32_t a = v >> 24;
            auto un = [a](uint32_t c) { return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
            uint8_t* r = s->row.data() + x * 4;
            r[0] = un((v >> 16) & 0xff);
            r[1] = un((v >> 8) & 0xff);
            r[2] = un(v & 0xff);
            r[3] = static_cast<uint8_t>(a);
        }
        png_progressive_combine_row(p, s->row.data(), newRow);
        for (int x = 0; x < s->width; ++x) out[x] = premultiplied(s->row.data() + x * 4);
    }
    // Complete, the picture is whole (and a large one no longer averaged down): a new one.
    static void pngEnd(png_structp p, png_infop) {
        auto* s = static_cast<State*>(png_get_progressive_ptr(p));
        s->pngEnded = true;
        s->boxes.reset();
        ++s->version;
    }
    [[noreturn]] static void pngFail(png_structp p, png_const_charp) { png_longjmp(p, 1); }
    static void pngQuiet(png_structp, png_const_charp) {}

    void feedPng(std::string_view bytes) {
        if (orientation == 0) all.append(bytes);
        if (!png) {
            png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
            info = png ? png_create_info_struct(png) : nullptr;
            if (!png || !info) { failed = true; return; }
            png_set_progressive_read_fn(png, this, pngInfo, pngRow, pngEnd);
        }
        if (setjmp(png_jmpbuf(png)) != 0) {
            failed = true;
            return;
        }
        png_process_data(png, info, reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data())), bytes.size());
    }

    static void jpegInit(j_decompress_ptr) {}
    static boolean jpegFill(j_decompress_ptr) { return FALSE; }  // suspend: more bytes later
    static void jpegSkip(j_decompress_ptr c, long count) {
        auto* s = static_cast<State*>(c->client_data);
        size_t n = static_cast<size_t>(std::max(0L, count));
        size_t here = std::min(n, c->src->bytes_in_buffer);
        c->src->next_input_byte += here;
        c->src->bytes_in_buffer -= here;
        s->skip += n - here;
    }
    static void jpegTerm(j_decompress_ptr) {}

    std::uint64_t consumedInput() const { return fed - source.bytes_in_buffer; }

    void feedJpeg(std::string_view bytes) {
        if (orientation == 0) all.append(bytes);
        if (!jpegCreated) {
            jpeg.err = jpeg_std_error(&jerr.mgr);
            jerr.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); };
            jerr.mgr.output_message = [](j_common_ptr) {};
            jpeg_create_decompress(&jpeg);
            jpegCreated = true;
            jpeg.client_data = this;
            source.init_source = jpegInit;
            source.fill_input_buffer = jpegFill;
            source.skip_input_data = jpegSkip;
            source.resync_to_restart = jpeg_resync_to_restart;
            source.term_source = jpegTerm;
            jpeg.src = &source;
        }
        // Keep the bytes libjpeg has not consumed, then add the new ones.
        size_t consumed = pending.size() - source.bytes_in_buffer;
        pending.erase(0, consumed);
        size_t dropped = std::min(skip, bytes.size());
        skip -= dropped;
        pending.append(bytes.substr(dropped));
        fed += bytes.size() - dropped;
        source.next_input_byte = reinterpret_cast<const JOCTET*>(pending.data());
        source.bytes_in_buffer = pending.size();
        if (setjmp(jerr.jump) != 0) {
            failed = true;
            return;
        }
        if (jpegStage == JpegStage::header) {
            if (jpeg_read_header(&jpeg, TRUE) == JPEG_SUSPENDED) return;
            setJpegOutputColour(jpeg);
            // Every segment that may hold EXIF comes before the frame header just read.
            orientation = exifOrientation(all);
            all = std::string();
            if (!withinBudget(jpeg.image_width, jpeg.image_height)) longjmp(jerr.jump, 1);
            buffered = jpeg_has_multiple_scans(&jpeg);
            rowsInOrder = !buffered;
            jpeg.buffered_image = buffered ? TRUE : FALSE;
            exactDct = jpeg.dct_method;
            exactSmoothing = jpeg.do_block_smoothing;
            jpegStage = JpegStage::start;
        }
        if (jpegStage == JpegStage::start) {
            // In buffered-image mode this returns at once; otherwise it suspends until the first
            // row can be decoded.
            if (!jpeg_start_decompress(&jpeg)) return;
            width = static_cast<int>(jpeg.output_width);
            height = static_cast<int>(jpeg.output_height);
            reduction = previewReduction(width, height);
            startBoxes();
            alpha = false;
            jpegStage = buffered ? JpegStage::scans : JpegStage::rows;
        }
        if (jpegStage == JpegStage::scans) {
            consumeScans();
            return;
        }
        while (jpegStage == JpegStage::rows && jpeg.output_scanline < jpeg.output_height) {
            const size_t y = jpeg.output_scanline;
            uint32_t* out = rowStorage(y);
            JSAMPROW r = reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&jpeg, &r, 1) == 0) {
                // The row did not come: the picture holds only the rows before it (none before the
                // first row: no picture).
                pixels.resize(y * static_cast<size_t>(width));
                return;
            }
            finishJpegRow(jpeg, out);
            ++version;
        }
        if (jpegStage == JpegStage::rows && jpeg_finish_decompress(&jpeg)) {
            jpegStage = JpegStage::done;
            boxes.reset();
            ++version;
        }
    }

    // Takes in what has come of the scans. Output passes (each a whole picture: the IDCT and colour
    // conversion of every block) are made only for a scan completed since the last pass, and only
    // once the input consumed since that pass is at least what was consumed before it, so their
    // number grows with the logarithm of the size and all but the last cost a fraction of one
    // decode. At the end of the image the last pass is made with the settings a plain decode uses.
    void consumeScans() {
        // Finishing a pass reads on to the next scan's header, and may wait for it.
        if (passOpen) {
            if (!jpeg_finish_output(&jpeg)) return;
            passOpen = false;
        }
        int status;
        do {
            status = jpeg_consume_input(&jpeg);
            if (status == JPEG_SCAN_COMPLETED) completedScan = jpeg.input_scan_number;
        } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
        if (status == JPEG_REACHED_EOI) {
            outputPass(jpeg.input_scan_number, true);
            // The input is complete: neither can suspend.
            jpeg_finish_output(&jpeg);
            jpeg_finish_decompress(&jpeg);
            jpegStage = JpegStage::done;
            return;
        }
        const std::uint64_t consumed = consumedInput();
        if (completedScan > shownScan && consumed - consumedAtPass >= consumedAtPass) {
            outputPass(completedScan, false);
            consumedAtPass = consumed;
            passOpen = !jpeg_finish_output(&jpeg);
        }
    }

    // One output pass showing the coefficients as they were at the end of `scan` (and what has come
    // of the next one), written over the last pass's picture unless that was handed out. A pass
    // over a completed scan needs no input, so its rows never wait; the caller finishes it. The
    // passes before the last skip block smoothing and take the fast IDCT.
    void outputPass(int scan, bool exact) {
        jpeg.dct_method = exact ? exactDct : JDCT_IFAST;
        jpeg.do_block_smoothing = exact ? exactSmoothing : FALSE;
        jpeg_start_output(&jpeg, scan);
        while (jpeg.output_scanline < jpeg.output_height) {
            uint32_t* out = rowStorage(jpeg.output_scanline);
            JSAMPROW r = reinterpret_cast<JSAMPROW>(out);
            if (jpeg_read_scanlines(&jpeg, &r, 1) == 0) longjmp(jerr.jump, 1);
            finishJpegRow(jpeg, out);
        }
        shownScan = scan;
        ++passes;
        wholePicture = true;
        ++version;
    }

    // Hands out `picture` (`w` x `h`, averaged down by `pictureReduction`) as the picture shown;
    // its storage comes back to the pool, with the count of rows from the top it held, once no
    // one holds it any more.
    ImagePtr show(std::vector<uint32_t> picture, int w, int h, int pictureReduction, bool hasAlpha, size_t rows) {
        auto* made = new Image(w, h, 1.0 / pictureReduction, std::move(picture), hasAlpha);
        made->setReduction(pictureReduction);
        shown = ImagePtr(made, [pool = std::weak_ptr<PixelPool>(pool), rows](Image* image) {
            if (auto alive = pool.lock()) alive->give(std::move(*image).releasePixels(), rows);
            delete image;
        });
        shownRows = rows;
        shownVersion = version;
        return shown;
    }

    // The picture so far averaged down by `reduction`: the rows that came averaged into their
    // boxes (a box they reach into over the rows it has; the rest transparent), or for a JPEG of
    // several scans its last pass whole. Rows in order are averaged once each (`boxes`): storage
    // that comes back from an earlier partial picture keeps the boxes it had whole, the boxes the
    // picture shown last has whole are copied from it (a caller that holds each picture until the
    // next one comes gives back the one before, two pictures behind), and those finished since
    // are taken from `boxes`.
    ImagePtr preview() {
        const PixelSize whole{width, height}, out = previewSize();
        const int have = static_cast<int>(pixels.size() / static_cast<size_t>(width));
        const size_t count = static_cast<size_t>(out.area()), outWidth = static_cast<size_t>(out.width);
        const auto at = [outWidth](int y) { return static_cast<size_t>(y) * outWidth; };
        // The picture shown last is read from while the caller holds it; else its storage is the
        // one to write over.
        ImagePtr last = std::move(shown);
        const size_t lastRows = shownRows;
        PixelPool::Storage storage = pool->take(count);
        if (storage.pixels.capacity() == 0) {
            last.reset();
            storage = pool->take(count);
        }
        std::vector<uint32_t> small = std::move(storage.pixels);
        if (boxes && have > boxes->rowsDone())
            boxes->addRows(pixels.data() + static_cast<size_t>(boxes->rowsDone()) * static_cast<size_t>(width), have - boxes->rowsDone());
        const int done = boxes ? boxes->outRowsDone() : 0;  // boxes whose rows have all come
        int from = 0;  // the boxes from the top that `small` holds
        if (boxes && storage.rows > 0 && storage.rows <= static_cast<size_t>(done) && small.size() == count) {
            from = static_cast<int>(storage.rows);
        } else {
            if (small.capacity() < count) small = pool->make(count);
            small.clear();
            small.resize(count);
        }
        if (!boxes) {
            scaleRows(pixels.data(), whole, wholePicture ? height : have, out, 0, out.height, small.data());
        } else {
            if (last && last->pixels().size() == count && lastRows > static_cast<size_t>(from) && lastRows <= static_cast<size_t>(done)) {
                std::copy(last->pixels().begin() + static_cast<std::ptrdiff_t>(at(from)), last->pixels().begin() + static_cast<std::ptrdiff_t>(at(static_cast<int>(lastRows))),
                          small.begin() + static_cast<std::ptrdiff_t>(at(from)));
                from = static_cast<int>(lastRows);
            }
            // Boxes neither holds nor `boxes` kept are averaged again from the rows.
            const int kept = boxes->rowsKeptFrom();
            if (from < kept) {
                scaleRows(pixels.data(), whole, have, out, from, kept, small.data() + at(from));
                from = kept;
            }
            const std::vector<uint32_t>& finished = boxes->keptRows();
            std::copy(finished.begin() + static_cast<std::ptrdiff_t>(at(from - kept)), finished.end(), small.begin() + static_cast<std::ptrdiff_t>(at(from)));
            boxes->dropKeptRows();
            // Below the whole boxes, the box the rows reach into. The storage held nothing further
            // down: its picture had no more rows than this one.
            if (done < out.height) boxes->averagePartialBox(small.data() + at(done));
        }
        last.reset();
        int w = out.width, h = out.height;
        if (orientation > 1) small = orientPixels(small, w, h, orientation);
        return show(std::move(small), w, h, reduction, !(kind == Kind::jpeg && wholePicture), static_cast<size_t>(done));
    }
};

IncrementalDecoder::IncrementalDecoder() : state_(std::make_unique<State>()) {}
IncrementalDecoder::~IncrementalDecoder() = default;

void IncrementalDecoder::append(std::string_view bytes) {
    State& s = *state_;
    if (s.failed || bytes.empty()) return;
    if (s.kind == State::Kind::unknown) {
        s.head.append(bytes);
        if (s.head.size() < 8 && static_cast<unsigned char>(s.head[0]) == 0x89) return;
        if (s.head.size() < 3 && static_cast<unsigned char>(s.head[0]) == 0xFF) return;
        static constexpr unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (s.head.size() >= 8 && std::memcmp(s.head.data(), pngSig, 8) == 0) s.kind = State::Kind::png;
        else if (s.head.size() >= 3 && s.head.compare(0, 3, "\xFF\xD8\xFF") == 0) s.kind = State::Kind::jpeg;
        else s.kind = State::Kind::other;
        std::string first = std::move(s.head);
        s.head.clear();
        if (s.kind == State::Kind::png) s.feedPng(first);
        else if (s.kind == State::Kind::jpeg) s.feedJpeg(first);
        return;
    }
    if (s.kind == State::Kind::png) s.feedPng(bytes);
    else if (s.kind == State::Kind::jpeg) s.feedJpeg(bytes);
}

int IncrementalDecoder::pixelWidth() const { return state_->width; }
int IncrementalDecoder::pixelHeight() const { return state_->height; }
bool IncrementalDecoder::failed() const { return state_->failed || state_->kind == State::Kind::other; }

bool IncrementalDecoder::complete() const {
    const State& s = *state_;
    if (s.failed) return false;
    return (s.kind == State::Kind::jpeg && s.jpegStage == State::JpegStage::done) || (s.kind == State::Kind::png && s.pngEnded);
}

int IncrementalDecoder::outputPasses() const { return state_->passes; }
std::uint64_t IncrementalDecoder::storagesMade() const { return state_->pool->made(); }

ImagePtr IncrementalDecoder::image() const {
    State& s = *state_;
    // Before any row has arrived there is no picture to show, only its size: a stream cut after
    // its header costs no full-size picture.
    if (s.failed || s.width == 0 || s.height == 0 || s.version == 0) return nullptr;
    if (s.shown && s.shownVersion == s.version) return s.shown;
    int w = s.width, h = s.height;
    const size_t width = static_cast<size_t>(w), count = width * static_cast<size_t>(h);
    const bool complete = this->complete();
    if (s.reduction > 1 && !complete) return s.preview();
    std::vector<uint32_t> pixels;
    size_t rows = 0;  // the rows from the top the picture holds, for the next one to start from
    if (s.wholePicture || (complete && s.pixels.size() == count)) {
        // The next pass writes a picture of its own, and no row comes after the end, so this one
        // is handed over as it is, or turned upright from it.
        if (s.orientation <= 1) pixels = std::exchange(s.pixels, std::vector<uint32_t>());
        else {
            pixels = orientPixels(s.pixels, w, h, s.orientation);
            if (complete) s.pixels = std::vector<uint32_t>();
        }
    } else {
        PixelPool::Storage storage = s.pictureStorage();
        pixels = std::move(storage.pixels);
        const size_t have = s.pixels.size() / width;
        if (s.rowsInOrder && s.orientation <= 1 && storage.rows > 0 && storage.rows <= have && pixels.size() == count) {
            // The storage of an earlier picture of the same rows: only the rows since are copied.
            std::copy(s.pixels.begin() + static_cast<std::ptrdiff_t>(storage.rows * width), s.pixels.end(),
                      pixels.begin() + static_cast<std::ptrdiff_t>(storage.rows * width));
        } else {
            pixels.assign(s.pixels.begin(), s.pixels.end());
            pixels.resize(count);
        }
        if (s.rowsInOrder && s.orientation <= 1) rows = have;
        if (s.orientation > 1) pixels = orientPixels(pixels, w, h, s.orientation);
    }
    // Only rows still to come are transparent.
    const bool opaqueWhole = complete || (s.kind == State::Kind::jpeg && s.wholePicture);
    return s.show(std::move(pixels), w, h, 1, opaqueWhole ? s.alpha : true, rows);
}

} // namespace gfx
