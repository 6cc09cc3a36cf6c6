#include "gui/WindowResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function of the global namespace.
static void InitWendraQrc() {
    Q_INIT_RESOURCE(wendra);
}

namespace wendra::gui {

void InitWindowResources() {
    InitWendraQrc();
}

}  // namespace wendra::gui
