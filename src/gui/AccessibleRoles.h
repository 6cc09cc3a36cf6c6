#pragma once

namespace wendra::gui {

// Gives the window's widgets the roles Qt cannot tell from their classes: the main frame is an
// application window and an etched line is a separator. Without them a screen reader announces a
// nameless "filler" for the window and a nameless "frame" for every line. Installed once; call it
// before the first of these widgets is built (the frame and the pages do).
void InstallAccessibleRoles();

}  // namespace wendra::gui
