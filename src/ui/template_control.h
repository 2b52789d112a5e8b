// Building blocks of the dialog templates: one control, its visibility and state read from its
// style, as the dialog manager reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/templates.h"

namespace dlgtemplate {

inline constexpr std::uint32_t kShown = dlgstyle::kChild | dlgstyle::kVisible;

constexpr ControlTemplate Control(int id, ControlKind kind, std::u16string_view className,
                                  std::u16string_view text, int x, int y, int cx, int cy,
                                  std::uint32_t style, int iconResource = 0, int buddyId = 0,
                                  int textLimit = 0) {
    return ControlTemplate{id,
                           kind,
                           className,
                           text,
                           x,
                           y,
                           cx,
                           cy,
                           style,
                           0,
                           (style & dlgstyle::kVisible) != 0,
                           (style & dlgstyle::kDisabled) == 0,
                           iconResource,
                           buddyId,
                           textLimit};
}

}  // namespace dlgtemplate
