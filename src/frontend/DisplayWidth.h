#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wendra::frontend {

// Columns a text takes on a terminal, as wcwidth counts them: East Asian wide and fullwidth
// characters two, combining marks and zero-width characters none, controls none, everything else
// one. The text is UTF-8; a byte that starts no valid sequence counts one column (terminals show a
// replacement character for it). Independent of the C library's locale.
class CDisplayWidth {
public:
    // The columns of one code point (0, 1 or 2).
    static int Of(char32_t codePoint);
    static std::size_t Of(std::string_view text);
    // The longest start of `text` that takes at most `columns`, never splitting a character.
    static std::string Cut(std::string_view text, std::size_t columns);
    // `text` in at most `columns`, its middle replaced by "…" when it is longer.
    static std::string ElideMiddle(std::string_view text, std::size_t columns);
};

}  // namespace wendra::frontend
