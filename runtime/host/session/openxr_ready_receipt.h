// The readiness receipt: one JSON line published once to the path in PSX_OPENXR_READY_FILE when
// the game, a start-up state load (PSX_LOAD_SLOT) and the OpenXR session are up, or when the
// start-up load failed. The path must not exist yet; the file appears whole or not at all.
// Main thread.
#pragma once
#include <cstdint>

// Every game session start adds one.
extern uint64_t g_openxr_ready_execution_generation;

// A start-up load request: the slot (-1 when invalid) and the error name, or null when staged.
void openxr_ready_record_load_request(int slot, const char *error);
// Every frame, with the host frame counter.
void openxr_ready_report_tick(uint64_t frame);

// Tests only: the switches unread and every state to start.
void openxr_ready_reset_for_test(void);
