#pragma once
// The texts a user meets in every front end beside the fields' own (kestrel/fields.hpp).

#include <string_view>

namespace kestrel {

inline constexpr std::string_view START_BUTTON_TEXT = "シミュレーション開始！";
// The caption of the box that shows a failed rule's message.
inline constexpr std::string_view MESSAGE_CAPTION = "メッセージ";

}  // namespace kestrel
