// psxrun's --save-slot requests and their outcome (see psxrun_saves.h).
#include "psxrun_saves.h"

#include "psx_log.h"
#include "psx_netplay.h"
#include "savestate.h"

namespace {

enum class Outcome { NotAsked, Asked, Written, Failed, Refused, Replaced };

struct Tracked {
    Outcome outcome = Outcome::NotAsked;
    uint32_t generation = 0;   // the save states' count of finished operations when asked
};

std::vector<Tracked> s_tracked;
int s_asked = -1;   // the request whose save is in progress, -1 none

// The save in progress: written once the save states hold a resume pc for it (asking cleared
// the last one), failed when the last finished operation was a save of its slot that failed.
void take_outcome(const std::vector<PsxRunSaveRequest> &saves) {
    if (s_asked < 0) return;
    Tracked &t = s_tracked[(size_t)s_asked];
    SaveStateStatus st{};
    savestate_get_status(&st);
    if (savestate_last_save_pc()) t.outcome = Outcome::Written;
    else if (st.generation != t.generation && st.last_op == 0 && st.last_slot == saves[(size_t)s_asked].slot && !st.last_ok)
        t.outcome = Outcome::Failed;
    else return;
    s_asked = -1;
}

}  // namespace

void psxrun_saves_vblank(const std::vector<PsxRunSaveRequest> &saves, uint64_t frame) {
    if (s_tracked.size() != saves.size()) s_tracked.assign(saves.size(), Tracked{});
    take_outcome(saves);
    for (size_t i = 0; i < saves.size(); i++) {
        if (saves[i].frame != frame) continue;
        SaveStateStatus st{};
        savestate_get_status(&st);
        // A netplay host saves through the session's barrier: every peer saves the same tick.
        const int asked = psx_netplay_seat_count() > 0 ? psx_netplay_request_save(saves[i].slot) : savestate_request_save(saves[i].slot);
        if (!asked) {
            s_tracked[i].outcome = Outcome::Refused;
            continue;
        }
        // A new save request takes the place of one still queued.
        if (s_asked >= 0) s_tracked[(size_t)s_asked].outcome = Outcome::Replaced;
        s_tracked[i] = Tracked{Outcome::Asked, st.generation};
        s_asked = (int)i;
    }
}

int psxrun_saves_report(const std::vector<PsxRunSaveRequest> &saves, uint64_t last_frame) {
    if (s_tracked.size() != saves.size()) s_tracked.assign(saves.size(), Tracked{});
    take_outcome(saves);
    int missing = 0;
    for (size_t i = 0; i < saves.size(); i++) {
        const PsxRunSaveRequest &r = saves[i];
        const char *why = nullptr;
        switch (s_tracked[i].outcome) {
        case Outcome::Written: break;
        case Outcome::NotAsked: why = "the run ended before that VBlank"; break;
        case Outcome::Asked: why = "no safe point to save at came before the run ended"; break;
        case Outcome::Failed: why = "the save failed"; break;
        case Outcome::Refused: why = "the save states refused the request"; break;
        case Outcome::Replaced: why = "a later --save-slot request took its place before it was written"; break;
        }
        if (!why) continue;
        missing++;
        psx_log_line(stderr, "psxrun", "ERROR: --save-slot %d@%llu: slot %d was not written: %s (%llu VBlanks ran)",
                     r.slot, (unsigned long long)r.frame, r.slot, why, (unsigned long long)last_frame);
    }
    return missing;
}
