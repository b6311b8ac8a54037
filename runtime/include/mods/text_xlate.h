// Text translation: its tables (the GPU tells it of uploads through gpu_mod_hooks.h).
#pragma once

// Start-up: the title's translation tables from its configuration folder, in the default language.
void text_xlate_init(const char *config_folder, const char *default_language);
// The debug view of the tables for the sub-view sub ("stats" and others) into out (at most size
// bytes): the length written, or a negative value when there is nothing to show.
int text_xlate_debug_json(const char *sub, char *out, int size);
