#pragma once

// The look the layer draws where a skin gives no images or colours: dark,
// flat, one accent colour.

#include "ui/ui_types.h"

namespace nurak::ui::look {

inline constexpr UiColor kWindow = 0xFF17181CU;
inline constexpr UiColor kPanel = 0xFF202228U;
inline constexpr UiColor kControl = 0xFF2B2E36U;
inline constexpr UiColor kControlHot = 0xFF363A44U;
inline constexpr UiColor kControlPushed = 0xFF1F2127U;
inline constexpr UiColor kBorder = 0xFF3C404BU;
inline constexpr UiColor kText = 0xFFE8E9EDU;
inline constexpr UiColor kTextDim = 0xFF8D919CU;
inline constexpr UiColor kTextDisabled = 0xFF5C606AU;
inline constexpr UiColor kAccent = 0xFFE4572EU;
inline constexpr UiColor kAccentHot = 0xFFF06B43U;
inline constexpr UiColor kAccentPushed = 0xFFC2471FU;
inline constexpr UiColor kSelection = 0x55E4572EU;

inline constexpr int kRadius = 4;

}  // namespace nurak::ui::look
