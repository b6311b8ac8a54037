// Which mod features and packages the mods pages list: a feature marked hidden is concealed
// while the provider's hide_hidden_features word is set, and otherwise listed only while it is
// enabled (so that it can be switched off). The provider may be null.
#pragma once

#include "zorvek_launcher_mod_provider.h"

int launcher_mod_feature_concealed(const ZorvekLauncherCModProvider *provider, const ZorvekLauncherCModFeature *feature);
int launcher_mod_feature_listed(const ZorvekLauncherCModProvider *provider, const ZorvekLauncherCModFeature *feature);
int launcher_mod_package_listed(const ZorvekLauncherCModProvider *provider, const char *package_id);
int launcher_mod_listed_feature_count(const ZorvekLauncherCModProvider *provider);
