// The preparation window: the only thing drawn while a mod preparation job runs.
#include <cstring>

#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_ui_widgets.h"

namespace {

constexpr float kWidth = 420.0f, kBarHeight = 12.0f;

const char *tr(const char *key) { return launcher_i18n_text(key); }

}  // namespace

void lui_draw_prep_window(LauncherModPreparation *prep, bool close_after_job) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    float progress;
    char label[sizeof prep->label];
    {
        // The lock covers only the copy, so progress and label belong together and no other holder
        // waits while the frame is drawn.
        std::lock_guard<std::mutex> hold(prep->lock);
        progress = prep->progress;
        std::memcpy(label, prep->label, sizeof label);
    }
    // The 0.5 pivot places the window's own middle on the viewport's centre, which keeps it
    // centred as its automatic height (the 0 below) changes with the label.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(kWidth, 0.0f));
    const float *bg = lui_theme()->bg;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(bg[0], bg[1], bg[2], bg[3]));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(tr("Preparing game##launch_commit"), nullptr, flags)) {
        ImGui::TextUnformatted(tr("Preparing your game..."));
        // A negative fraction runs the bar back and forth, driven by the clock.
        const float shown = progress < 0.0f ? -1.0f * (float)ImGui::GetTime() : progress;
        // The empty overlay text suppresses the percentage ImGui would otherwise print on the bar.
        ImGui::ProgressBar(shown, ImVec2(-1.0f, kBarHeight), "");
        if (label[0]) ImGui::TextWrapped("%s", label);
        ImGui::TextWrapped("%s", tr(close_after_job ? "Closing when preparation finishes."
                                                    : "Checking and preparing your selected content. Please wait."));
        // The button only raises the flag; from the next frame the canceling text takes its place.
        // Without commit_with_progress no button is offered.
        if (prep->commit_with_progress && !prep->cancel) {
            if (lui_button(tr("Cancel"))) prep->cancel = true;
        } else if (prep->cancel) {
            ImGui::TextUnformatted(tr("Canceling preparation..."));
        }
    }
    // ImGui requires End even when Begin returned false, so it stays outside the if, and the pop
    // matches the colour pushed above.
    ImGui::End();
    ImGui::PopStyleColor();
}
