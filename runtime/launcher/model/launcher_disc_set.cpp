// The disc set: each disc's number, label and path (the player's override, else the host's
// default), selecting a disc, and filling missing discs from the folder of a located one.
#include <cstring>

#include "launcher_game_file.h"
#include "launcher_model_internal.h"

namespace {

// Finds which file each disc of a set plays from and keeps the chosen disc in step with the game
// file. A disc's path is the player's override when that is not empty, else the host's default,
// and a disc counts as ready when that file opens. Selecting a disc, or changing the selected
// disc's path, hands the path to launcher_model_set_rom, which judges the file again. Autofill
// takes the first ready disc, swaps the disc number in its path for each disc that is not ready,
// and stores a rewritten path only if that file opens.
bool in_set(const LauncherModel *m, int index) { return m && index >= 0 && index < m->disc_count; }

// Only A to Z are folded, so the result does not depend on the locale, and bytes above 127 pass
// unchanged.
int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The word must be given in lower case, since only s is folded. The end of s differs from any
// letter of the word, so a short s fails without being read past its end.
bool word_at(const char *s, const char *word) {
    for (; *word; s++, word++)
        if (ascii_lower((unsigned char)*s) != *word) return false;
    return true;
}

// Rewrites every "<word><sep><from>" of path not followed by another digit (the word's letters in
// any case, kept as they stand) with `to` in place of `from`; the number of rewrites, 0 when the
// result would not fit.
int rewrite_disc_number(const char *path, const char *word, const char *sep, int from, int to, char *out, size_t size) {
    char from_text[16], to_text[16];
    std::snprintf(from_text, sizeof from_text, "%d", from);
    std::snprintf(to_text, sizeof to_text, "%d", to);
    const size_t word_len = std::strlen(word), sep_len = std::strlen(sep), from_len = std::strlen(from_text);
    size_t len = 0;
    int rewrites = 0;
    for (const char *p = path; *p;) {
        const char *num = p + word_len + sep_len;
        // The digit test keeps disc 1 from matching inside "Disc 10". The tests run left to right,
        // so num is read only once the word and separator have matched before it.
        const bool hit = word_at(p, word) && std::strncmp(p + word_len, sep, sep_len) == 0 &&
                         std::strncmp(num, from_text, from_len) == 0 && !(num[from_len] >= '0' && num[from_len] <= '9');
        // On a hit the word and separator are copied from the path itself, which keeps their case;
        // otherwise one character is copied. With from 1 and to 2, "Disc 1/Game (Disc 1).cue"
        // becomes "Disc 2/Game (Disc 2).cue" and the result is 2.
        const size_t keep = hit ? word_len + sep_len : 1;
        const char *insert = hit ? to_text : "";
        const size_t insert_len = std::strlen(insert);
        // Using >= leaves a byte for the terminator. On this return out is not terminated, so a
        // caller may use it only after a non-zero result.
        if (len + keep + insert_len >= size) return 0;
        std::memcpy(out + len, p, keep);
        len += keep;
        std::memcpy(out + len, insert, insert_len);
        len += insert_len;
        p += hit ? word_len + sep_len + from_len : 1;
        rewrites += hit;
    }
    out[len] = 0;
    return rewrites;
}

}  // namespace

// Kept for the launcher's disc page.
int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

// Gives -1 when there is no set; otherwise the stored index is clamped, so a stored 5 in a set of
// three reads as 2.
int launcher_model_disc_selected(const LauncherModel *m) {
    if (!m || m->disc_count < 1) return -1;
    return lm_clamp(m->disc_selected, 0, m->disc_count - 1);
}

// A disc without a positive number of its own is numbered by position, so index 1 is disc 2. An
// index outside the set gives 0.
int launcher_model_disc_number(const LauncherModel *m, int index) {
    if (!in_set(m, index)) return 0;
    return m->discs[index].number > 0 ? m->discs[index].number : index + 1;
}

