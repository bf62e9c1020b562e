// Xlib's macros stay in this file, away from the project's own headers.
#include "tests/WindowManagerAtoms.h"

namespace x_display {
void prepareDisplay() { internWindowManagerAtoms(); }
}  // namespace x_display
