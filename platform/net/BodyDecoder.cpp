#include "platform/net/BodyDecoder.h"

#include "platform/core/Ascii.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace net::session {

using core::ascii::equalsIgnoringCase;

std::optional<ContentCoding> contentCodingNamed(std::string_view name) {
    if (equalsIgnoringCase(name, "gzip") || equalsIgnoringCase(name, "x-gzip")) return ContentCoding::gzip;
    if (equalsIgnoringCase(name, "deflate")) return ContentCoding::deflate;
    if (equalsIgnoringCase(name, "br")) return ContentCoding::br;
    if (equalsIgnoringCase(name, "zstd")) return ContentCoding::zstd;
    return std::nullopt;
}

// One coding's decoder. step() decodes from the front of `in` into the front of `out`, taking
// off both what it used, until `out` is full or it can do nothing more with `in`; false when the
// bytes are not what the coding says. atEnd(): at the end of a whole stream (member, frame).
class BodyDecoder::Stage {
public:
    virtual ~Stage() = default;
    virtual bool step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) = 0;
    virtual bool atEnd() const = 0;
};

namespace {

// HTTP's zstd coding lets a frame ask for a window of at most 8 MiB.
constexpr int kMostZstdWindowLog = 23;

// gzip, each member after the other; deflate, in the zlib format or raw, told apart by the first
// two bytes as a zlib header (RFC 1950: deflate method, a window of at most 32 KiB, and a check
// that makes the pair a multiple of 31).
class ZlibStage final : public BodyDecoder::Stage {
public:
    explicit ZlibStage(bool gzip) : gzip_(gzip) {}
    ~ZlibStage() override {
        if (initialised_) inflateEnd(&z_);
    }

    bool step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
        if (!initialised_) {
            if (!gzip_) {
                while (headLength_ < 2 && !in.empty()) {
                    head_[headLength_++] = in.front();
                    in = in.subspan(1);
                }
                if (headLength_ < 2) return true;
            }
            const unsigned cmf = head_[0], flg = head_[1];
            const bool zlibWrapped = (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
            const int windowBits = gzip_ ? 16 + MAX_WBITS : zlibWrapped ? MAX_WBITS : -MAX_WBITS;
            if (inflateInit2(&z_, windowBits) != Z_OK) return false;
            initialised_ = true;
        }
        if (headUsed_ < headLength_) {
            std::span<const std::uint8_t> head(head_ + headUsed_, headLength_ - headUsed_);
            if (!inflateSome(head, out)) return false;
            headUsed_ = headLength_ - head.size();
            if (headUsed_ < headLength_) return true; // `out` is full
        }
        return inflateSome(in, out);
    }

    bool atEnd() const override { return ended_ && headUsed_ == headLength_; }

private:
    bool inflateSome(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) {
        while (!out.empty()) {
            if (ended_) {
                if (in.empty()) return true;
                // Bytes after the end: another gzip member, or (a byte that begins none) the
                // header check fails below. A deflate stream has one end.
                if (!gzip_ || inflateReset(&z_) != Z_OK) return false;
                ended_ = false;
            }
            const uInt inAvailable = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
            const uInt outAvailable = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
            z_.next_in = const_cast<Bytef*>(in.data());
            z_.avail_in = inAvailable;
            z_.next_out = out.data();
            z_.avail_out = outAvailable;
            const int result = inflate(&z_, Z_NO_FLUSH);
            const std::size_t took = inAvailable - z_.avail_in, made = outAvailable - z_.avail_out;
            in = in.subspan(took);
            out = out.subspan(made);
            if (result == Z_STREAM_END) {
                ended_ = true;
                continue;
            }
            if (result == Z_BUF_ERROR) return true; // nothing more to do with what came
            if (result != Z_OK) return false;       // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
            // With the input used up and room left, inflate() has made all it can.
            if (in.empty() || (took == 0 && made == 0)) return true;
        }
        return true;
    }

    const bool gzip_;
    z_stream z_{};
    bool initialised_ = false;
    bool ended_ = false;
    // Deflate's first two bytes, kept until both have come and then inflated first.
    std::uint8_t head_[2] = {};
    std::size_t headLength_ = 0;
    std::size_t headUsed_ = 0;
};

class BrotliStage final : public BodyDecoder::Stage {
public:
    BrotliStage() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliStage() override {
        if (state_) BrotliDecoderDestroyInstance(state_);
    }

