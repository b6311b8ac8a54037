// Handlers of the command table's rows for guest memory and registers, pads and input routes,
// save states and session switches, host input and the disc menu, screenshots and images. Each writes one reply.
#pragma once

// Guest memory, registers, VRAM.
void handle_read_ram(int id, const char *line);          // read_ram and dump_ram
void handle_write_ram(int id, const char *line);
void handle_write_bulk(int id, const char *line);
void handle_get_registers(int id, const char *line);
void handle_gte_state(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_set_snapshot(int id, const char *line);
void handle_read_frame_ram(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);

// Pads, routes, save states, switches, host input.
void handle_press(int id, const char *line);
void handle_set_input(int id, const char *line);
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_savestate(int id, const char *line);
void handle_turbo(int id, const char *line);
void handle_event_granularity(int id, const char *line);  // overlay_native_event_granularity
void handle_mod_cmd(int id, const char *line);
void handle_host_key(int id, const char *line);
void handle_host_button(int id, const char *line);
void handle_host_mouse(int id, const char *line);
void handle_host_pause(int id, const char *line);
void handle_runtime_menu(int id, const char *line);
void handle_debug_key(int id, const char *line);
void handle_pad_status(int id, const char *line);
void handle_input_route_status(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
void handle_clear_input(int id, const char *line);

// Screenshots, frame images, capture mark.
void handle_screenshot(int id, const char *line);
void handle_screenshot_file(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_wide_shot(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
void handle_wide_full(int id, const char *line);
// The displayed frame at its full native-wide width as a PNG at path (inside the shots folder):
// null with the size (either pointer may be null), or the refusal text.
const char *write_wide_png(const char *path, int *out_width, int *out_height);
void handle_display_aspect(int id, const char *line);
void handle_window_size(int id, const char *line);
void handle_dynres(int id, const char *line);
void handle_dynres_force(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_capture_mark(int id, const char *line);
void handle_display_ring_get(int id, const char *line);
void handle_display_ring_aux(int id, const char *line);
void handle_present_image_ring_get(int id, const char *line);
void handle_host_osd_shot(int id, const char *line);
void handle_overlay_image(int id, const char *line);
void handle_present_shot(int id, const char *line);

// Presentation.
void handle_perf(int id, const char *line);
void handle_present_ring(int id, const char *line);
void handle_vk_perf(int id, const char *line);

// Widescreen readouts.
void handle_ws_ui_groups(int id, const char *line);
void handle_qelt_freshfix(int id, const char *line);
void handle_ws_backdrop_stretch(int id, const char *line);
void handle_ws_dbg_stretch(int id, const char *line);

// 1 while a capture mark holds the captures frozen (the display ring is then not written).
int debug_server_captures_frozen(void);

// The OpenXR bridge: its status, the eyes' views, the input and hand snapshots, enable and recenter.
void handle_openxr_stats(int id, const char *line);
void handle_openxr_views(int id, const char *line);
void handle_openxr_input(int id, const char *line);
void handle_openxr_hands(int id, const char *line);
void handle_openxr_control(int id, const char *line);

// Stereo and local pairs: their statistics with the published pair and dumped pairs, and dumps.
void handle_stereo_stats(int id, const char *line);
void handle_stereo_dump(int id, const char *line);

// The frame trace's counters and its export ("max" frames, "format" "chrome" or JSON).
void handle_frame_trace(int id, const char *line);
