// The netplay feature list: the features the peers agreed on, with their option values, as one
// text ("a,b=opt~1+other~x"); the netplay commit reads it with these.
#include "mod_runtime_catalogue.h"

namespace PSXZorvekV4 {

// A null or empty list gives no tokens, but empty pieces around commas are kept: "a,,b" gives "a",
// "" and "b".
std::vector<std::string> feat_csv_tokens(const char *list) {
    std::vector<std::string> out;
    if (!list || !*list) return out;
    std::string text(list);
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        out.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return out;
        at = comma + 1;
    }
}

void feat_token_split(const std::string &token, std::string &feature, std::string &options) {
    const size_t eq = token.find('=');
    // Without '=' the position is npos, so substr takes the whole token as the feature;
    // "b=opt~1+other~x" gives "b" and "opt~1+other~x".
    feature = token.substr(0, eq);
    options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

bool feat_csv_wants(const char *list, const std::string &feature) {
    // An empty list wants every feature, so callers must rule out a package that is not offered
    // before asking.
    if (!list || !*list) return true;
    std::string id, options;
    for (const std::string &t : feat_csv_tokens(list)) {
        feat_token_split(t, id, options);
        if (id == feature) return true;
    }
    return false;
}

// Options are set one by one, so a failure leaves the earlier ones set in the store; the netplay
// commit then puts its catalogue backup back.
bool feat_csv_apply_options(ModPackageManager &store, const std::string &package, const std::string &feature,
                            const char *list, std::string *error) {
    std::string id, options;
    for (const std::string &t : feat_csv_tokens(list)) {
        feat_token_split(t, id, options);
        if (id != feature || options.empty()) continue;
        size_t at = 0;
        for (;;) {
            const size_t plus = options.find('+', at);
            const std::string item = options.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
            const size_t tilde = item.find('~');
            // An empty item, as after a trailing '+', has no '~' and fails here too; "opt~" passes
            // with an empty value.
            if (tilde == std::string::npos || tilde == 0) {
                if (error) *error = package + "/" + feature + ": malformed option in netplay mod plan";
                return false;
            }
            const std::string option = item.substr(0, tilde);
            std::string message;
            if (!store.set_feature_option(package, feature, option, item.substr(tilde + 1), &message)) {
                if (error)
                    *error = message.empty() ? package + "/" + feature + ": unsupported netplay option " + option
                                             : message;
                return false;
            }
            // The first token with options for this feature settles the result; later duplicates
            // are not read.
            if (plus == std::string::npos) return true;
            at = plus + 1;
        }
    }
    return true;
}

}  // namespace PSXZorvekV4
