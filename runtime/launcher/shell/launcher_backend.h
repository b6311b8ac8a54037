// The launcher's pages and their frame loop.
#pragma once

// Whether this build holds the launcher's pages; without them no launcher window opens.
int launcher_backend_pages_built(void);
