// Text translation: its tables (the GPU tells it of uploads through gpu_mod_hooks.h).
#pragma once

// Start-up: the title's translation tables from its configuration folder, in the default language.
void text_xlate_init(const char *config_folder, const char *default_language);
