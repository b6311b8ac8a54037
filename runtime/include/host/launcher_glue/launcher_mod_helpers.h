// The launcher bridge's mod helpers: a catalogue package by its id and the text of a feature's
// selected options, both through the mod runtime's launcher provider. Main thread.
#pragma once
#include <cstddef>

#include "zorvek_launcher_mod_provider.h"

// The capability text a feature's options are appended to, terminator included.
constexpr size_t AE_FEATURE_OPTIONS_TEXT = 384;

// The mod runtime's launcher provider, or the test's (null: the runtime's again).
const ZorvekLauncherCModProvider *ae_mod_provider(void);
void ae_mod_set_provider_for_test(const ZorvekLauncherCModProvider *provider);

// The catalogue's package of this id (exact, case-sensitive): 1 with out filled, else 0.
int ae_mod_package_get_by_id(const char *id, ZorvekLauncherCModPackage *out);

// Appends "=id~value+id~value..." for the feature's options to text (AE_FEATURE_OPTIONS_TEXT
// bytes). An option without an id, or whose id or value holds "=", "+", "~" or a control byte,
// is left out: peers split the text at those. When the whole does not fit, text stays as it was.
// 1 when every option is in the text; 0 when one was left out or the whole did not fit (the
// players would run that feature with different options).
int ae_append_feature_options(char *text, const ZorvekLauncherCModProvider *provider,
                              const ZorvekLauncherCModFeature &feature);
