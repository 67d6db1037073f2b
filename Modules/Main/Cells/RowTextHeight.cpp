/*
 * Measures the height an attributed string takes when wrapped to a given width, with no height
 * limit.
 */
#include "Modules/Main/Cells/RowTextHeight.h"

#include "rich_label/RLLabel.h"

#include <limits>

namespace kit {

double rowTextHeight(const text::AttributedString& string, double width) {
    return rich_label::RLLabel::sizeWithAttributedString(string, {width, std::numeric_limits<double>::max()}, 0).height;
}

} // namespace kit
