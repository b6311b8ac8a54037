// Inside the plug-in module loader: the whole check of a module's table and the services handed
// to modules.
#pragma once
#include <string>

#include "psx_mod_plugin_loader.h"

// Empty when the table may register everything it declares; else the first reason it may not.
// `table` holds the module's struct_size bytes, the absent members zero.
std::string mod_plugin_table_refusal(const PsxModPluginTable &table);
const PsxModPluginServices *mod_plugin_services();