// Kept for the launcher's disc page.
const char *launcher_model_disc_label(LauncherModel *m, int index) {
    if (!in_set(m, index)) return "";
    const char *label = m->discs[index].label;
    if (label && *label) return label;
    // Each disc has its own buffer in the model, so made-up labels of several discs can be held at
    // the same time.
    std::snprintf(m->disc_label[index], sizeof m->disc_label[index], "Disc %d", launcher_model_disc_number(m, index));
    return m->disc_label[index];
}

const char *launcher_model_disc_path(const LauncherModel *m, int index) {
    if (!in_set(m, index)) return "";
    if (m->disc_path_override[index][0]) return m->disc_path_override[index];
    return m->discs[index].default_path ? m->discs[index].default_path : "";
}

// Kept for the launcher's disc page.
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int index) {
    if (!in_set(m, index) || !m->discs[index].default_path) return "";
    return lm_file_name_part(m->discs[index].default_path);
}

int launcher_model_disc_ready(const LauncherModel *m, int index) {
    return in_set(m, index) && lm_file_opens(launcher_model_disc_path(m, index));
}

// Opens the file of each disc that has a path on every call, so the count follows the disk and
// nothing is cached.
int launcher_model_discs_ready_count(const LauncherModel *m) {
    int n = 0;
    for (int i = 0; m && i < m->disc_count; i++) n += launcher_model_disc_ready(m, i);
    return n;
}

// Kept for the launcher's disc page.
void launcher_model_select_disc(LauncherModel *m, int index) {
    if (!in_set(m, index) || index == m->disc_selected) return;
    // Set before launcher_model_set_rom, which reads disc_selected to decide which slot a file
    // matching no disc belongs to.
    m->disc_selected = index;
    char path[512];
    // A local copy, because launcher_model_set_rom can write to the override that the returned
    // pointer may point into.
    lm_copy(path, sizeof path, launcher_model_disc_path(m, index));
    launcher_model_set_rom(m, path);
}

void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path) {
    if (!in_set(m, index)) return;
    // An empty path clears the override, and the disc falls back to the host's default.
    lm_copy(m->disc_path_override[index], sizeof m->disc_path_override[index], path);
    // Only the selected disc is the current game file, so a change to another slot needs no new
    // verdict.
    if (index != launcher_model_disc_selected(m)) return;
    char chosen[512];
    lm_copy(chosen, sizeof chosen, launcher_model_disc_path(m, index));
    launcher_model_set_rom(m, chosen);
}

// Kept for the launcher's disc page.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
    if (!m || m->disc_count < 2) return 0;
    int source = -1;
    for (int i = 0; i < m->disc_count && source < 0; i++)
        if (launcher_model_disc_ready(m, i)) source = i;
    if (source < 0) return 0;
    char located[512];
    // Copied once, so later candidates are built from the same path while the loop fills other
    // slots.
    lm_copy(located, sizeof located, launcher_model_disc_path(m, source));
    const int from = launcher_model_disc_number(m, source);
    static const char *const kWords[] = {"disc", "cd"};
    static const char *const kSeps[] = {" ", ""};
    int filled = 0;
    for (int i = 0; i < m->disc_count; i++) {
        if (i == source || launcher_model_disc_ready(m, i)) continue;
        const int to = launcher_model_disc_number(m, i);
        bool done = false;
        // Tries "disc 1", "disc1", "cd 1" and "cd1" in that order and stops at the first rewritten
        // path that opens.
        for (int w = 0; w < 2 && !done; w++)
            for (int s = 0; s < 2 && !done; s++) {
                char candidate[512];
                if (rewrite_disc_number(located, kWords[w], kSeps[s], from, to, candidate, sizeof candidate) &&
                    lm_file_opens(candidate)) {
                    launcher_model_set_disc_path(m, i, candidate);
                    done = true;
                }
            }
        filled += done;
    }
    return filled;
}
