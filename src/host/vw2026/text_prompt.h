#pragma once

#include <string>

#include "sdk/interface_service.h"

namespace RGSync {

// Dialog items of the text prompt (1 and 2 are the dialog's buttons).
inline constexpr int32_t kPromptLabelItem = 4;
inline constexpr int32_t kPromptFieldItem = 5;
inline constexpr int32_t kPromptWidthChars = 45;

// Asks for one line of text in a modal dialog titled `label`: the label above
// an edit field that starts with `default_text`. OK gives the field's text
// (possibly empty); Cancel, closing, or a dialog the host cannot create give
// `default_text`.
std::string RunTextPrompt(VWSdk::IInterfaceService& ui, const std::string& label,
                          const std::string& default_text);

}  // namespace RGSync
