/*
 * Turns stretches of attributed text into configured link runs, and inserts images as
 * one-character placeholders whose size comes from a run delegate. RLLabelConfigure collects a
 * normal and a pressed attribute map. The configureLinkAttributedString overloads each work on a
 * copy of the given string and return it. They find their target as a range, an insertion index,
 * every or first occurrence of plain text, or occurrences of attributed text whose first character
 * carries the same string identifier that linkAttStr stamps. Each found range goes through
 * configureRanges to stampLink, which writes the attribute maps, parameter, blocks, link flag,
 * length and a random identifier. An out-of-range range or index is logged and leaves the copy
 * unchanged.
 */
#include "rich_label/RLLabelConfigure.h"

#include "platform/core/Log.h"
#include "platform/core/TextConversions.h"
#include "platform/gfx/Font.h"
#include "platform/text/AttributeNames.h"
#include "platform/text/BoxedValue.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RunDelegate.h"
#include "rich_label/RLLabelKeys.h"

#include <functional>
#include <random>

namespace rich_label {

using text::AttributedString;
using text::Range;

// Equal names always give equal tags, because the tag is the standard string hash converted to
// long; different names can still share a tag.
long RLTagForName(std::string_view name) { return static_cast<long>(std::hash<std::string_view>{}(name)); }

namespace {

// A map that is present but empty counts as absent, so removing every key from a configure's map
// turns that kind of stamping off.
bool usable(const std::optional<RLAttributes>& attributes) { return attributes && !attributes->empty(); }

std::uint32_t randomIdentifier() {
    // The engine is seeded once, on first use, from the random device; each call then returns its
    // next 32-bit output, which becomes a link's identifier.
    static std::random_device device;
    static std::mt19937 engine(device());
    return static_cast<std::uint32_t>(engine());
}

// Yields the font held under the font attribute key; stampLink uses it to compare the normal and
// the pressed fonts.
const gfx::Font* fontIn(const RLAttributes& attributes) {
    return text::unbox<gfx::Font>(attributes.find(text::kFontAttributeName));
}

// The link keys shared by range and placeholder configuration.
void stampLink(AttributedString& s, Range range, const std::optional<RLAttributes>& linkAttributes,
               const std::optional<RLAttributes>& activeLinkAttributes, const core::Value& parameter,
               const RLLinkBlock& click, const RLLinkBlock& longPress, bool islink, bool stampNeedRedrawn) {
    // Both fonts stay null unless their maps are usable, so a link that lacks either a normal or a
    // pressed font is never flagged for redrawing.
    const gfx::Font* linkFont = nullptr;
    const gfx::Font* activeFont = nullptr;
    if (usable(linkAttributes)) {
        linkFont = fontIn(*linkAttributes);
        s.addAttribute(kRLLinkAttributesName, *linkAttributes, range);
    }
    if (usable(activeLinkAttributes)) {
        activeFont = fontIn(*activeLinkAttributes);
        s.addAttribute(kRLActiveLinkAttributesName, *activeLinkAttributes, range);
    }
    if (stampNeedRedrawn) {
        // True only when both fonts exist and differ in family, weight or point size. For example,
        // 15pt normal and 17pt pressed in the same family gives true, while a pressed style that
        // only changes colour has no font and gives false.
        bool differ = linkFont && activeFont &&
                      (linkFont->family != activeFont->family || linkFont->weight != activeFont->weight ||
                       linkFont->pointSize != activeFont->pointSize);
        s.addAttribute(kRLLinkNeedRedrawnAttributesName, differ, range);
    }
    // A null parameter and empty blocks leave their keys unset on the range, instead of stamping
    // empty values.
    if (!parameter.isNull()) s.addAttribute(kRLLinkParameterAttributesName, parameter, range);
    if (click) s.addAttribute(kRLClickLinkBlockAttributesName, text::box(click), range);
    if (longPress) s.addAttribute(kRLLongPressBlockAttributesName, text::box(longPress), range);
    // A link range records its own length, for example 4 for range {6, 4}, and a fresh identifier.
    // A non-link range is marked false with length 0 and gets no identifier.
    if (islink) {
        s.addAttribute(kRLIsLinkAttributesName, true, range);
        s.addAttribute(kRLLinkIdentifierAttributesName, randomIdentifier(), range);
        s.addAttribute(kRLLinkLengthAttributesName, static_cast<unsigned long>(range.length), range);
    } else {
        s.addAttribute(kRLIsLinkAttributesName, false, range);
        s.addAttribute(kRLLinkLengthAttributesName, 0, range);
    }
}

// Reads a numeric entry of an image's info dictionary as a float; a missing or non-numeric entry
// reads as 0, which makes that side of the box zero.
float metric(const core::Value& reference, std::string_view key) {
    const core::Value* v = reference.find(key);
    return v && v->isNumber() ? static_cast<float>(core::doubleValue(*v)) : 0.0f;
}

} // namespace

// A null value or an empty key is ignored; the first accepted key creates the map from an empty
// one.
void RLLabelConfigure::addAttributes(const core::Value& value, std::string_view key) {
    if (value.isNull() || key.empty()) return;
    RLAttributes next = attributes.value_or(RLAttributes{});
    next.set(std::string(key), value);
    attributes = std::move(next);
}

void RLLabelConfigure::removeAttributesForKey(std::string_view key) {
    // Without a map or a key there is nothing to erase; erasing the last key leaves an empty map,
    // which stamping treats as no attributes.
    if (!attributes || key.empty()) return;
    attributes->erase(key);
}

void RLLabelConfigure::addActiveAttributes(const core::Value& value, std::string_view key) {
    // Follows the same rules as addAttributes, for the map that applies while a link is pressed.
    if (value.isNull() || key.empty()) return;
    RLAttributes next = activeLinkAttributes.value_or(RLAttributes{});
    next.set(std::string(key), value);
    activeLinkAttributes = std::move(next);
}

void RLLabelConfigure::removeActiveLinkAttributesForKey(std::string_view key) {
    if (!activeLinkAttributes || key.empty()) return;
    activeLinkAttributes->erase(key);
}

// Works on a copy and returns it. The range must end within the text: for a length of 10, {7, 3}
// is stamped, but {8, 3} ends at 11 and is only logged.
AttributedString RLLabelConfigure::configureLinkAttributedString(
    const AttributedString& string, Range range, const std::optional<RLAttributes>& linkAttributes,
    const std::optional<RLAttributes>& activeLinkAttributes, const core::Value& parameter,
    const RLLinkBlock& clickLinkBlock, const RLLinkBlock& longPressBlock, bool islink) {
    AttributedString copy = string;
    if (range.end() > copy.length()) {
        core::log("RLLabelConfigure: range " + text::rangeToString(range) + " lies outside a text of length " +
                  std::to_string(copy.length()) + "; nothing configured");
        return copy;
    }
    // Ranges stamped here get the need-redrawn flag; image placeholders do not.
    stampLink(copy, range, linkAttributes, activeLinkAttributes, parameter, clickLinkBlock, longPressBlock, islink,
              true);
    return copy;
}

// Configures each range in turn, each on the previous result, so every range gets its own link
// identifier.
namespace {

AttributedString configureRanges(const AttributedString& string, const std::vector<Range>& ranges,
                                                   const std::optional<RLAttributes>& linkAttributes,
                                                   const std::optional<RLAttributes>& activeLinkAttributes,
                                                   const core::Value& parameter, const RLLinkBlock& clickLinkBlock,
                                                   const RLLinkBlock& longPressBlock, bool islink) {
    // An empty range list returns an unchanged copy. A range outside the text is logged and
    // skipped, while later ranges are still stamped on the result.
    AttributedString result = string;
    for (Range r : ranges)
        result = RLLabelConfigure::configureLinkAttributedString(result, r, linkAttributes, activeLinkAttributes,
                                                                 parameter, clickLinkBlock, longPressBlock, islink);
    return result;
}

} // namespace

// Inserts one object replacement character carrying the image at index. The index may equal the
// length, which appends; an index past the end is only logged.
AttributedString RLLabelConfigure::configureLinkAttributedString(
    const AttributedString& string, const core::Value& image, gfx::Size imageSize, std::size_t index,
    std::int64_t verticalAlignment, const std::optional<RLAttributes>& linkAttributes,
    const std::optional<RLAttributes>& activeLinkAttributes, const core::Value& parameter,
    const RLLinkBlock& clickLinkBlock, const RLLinkBlock& longPressBlock, bool islink) {
    AttributedString copy = string;
    if (index > copy.length()) {
        core::log("RLLabelConfigure: insertion index " + std::to_string(index) + " lies outside a text of length " +
                  std::to_string(copy.length()) + "; nothing inserted");
        return copy;
    }
    // The image, its size and its line alignment go into one dictionary. That dictionary serves
    // both as the run delegate's reference and as the image attribute, so the box metrics and the
    // image attribute come from the same value.
    core::Dictionary imageInfo{{std::string(kRLImage), image},
                               {std::string(kRLImageWidth), imageSize.width},
                               {std::string(kRLImageHeight), imageSize.height},
                               {std::string(kRLImageLineVerticalAlignment), static_cast<long long>(verticalAlignment)}};
    core::Value reference(imageInfo);
    // The box is as tall as the image above the baseline and as wide as it; the sizes are read
    // at single precision, as the box's metrics are.
    auto delegate = std::make_shared<const text::RunDelegate>(
        text::RunDelegate::Callbacks{[](const core::Value& r) { return double(metric(r, kRLImageHeight)); },
                                     [](const core::Value&) { return 0.0; },
                                     [](const core::Value& r) { return double(metric(r, kRLImageWidth)); }},
        reference);
    // The placeholder has length 1, so the link stamp covers {0, 1}; it is stamped without the
    // need-redrawn flag before it is inserted.
    AttributedString placeholder(std::u16string(1, text::kObjectReplacementCharacter),
                                 {{std::string(text::kRunDelegateAttributeName), text::box(text::RunDelegatePtr(delegate))},
                                  {std::string(kRLImageAttributeName), reference}});
    stampLink(placeholder, {0, 1}, linkAttributes, activeLinkAttributes, parameter, clickLinkBlock, longPressBlock,
              islink, false);

    // The paragraph style comes from the target's first character. Failing that, it comes from the
    // link attributes, and failing both, from a new char-wrapping style. It is then applied over
    // the whole result, replacing any other paragraph styles in it.
    const core::Value* style = copy.empty() ? nullptr : copy.attributeAt(text::kParagraphStyleAttributeName, 0);
    if ((!style || style->isNull()) && linkAttributes) style = linkAttributes->find(text::kParagraphStyleAttributeName);
    core::Value chosen;
    if (style && !style->isNull()) {
        chosen = *style;
    } else {
        text::ParagraphStyle wrapping;
        wrapping.lineBreakMode = text::LineBreakMode::charWrap;
        chosen = text::box(wrapping);
    }
    // Insertion shifts later text by one: inserting into "ab" at 1 gives a, placeholder, b, and
    // the style then covers {0, 3}.
    copy.insert(placeholder, index);
    copy.addAttribute(text::kParagraphStyleAttributeName, chosen, {0, copy.length()});
    return copy;
}

AttributedString RLLabelConfigure::configureLinkAttributedString(
    const AttributedString& string, std::u16string_view withString, bool sameStringEnable,
    const std::optional<RLAttributes>& linkAttributes, const std::optional<RLAttributes>& activeLinkAttributes,
    const core::Value& parameter, const RLLinkBlock& clickLinkBlock, const RLLinkBlock& longPressBlock, bool islink) {
    std::vector<Range> ranges;
    // With sameStringEnable every occurrence found by the range search is configured, each with
    // its own identifier. Otherwise only the first is configured, and no match returns an
    // unchanged copy.
    if (sameStringEnable) {
        ranges = getLinkStringRangeArray(withString, string);
    } else if (Range first = getFirstRangeWithString(withString, string); first.location != text::kNotFound) {
        ranges.push_back(first);
    }
    return configureRanges(string, ranges, linkAttributes, activeLinkAttributes, parameter, clickLinkBlock,
                           longPressBlock, islink);
}

AttributedString RLLabelConfigure::configureLinkAttributedString(
    const AttributedString& string, const AttributedString& withAttString, bool sameStringEnable,
    const std::optional<RLAttributes>& linkAttributes, const std::optional<RLAttributes>& activeLinkAttributes,
    const core::Value& parameter, const RLLinkBlock& clickLinkBlock, const RLLinkBlock& longPressBlock, bool islink) {
    std::vector<Range> ranges;
    // Works like the plain-text overload, but an occurrence counts only when its first character
    // carries the same string identifier as the first character of withAttString.
    if (sameStringEnable) {
        ranges = getLinkAttStringRangeArray(withAttString, string);
    } else if (Range first = getFirstRangeWithAttString(withAttString, string); first.location != text::kNotFound) {
        ranges.push_back(first);
    }
    return configureRanges(string, ranges, linkAttributes, activeLinkAttributes, parameter, clickLinkBlock,
                           longPressBlock, islink);
}

AttributedString RLLabelConfigure::configureAttrString(const AttributedString& string, const std::string&,
                                                       const std::shared_ptr<RLLabelConfigure>& configure,
                                                       const std::vector<Range>& linkRangeAry) {
    // A null configure returns the string unchanged. Otherwise the configure's maps, parameter,
    // blocks and link flag are stamped over each given range in turn.
    if (!configure) return string;
    return configureRanges(string, linkRangeAry, configure->attributes, configure->activeLinkAttributes,
                           configure->parameter, configure->clickLinkBlock, configure->longPressBlock,
                           configure->isLink);
}

AttributedString RLLabelConfigure::linkAttStr(std::string_view text, const std::optional<RLAttributes>& attributes,
                                              const std::string& identifier) {
    AttributedString s(text, attributes.value_or(RLAttributes{}));
    // Tags the whole text with the identifier, over {0, length}, so the attributed-string searches
    // can later tell this text apart from equal characters elsewhere.
    s.addAttribute(kRLLinkStringIdentifierAttributesName, identifier, {0, s.length()});
    return s;
}

Range RLLabelConfigure::getFirstRangeWithString(std::u16string_view string, const AttributedString& inAttString) {
    // Returns the first occurrence as reported by the attributed string's own search.
    return inAttString.find(string);
}

std::vector<Range> RLLabelConfigure::getLinkStringRangeArray(std::u16string_view string,
                                                             const AttributedString& inAttString) {
    std::vector<Range> ranges;
    // Starts from {0, 0}, so the first match's location is its offset in the whole text.
    return getRangeArrayWithString(string, inAttString.characters(), {0, 0}, ranges);
}

std::vector<Range>& RLLabelConfigure::getRangeArrayWithString(std::u16string_view string, std::u16string_view inString,
                                                              Range lastRange, std::vector<Range>& rangeArray) {
    // Left to right, without overlaps, until the first miss.
    while (!string.empty()) {
        std::size_t at = inString.find(string);
        if (at == std::u16string_view::npos) break;
        // inString has been cut past each earlier match, so a match's offset is the previous
        // match's end plus at. For example, "ab" in "xabab" gives {1, 2}, then {3, 2}.
        Range found{lastRange.location + lastRange.length + at, string.size()};
        rangeArray.push_back(found);
        // Searching resumes after the whole match, so "aa" in "aaa" yields only {0, 2}; an empty
        // search string skips the loop and yields no ranges.
        inString = inString.substr(at + string.size());
        lastRange = found;
    }
    return rangeArray;
}

namespace {

const core::Value* identifierAt(const AttributedString& s, std::size_t index) {
    // An index past the end, a missing identifier and a null identifier all count alike as no
    // identifier.
    if (index >= s.length()) return nullptr;
    const core::Value* v = s.attributeAt(kRLLinkStringIdentifierAttributesName, index);
    return v && !v->isNull() ? v : nullptr;
}

} // namespace

Range RLLabelConfigure::getFirstRangeWithAttString(const AttributedString& attString,
                                                   const AttributedString& inAttString) {
    // The characters are matched first; the identifier check then decides whether that one match
    // counts.
    Range first = inAttString.find(attString.characters());
    if (first.location == text::kNotFound) return first;
    // Only the first textual occurrence is looked at.
    const core::Value* found = identifierAt(inAttString, first.location);
    const core::Value* wanted = identifierAt(attString, 0);
    // If either side lacks an identifier there is no match. A first occurrence with a different
    // identifier gives not-found even when a later occurrence would match.
    if (found && wanted && *found == *wanted) return first;
    return {text::kNotFound, 0};
}

std::vector<Range> RLLabelConfigure::getLinkAttStringRangeArray(const AttributedString& attString,
                                                                const AttributedString& inAttString) {
    std::vector<Range> out;
    out.reserve(3);
    // The searched text's identifier is read once, from its first character; without one, no
    // occurrence is kept.
    const core::Value* wanted = identifierAt(attString, 0);
    for (Range r : getLinkStringRangeArray(attString.characters(), inAttString)) {
        const core::Value* found = identifierAt(inAttString, r.location);
        // An occurrence is kept only when the identifier at its first character equals the wanted
        // one; the characters after the first are not compared.
        if (found && wanted && *found == *wanted) out.push_back(r);
    }
    return out;
}

} // namespace rich_label