    bool step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
        if (!state_) return false;
        for (;;) {
            if (ended_) return in.empty(); // a brotli stream has one end
            std::size_t inAvailable = in.size(), outAvailable = out.size();
            const std::uint8_t* nextIn = in.data();
            std::uint8_t* nextOut = out.data();
            const BrotliDecoderResult result =
                BrotliDecoderDecompressStream(state_, &inAvailable, &nextIn, &outAvailable, &nextOut, nullptr);
            in = in.subspan(in.size() - inAvailable);
            out = out.subspan(out.size() - outAvailable);
            switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS: ended_ = true; break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: return true;
            default: return false;
            }
        }
    }

    bool atEnd() const override { return ended_; }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
};

class ZstdStage final : public BodyDecoder::Stage {
public:
    ZstdStage() : context_(ZSTD_createDCtx()) {
        if (context_ && ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kMostZstdWindowLog))) {
            ZSTD_freeDCtx(context_);
            context_ = nullptr;
        }
    }
    ~ZstdStage() override { ZSTD_freeDCtx(context_); }

    bool step(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
        if (!context_) return false;
        while (!out.empty()) {
            ZSTD_inBuffer input{in.data(), in.size(), 0};
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
            in = in.subspan(input.pos);
            out = out.subspan(output.pos);
            if (ZSTD_isError(result)) return false;
            if (input.pos == 0 && output.pos == 0) return true;
            // 0: a frame is decoded and flushed whole. Anything after it begins another frame
            // (or a skippable one), or fails as an unknown frame.
            frameEnded_ = result == 0;
            // With the input used up and room left, everything that could be is flushed.
            if (in.empty()) return true;
        }
        return true;
    }

    bool atEnd() const override { return frameEnded_; }

private:
    ZSTD_DCtx* context_;
    bool frameEnded_ = false;
};

std::unique_ptr<BodyDecoder::Stage> stageFor(ContentCoding coding) {
    switch (coding) {
    case ContentCoding::gzip: return std::make_unique<ZlibStage>(true);
    case ContentCoding::deflate: return std::make_unique<ZlibStage>(false);
    case ContentCoding::br: return std::make_unique<BrotliStage>();
    case ContentCoding::zstd: return std::make_unique<ZstdStage>();
    }
    return nullptr;
}

} // namespace

BodyDecoder::BodyDecoder(const std::vector<ContentCoding>& applied) {
    for (auto coding = applied.rbegin(); coding != applied.rend(); ++coding) stages_.push_back(stageFor(*coding));
    between_.resize(stages_.empty() ? 0 : stages_.size() - 1);
    for (Buffer& buffer : between_) buffer.bytes.resize(kStageBuffer);
}

BodyDecoder::~BodyDecoder() = default;

std::size_t BodyDecoder::decode(std::span<const std::uint8_t>& in, std::span<std::uint8_t> out) {
    if (failed_ || stages_.empty()) return 0;
    if (!in.empty()) started_ = true;
    const std::size_t room = out.size();
    // Each pass moves bytes one stage on, from the coded ones to `out`, each stage taking what
    // the one before made; until `out` is full or a pass moves nothing.
    for (;;) {
        bool moved = false;
        for (std::size_t i = 0; i < stages_.size(); ++i) {
            std::span<const std::uint8_t> source = in;
            if (i > 0) {
                const Buffer& made = between_[i - 1];
                source = {made.bytes.data() + made.begin, made.end - made.begin};
            }
            std::span<std::uint8_t> sink = out;
            if (i + 1 < stages_.size()) {
                Buffer& next = between_[i];
                if (next.begin == next.end) {
                    next.begin = next.end = 0;
                } else if (next.begin > 0 && next.bytes.size() - next.end < next.bytes.size() / 2) {
                    std::memmove(next.bytes.data(), next.bytes.data() + next.begin, next.end - next.begin);
                    next.end -= next.begin;
                    next.begin = 0;
                }
                sink = {next.bytes.data() + next.end, next.bytes.size() - next.end};
            }
            if (sink.empty()) continue;
            const std::size_t sourceBefore = source.size(), sinkBefore = sink.size();
            if (!stages_[i]->step(source, sink)) {
                failed_ = true;
                return 0;
            }
            const std::size_t took = sourceBefore - source.size(), made = sinkBefore - sink.size();
            if (i == 0) in = source;
            else between_[i - 1].begin += took;
            if (i + 1 == stages_.size()) out = sink;
            else between_[i].end += made;
            moved = moved || took > 0 || made > 0;
        }
        if (out.empty() || !moved) break;
    }
    // Room left and coded bytes nobody would take: a stage at its end refused them.
    if (!out.empty() && !in.empty()) {
        failed_ = true;
        return 0;
    }
    return room - out.size();
}

bool BodyDecoder::complete() const {
    if (failed_) return false;
    for (const Buffer& buffer : between_) {
        if (buffer.begin != buffer.end) return false;
    }
    for (const auto& stage : stages_) {
        if (!stage->atEnd()) return false;
    }
    return true;
}

} // namespace net::session
