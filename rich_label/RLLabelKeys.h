/*
 * Declares the string keys a rich label stores on attributed text to mark links, their pressed
 * look, handlers and parameters, inline images with their size and line alignment, run backgrounds
 * and strikethrough. It also declares the names whose hashes tag the views it inserts. The keys
 * are plain constants and call no code; RLTagForName is the only function.
 */
#pragma once
// The rich label's attribute vocabulary. Every key's text is its own name. The label's keys are
// invisible to the text layer but split glyph runs wherever their values change.

#include <string>
#include <string_view>

namespace rich_label {

// Because any change in value splits a run, two adjacent links given different identifiers or
// ranges stay in separate runs.
inline constexpr std::string_view kRLLinkAttributesName = "kRLLinkAttributesName";
inline constexpr std::string_view kRLActiveLinkAttributesName = "kRLActiveLinkAttributesName";
inline constexpr std::string_view kRLIsLinkAttributesName = "kRLIsLinkAttributesName";
inline constexpr std::string_view kRLLinkIdentifierAttributesName = "kRLLinkIdentifierAttributesName";
inline constexpr std::string_view kRLLinkLengthAttributesName = "kRLLinkLengthAttributesName";
inline constexpr std::string_view kRLLinkRangeAttributesName = "kRLLinkRangeAttributesName";
inline constexpr std::string_view kRLLinkParameterAttributesName = "kRLLinkParameterAttributesName";
inline constexpr std::string_view kRLClickLinkBlockAttributesName = "kRLClickLinkBlockAttributesName";
inline constexpr std::string_view kRLLongPressBlockAttributesName = "kRLLongPressBlockAttributesName";
inline constexpr std::string_view kRLLinkNeedRedrawnAttributesName = "kRLLinkNeedRedrawnAttributesName";
// The four keys after the image attribute name lack the AttributesName suffix that the attribute
// names around them carry.
inline constexpr std::string_view kRLImageAttributeName = "kRLImageAttributeName";
inline constexpr std::string_view kRLImage = "kRLImage";
inline constexpr std::string_view kRLImageWidth = "kRLImageWidth";
inline constexpr std::string_view kRLImageHeight = "kRLImageHeight";
inline constexpr std::string_view kRLImageLineVerticalAlignment = "kRLImageLineVerticalAlignment";
inline constexpr std::string_view kRLLinkStringIdentifierAttributesName = "kRLLinkStringIdentifierAttributesName";
// Only the fill and stroke colors have Active counterparts; line width and corner radius have
// none.
inline constexpr std::string_view kRLBackgroundFillColor = "kRLBackgroundFillColor";
inline constexpr std::string_view kRLBackgroundStrokeColor = "kRLBackgroundStrokeColor";
inline constexpr std::string_view kRLBackgroundLineWidth = "kRLBackgroundLineWidth";
inline constexpr std::string_view kRLBackgroundLineCornerRadius = "kRLBackgroundLineCornerRadius";
inline constexpr std::string_view kRLActiveBackgroundFillColor = "kRLActiveBackgroundFillColor";
inline constexpr std::string_view kRLActiveBackgroundStrokeColor = "kRLActiveBackgroundStrokeColor";
inline constexpr std::string_view kRLStrikethroughStyleAttributeName = "kRLStrikethroughStyleAttributeName";
inline constexpr std::string_view kRLStrikethroughColorAttributeName = "kRLStrikethroughColorAttributeName";

// View tags are the hash of these names (RLTagForName).
inline constexpr std::string_view kRLInsertViewTag = "kRLInsertViewTag";
// Both tags come from RLTagForName, so one name always maps to one tag; RLLabelLinkModel's
// constructor finds the kRLInsertViewTag view inside an inserted container this way.
inline constexpr std::string_view kRLInsertBackViewTag = "kRLInsertBackViewTag";

// Maps a key name to the long tag used with viewWithTag.
long RLTagForName(std::string_view name);

} // namespace rich_label
