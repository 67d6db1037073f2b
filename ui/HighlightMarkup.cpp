/*
 * Cuts the text at ":-:" and writes each piece as one styled segment with its own colour and a
 * shared size of 36 and offset of 0, joined with no separator.
 */
#include "ui/c.h"

#include "platform/core/TextConversions.h"
#include "ui/TextPieces.h"

namespace kit {
namespace {

constexpr std::string_view kMark = "rrrr";

// A number as the markup writes it: six decimals (36.000000).
std::string sixDecimals(double value) { return core::formatFixed(value, 6); }

} // namespace

std::string c::highlightMarkup(std::string_view text) {
    const std::string size = sixDecimals(36), offset = sixDecimals(0);
    std::string markup;
    for (auto piece : cutText(text, ":-:")) {
        std::string_view colour = "999999";
        // For example, "rrrrSale" becomes "Sale" in "FF5B78", while unmarked pieces use "999999".
        if (piece.starts_with(kMark)) {
            piece.remove_prefix(kMark.size());
            colour = "FF5B78";
        }
        markup += "##v:&:";
        markup += piece;
        markup += ",&,c:&:";
        markup += colour;
        // Every segment repeats the same size and offset, so only the colour differs.
        markup += ",&,f:&:" + size + ",&,fo:&:" + offset;
    }
    return markup;
}

} // namespace kit
