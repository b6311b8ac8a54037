// The fixture of whole sessions run in the test process: the host state a session reads, a
// temporary folder for the writable state and the memory cards, the kit ROM as the BIOS.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "freeze_heartbeat.h"
#include "host_settings.h"
#include "host_options.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_session_begin.h"
#include "host_startup_state.h"
#include "psx_env.h"
#include "psx_netplay.h"
#include "psx_test_tempdir.h"

// The process-wide host state a session reads, set for one in-process run.
class SessionRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The state folder is read once and kept (the heartbeat's too): a session would
        // otherwise write its exit trace and beats into an earlier test's folder, made anew.
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        psx_env_forget_all();
        freeze_heartbeat_set_dir(m_dir.path().c_str());
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        host_settings_reset_for_test();
        host_cadence_reset_for_test();
        host_session_reset_for_test();
        host_session_begin_reset_for_test();   // the player's baseline is captured once per process
        m_argv0 = (m_dir.path() / "psxzorvek").string();
        psx_netplay_config_defaults(&m_opt.netplay);
        m_st.bios_path = PSX_GUEST_DIR "/checksum.rom";
        m_st.bios_given = true;
        m_st.memcard_dir = m_dir.path();
    }
    void TearDown() override {
        host_session_set_seams(nullptr);
        host_session_reset_for_test();
        host_settings_update([&](HostSettings &s) { s.headless = s.hidden_window = false; });
        host_settings_reset_for_test();
        unsetenv("PSX_STATE_DIR");
        unsetenv("SDL_AUDIO_DRIVER");
        psx_env_forget_all();
    }
    int run() { return host_session_run(m_argv0.c_str(), m_opt, &m_st); }

    PsxTempDir m_dir;
    std::string m_argv0;
    HostStartupOptions m_opt;
    HostStartupState m_st;
};

