#include "launcher_bridge_state.h"

LauncherBridgeState g_launcher_bridge;
