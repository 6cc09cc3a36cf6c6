#pragma once

namespace wendra::gui {

// Registers the window's built-in files (":/icons/..."). The resource code sits in a static library,
// where nothing else would pull it into the program; call it before the first icon is loaded.
// Repeated calls do no harm.
void InitWindowResources();

}  // namespace wendra::gui
