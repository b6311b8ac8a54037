// Neutral stand-ins for the overlay loader until it exists: no module runs or is watched.
#include "overlay_loader.h"


// No overlay machinery in this build: there is nothing to prepare.
void overlay_startup_prepare(const OverlayStartupInputs &) {}
