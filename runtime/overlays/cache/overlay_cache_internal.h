// What the files of the cache room share among themselves.
#pragma once

// Removes an entry by moving the last one into its place (the ABI sweep).
void overlay_cache_remove(int index);
// The ABI sweep of one canonical folder: every module loaded once to ask its ABI tag, stale
// ones dropped from the index (their files stay), the folder's marker written when all pass.
void abi_preflight_sweep(const char *dir);
// The lazy manifest index built again from every entry's manifest.
void rebuild_lazy_manifest_index(void);
// Every warm slot idle, the warm-up thread stopped.
void overlay_warm_reset(void);
