// A package as "name = value" fields, the form in which the manifest corpus names what a read
// must produce: "id", "features.count", "features[0].id", "options[1].choices" ...
#pragma once
#include <map>
#include <string>

#include "mod_package.h"

// Booleans read "true"/"false", enumerations their manifest texts, lists of texts and condition
// sets are joined with ',' ("a,b", "mode=fast,speed=2"), choices as "value:label".
std::map<std::string, std::string> mod_package_fields(const PSXZorvekV4::ModPackage &package);
