#!/usr/bin/env python3
"""Checks the launcher records' layout against ctypes structures written from their published
tables. Reads the probe's lines ("record field offset" and "record sizeof size") from the file
given and prints every difference; exit status 1 when there is one."""
import sys
from ctypes import Structure, c_char, c_float, c_int32, c_int64, c_uint8, c_uint32, c_uint64, c_void_p, sizeof


class NetplayLaunch(Structure):
    _fields_ = [
        ("valid", c_int32), ("local_seat", c_int32), ("reserved", c_int32),
        ("host_endpoint", c_char * 64), ("guest_endpoint", c_char * 64),
        ("session_id", c_int32), ("input_delay", c_int32), ("prediction", c_int32), ("player_count", c_int32),
        ("seated", c_int32), ("plan_word", c_int32), ("force_input_relay", c_int32),
        ("option_a", c_int32), ("option_b", c_int32), ("reserved_a", c_int32),
        ("spectator", c_int32), ("spectator_slot", c_int32), ("option_c", c_int32), ("spectators_on", c_int32),
        ("seat_table_valid", c_int32), ("seat_table", c_int32 * 8), ("plan_extra", c_int32),
        ("reserved_b", c_int32), ("ice", c_int32), ("reserved_c", c_int32),
    ]


class Settings(Structure):
    _fields_ = [
    ("video_mode", c_int32),
    ("scale", c_int32),
    ("fullscreen", c_int32),
    ("ignore_aspect", c_int32),
    ("linear_filter", c_int32),
    ("widescreen", c_int32),
    ("display_aspect", c_int32),
    ("audio_enabled", c_int32),
    ("audio_rate", c_int32),
    ("volume", c_int32),
    ("input_source", c_int32 * 8),
    ("deadzone_pct", c_int32 * 8),
    ("skip_launcher", c_int32),
    ("msu1", c_int32),
    ("msu1_dir", c_char * 512),
    ("pad_mode", c_int32 * 8),
    ("aspect", c_int32),
    ("window_width", c_int32),
    ("renderer", c_int32),
    ("supersampling", c_int32),
    ("aa_samples", c_int32),
    ("texture_filter", c_int32),
    ("screen_kind", c_int32),
    ("frame_interp", c_int32),
    ("interp_fps", c_int32),
    ("spu_hq", c_int32),
    ("skip_fmv", c_int32),
    ("turbo_loads", c_int32),
    ("language", c_int32),
    ("bios_path", c_char * 512),
    ("memcard_path", (c_char * 512) * 2),
    ("memcard_enabled", c_int32 * 2),
    ("audio_device", c_char * 128),
    ("tpak_rom", (c_char * 512) * 4),
    ("tpak_save", (c_char * 512) * 4),
    ("tpak_enabled", c_int32 * 4),
    ("mouse_aim", c_int32),
    ("mouse_sensitivity", c_float),
    ("mouse_invert_x", c_int32),
    ("mouse_invert_y", c_int32),
    ("mouse_bind", c_int32 * 3),
    ("integer_scale", c_int32),
    ("hdpack", c_int32),
    ("hdpack_dir", c_char * 512),
    ("ws_cells", c_int32),
    ("adaptive_view", c_int32),
    ("player_name", c_char * 64),
    ("netplay_launch", NetplayLaunch),
    ("pad_guid", (c_char * 40) * 8),
    ("gyro_sensitivity", c_float),
    ("sharp_fractional", c_int32),
    ("affine_filter", c_int32),
    ("solar_zip", c_char * 16),
    ("solar_country", c_char * 8),
    ("solar_source", c_int32),
    ("solar_manual_step", c_int32),
    ("solar_full_sun", c_int32),
    ("display_layout", c_int32),
    ("reserved_c", c_int32 * 2),
    ("multitap", c_int32),
    ("multitap_analog", c_int32),
    ("shortcuts_enabled", c_int32),
    ("key_bind", (c_int32 * 24) * 8),
    ("pad_bind", (c_int32 * 24) * 8),
    ("shortcut_value", c_int32),
    ("shortcut_key", c_int32 * 8),
    ("shortcut_pad", c_int32 * 8),
    ("rewind_depth", c_int32),
    ("rewind_interval", c_int32),
    ("identity_name", c_char * 64),
    ("shader_path", c_char * 512),
    ("fmv_filter", c_int32),
    ("vsync", c_int32),
    ("rom_patch_enabled", c_int32),
    ("rom_patch_path", c_char * 512),
    ("rom_patch_source", c_char * 512),
    ("rom_patch_sha1", c_char * 41),
    ("rom_patch_crc32", c_char * 9),
    ("rewind", c_int32),
    ("disc_number", c_int32),
    ("virtual_stylus", c_int32),
    ("frame_blend", c_int32),
    ("run_ahead", c_int32),
    ("renderer_id", c_char * 64),
    ("pad_device", c_int32 * 8),
    ("scanlines", c_int32),
    ("scanline_pct", c_int32),
    ("netplay_list_index", c_int32),
    ("internal_resolution", c_int32),
    ("zapper_mouse", c_int32),
    ("zapper_crosshair", c_int32),
    ("render_thread", c_int32),
    ("present_thread", c_int32),
    ("frame_generation", c_int32),
    ("option_flag", c_int32),
    ]


class GameInfo(Structure):
    _fields_ = [
    ("title", c_void_p),
    ("region_label", c_void_p),
    ("rom_crc32", c_uint32),
    ("has_rom_crc32", c_int32),
    ("rom_sha256", c_void_p),
    ("rom_sha256_count", c_uint64),
    ("rom_sha1", c_void_p),
    ("rom_sha1_count", c_uint64),
    ("widescreen_offered", c_int32),
    ("player_count", c_int32),
    ("msu1_offered", c_int32),
    ("msu1_note", c_void_p),
    ("msu1_patch_path", c_void_p),
    ("save_path", c_void_p),
    ("system_name", c_void_p),
    ("system_id", c_void_p),
    ("config_ini_path", c_void_p),
    ("keybinds_ini_path", c_void_p),
    ("pad_modes_offered", c_int32),
    ("analog_allowed", c_int32),
    ("fixed_pad_mode", c_int32),
    ("pak_panel_offered", c_int32),
    ("aspect_mask", c_int32),
    ("window_size_offered", c_int32),
    ("renderer_offered", c_int32),
    ("internal_resolution_offered", c_int32),
    ("aa_offered", c_int32),
    ("texture_filter_list_offered", c_int32),
    ("screen_kind_offered", c_int32),
    ("frame_interp_offered", c_int32),
    ("spu_hq_offered", c_int32),
    ("skip_fmv_offered", c_int32),
    ("option_g", c_int32),
    ("reserved_a", c_int32),
    ("bios_choice_offered", c_int32),
    ("deadzone_steps", c_int32),
    ("media_noun", c_void_p),
    ("languages", c_void_p),
    ("language_count", c_int32),
    ("disc_verify", c_void_p),
    ("memcard_inspect", c_void_p),
    ("boxart_path", c_void_p),
    ("aspect_names", c_void_p),
    ("aspect_name_count", c_int32),
    ("aspect_lock", c_int32),
    ("audio_devices", c_void_p),
    ("audio_device_count", c_int32),
    ("renderer_labels", c_void_p),
    ("renderer_count", c_int32),
    ("renderer_ids", c_void_p),
    ("renderer_note", c_void_p),
    ("pak_ports", c_int32),
    ("tpak_inspect", c_void_p),
    ("option_h", c_int32),
    ("mouse_offered", c_int32),
    ("integer_scale_offered", c_int32),
    ("hdpack_offered", c_int32),
    ("password_text_path", c_void_p),
    ("password_label", c_void_p),
    ("password_save_path", c_void_p),
    ("password_label_alt", c_void_p),
    ("password_save_size", c_int32),
    ("password_record_offset", c_int32),
    ("zapper_offered", c_int32),
    ("solar_offered", c_int32),
    ("adaptive_view_offered", c_int32),
    ("netplay_offered", c_int32),
    ("netplay", c_void_p),
    ("netplay_resume", c_int32),
    ("netplay_resume_endpoint", c_void_p),
    ("start_in_setup", c_int32),
    ("bios_verify", c_void_p),
    ("prepare_disc", c_void_p),
    ("prepare_disc_label", c_void_p),
    ("prepare_disc_note", c_void_p),
    ("rom_cfg_name", c_void_p),
    ("persist_setup", c_void_p),
    ("persist_user", c_void_p),
    ("mods", c_void_p),
    ("gyro_offered", c_int32),
    ("sharp_fractional_offered", c_int32),
    ("affine_filter_offered", c_int32),
    ("display_layouts", c_void_p),
    ("display_layout_count", c_int32),
    ("generate_available", c_int32),
    ("generate_title", c_void_p),
    ("generate_progress", c_void_p),
    ("sources_ready_text", c_void_p),
    ("generate", c_void_p),
    ("rebuild", c_void_p),
    ("rebuild_after_prepare", c_int32),
    ("restart_after_build", c_int32),
    ("rebuild_status", c_void_p),
    ("rebuild_done_text", c_void_p),
    ("pgo", c_void_p),
    ("pgo_status", c_void_p),
    ("pgo_done_text", c_void_p),
    ("fmv_timing", c_void_p),
    ("fmv_timing_status", c_void_p),
    ("fmv_timing_done_text", c_void_p),
    ("setup_media_confirm", c_int32),
    ("toolchain_step", c_int32),
    ("toolchain_ready", c_void_p),
    ("ensure_toolchain", c_void_p),
    ("reserved_b", c_int32),
    ("rewind_offered", c_int32),
    ("vsync_offered", c_int32),
    ("setup_host_present", c_int32),
    ("toolchain_update", c_void_p),
    ("toolchain_note", c_void_p),
    ("aspect_label", c_void_p),
    ("aspect_note", c_void_p),
    ("settings_defaults", c_void_p),
    ("shortcuts_page", c_int32),
    ("shortcuts_title", c_void_p),
    ("credits_text", c_void_p),
    ("binds_in_settings", c_int32),
    ("shortcut_names", c_void_p),
    ("shortcut_count", c_int32),
    ("identity_offered", c_int32),
    ("identity_text", c_void_p),
    ("shader_offered", c_int32),
    ("fmv_filter_offered", c_int32),
    ("shortcut_key_defaults", c_void_p),
    ("shortcut_pad_defaults", c_void_p),
    ("shortcut_value_min", c_int32),
    ("shortcut_value_max", c_int32),
    ("rom_patch_offered", c_int32),
    ("rom_patch_note", c_void_p),
    ("rom_patch_cache_dir", c_void_p),
    ("rom_patch_expected_sha1", c_void_p),
    ("discs", c_void_p),
    ("disc_count", c_int32),
    ("icon_path", c_void_p),
    ("persist_setup_discs", c_void_p),
    ("virtual_stylus_offered", c_int32),
    ("reserved_callback", c_void_p),
    ("frame_blend_offered", c_int32),
    ("run_ahead_offered", c_int32),
    ("display_aspect_offered", c_int32),
    ("in_game", c_int32),
    ("launcher_hotkey_offered", c_int32),
    ("scanlines_offered", c_int32),
    ("netplay_choices", c_void_p),
    ("netplay_choice_count", c_int32),
    ("game_patterns", c_void_p),
    ("game_pattern_count", c_int32),
    ("game_picker_label", c_void_p),
    ("bios_optional_marker", c_void_p),
    ("bios_patterns", c_void_p),
    ("bios_pattern_count", c_int32),
    ("bios_picker_label", c_void_p),
    ("bios_verify_ex", c_void_p),
    ("bios_verify_user", c_void_p),
    ("host_persists_sidecars", c_int32),
    ("internal_resolution_labels", c_void_p),
    ("internal_resolution_values", c_void_p),
    ("internal_resolution_count", c_int32),
    ("internal_resolution_note", c_void_p),
    ("render_pipeline_offered", c_int32),
    ("netplay_service", c_void_p),
    ("bios_prepare", c_void_p),
    ("bios_prepare_title", c_void_p),
    ("bios_prepare_note", c_void_p),
    ("bios_prepare_button", c_void_p),
    ("bios_prepare_progress", c_void_p),
    ("bios_ready_text", c_void_p),
    ("shortcut_pad_number", c_int32),
    ("texture_filter_labels", c_void_p),
    ("texture_filter_values", c_void_p),
    ("texture_filter_count", c_int32),
    ("known_dumps", c_void_p),
    ("known_dump_count", c_int32),
    ("rom_note", c_void_p),
    ("identify_rom", c_void_p),
    ("identify_rom_user", c_void_p),
    ("shortcut_value_step", c_int32),
    ("game_locked", c_int32),
    ("artwork_path", c_void_p),
    ("quick_mods_offered", c_int32),
    ("linear_filter_hidden", c_int32),
    ("required_bios_name", c_void_p),
    ]


class Disc(Structure):
    _fields_ = [
    ("number", c_int32),
    ("label", c_void_p),
    ("default_path", c_void_p),
    ]


class DiscVerify(Structure):
    _fields_ = [
    ("serial", c_char * 16),
    ("region", c_char * 8),
    ("identified", c_int32),
    ("verdict", c_int32),
    ("track_count", c_int32),
    ("netplay_ok", c_int32),
    ("fingerprint", c_char * 65),
    ("message", c_char * 160),
    ("reserved_b", c_int32),
    ("other_backend", c_int32),
    ]


class BiosVerify(Structure):
    _fields_ = [
    ("usable", c_int32),
    ("crc_mismatch", c_int32),
    ("message", c_char * 160),
    ("needs_prepare", c_int32),
    ("builtin", c_int32),
    ]


class Memcard(Structure):
    _fields_ = [("valid", c_int32), ("used_blocks", c_int32), ("block_used", c_uint8 * 15)]


class KnownDump(Structure):
    _fields_ = [("name", c_void_p), ("sha256", c_void_p), ("sha1", c_void_p), ("crc32", c_void_p),
                ("accepted", c_int32), ("note", c_void_p)]


NETPLAY_SLOTS = """default_url set_lobby_url connect connected pump set_player_name player_name request_list list_count list_get
local_ip external_ip create join leave in_lobby is_host member_count member_get move_member local_ready all_ready
set_ready request_start launch_pending clear_launch_pending fill_launch local_address_get kick_member last_error
clear_last_error input_delay_get input_delay_set force_input_relay_get force_input_relay_set lobby_max_slots
force_turn_get force_turn_set rollback_get rollback_set input_prediction_get input_prediction_set multitap_analog_get
multitap_analog_set connecting need_mods_count need_mods_get need_mods_can_transfer mod_xfer_start mod_xfer_cancel
mod_xfer_progress mod_xfer_failed - - - push_match_caps lobby_mods_count lobby_mods_get lobby_mods_missing
lobby_mods_download lobby_mods_can_download - - seat_move_self seat_swap_request seat_swap_incoming seat_swap_respond
seat_swap_outgoing seat_swap_clear allow_spectators_get allow_spectators_set lobby_allow_spectators
lobby_max_spectators lobby_spectator_count local_is_spectator spectator_slot memcard_offer_set guest_memcard_get
guest_memcard_set chat_send chat_count chat_get host_can_spectate online_count online_get server_chat_send
server_chat_count server_chat_get - account_available account_login_begin account_state account_handle
account_username account_error account_sign_out account_set_handle chat_report set_blocks list_scope_set
automatch_available automatch_ruleset_count automatch_ruleset_get automatch_queue automatch_cancel automatch_state
automatch_queued_secs automatch_pool automatch_found_get automatch_accept automatch_error - - - - room_max_players
rollback_allowed_for ingest_launch relay_host_get relay_host_set relay_status - relay_via_ice_get relay_via_ice_set""".split()


class NetplayCallbacks(Structure):
    _fields_ = [("user", c_void_p)] + [(name if name != "-" else "empty_%d" % (i + 1), c_void_p)
                                       for i, name in enumerate(NETPLAY_SLOTS)]


class AuthorLink(Structure):
    _fields_ = [("label", c_char * 64), ("url", c_char * 256)]


# The mod provider's records (texts the table leaves unnamed take the names of the shared header).
class ModPackage(Structure):
    _fields_ = [("id", c_char * 96), ("version", c_char * 32), ("name", c_char * 128), ("author", c_char * 96),
                ("author_links", AuthorLink * 8), ("author_link_count", c_int32), ("description", c_char * 512),
                ("license", c_char * 64), ("source_name", c_char * 128), ("source_url", c_char * 256),
                ("has_features", c_int32), ("feature_count", c_int32), ("enabled", c_int32)]


class ModFeature(Structure):
    _fields_ = [("id", c_char * 96), ("package_id", c_char * 96), ("package_version", c_char * 32),
                ("package_name", c_char * 128), ("name", c_char * 128), ("author", c_char * 96),
                ("author_links", AuthorLink * 8), ("author_link_count", c_int32), ("description", c_char * 512),
                ("source_name", c_char * 128), ("source_url", c_char * 256), ("group", c_char * 96),
                ("conflict", c_char * 256), ("enabled", c_int32), ("option_count", c_int32),
                ("has_conflict", c_int32), ("hidden", c_int32), ("kind", c_int32), ("quick", c_int32),
                ("forces_vsync_off", c_int32)]


class ModOption(Structure):
    _fields_ = [("id", c_char * 96), ("name", c_char * 128), ("description", c_char * 512), ("group", c_char * 96),
                ("value", c_char * 128), ("default_value", c_char * 128), ("type", c_int32), ("minimum", c_int64),
                ("maximum", c_int64), ("step", c_int64), ("choice_count", c_int32), ("locked", c_int32)]


class ModChoice(Structure):
    _fields_ = [("value", c_char * 128), ("label", c_char * 128)]


class ModVersion(Structure):
    _fields_ = [("version", c_char * 32), ("selected", c_int32)]


class ModDiagnostic(Structure):
    _fields_ = [("severity", c_uint32), ("code", c_char * 192), ("message", c_char * 512),
                ("other_package", c_char * 96), ("other_feature", c_char * 96)]


class ModResource(Structure):
    _fields_ = [("id", c_char * 96), ("name", c_char * 128), ("description", c_char * 512), ("path", c_char * 1024),
                ("status", c_char * 256), ("file_patterns", c_char * 128), ("file_description", c_char * 128),
                ("required", c_int32), ("present", c_int32), ("format", c_char * 64)]


MOD_SLOTS = {"package_count": 1, "package_get": 2, "option_get": 3, "choice_get": 4, "version_count": 5,
             "version_get": 6, "install": 7, "remove": 8, "enable": 9, "select": 10, "set_option": 11, "commit": 12,
             "error": 13, "feature_count": 14, "feature_get": 15, "feature_option_get": 16,
             "feature_choice_get": 17, "feature_enable": 18, "feature_set_option": 19, "diagnostic_count": 20,
             "diagnostic_get": 21, "commit_netplay": 24, "feature_resource_count": 25, "feature_resource_get": 26,
             "feature_resource_set_path": 27, "hide_hidden_features": 30, "feature_set_quick": 33,
             "content_import": 35}

RECORDS = {
    "ZorvekLauncherCSettings": Settings, "ZorvekLauncherCGameInfo": GameInfo, "ZorvekLauncherCDisc": Disc,
    "ZorvekLauncherCDiscVerify": DiscVerify, "ZorvekLauncherCBiosVerify": BiosVerify,
    "ZorvekLauncherCMemcard": Memcard, "ZorvekLauncherCKnownDump": KnownDump,
    "ZorvekLauncherCNetplayLaunch": NetplayLaunch, "ZorvekLauncherCNetplayCallbacks": NetplayCallbacks,
    "ZorvekLauncherCModAuthorLink": AuthorLink, "ZorvekLauncherCModPackage": ModPackage,
    "ZorvekLauncherCModFeature": ModFeature, "ZorvekLauncherCModOption": ModOption,
    "ZorvekLauncherCModChoice": ModChoice, "ZorvekLauncherCModVersion": ModVersion,
    "ZorvekLauncherCModDiagnostic": ModDiagnostic, "ZorvekLauncherCModResource": ModResource,
}

# Where the mod runtime's shared header departs from the mod tables: (record, field) -> the
# header's value. Each entry must still hold; a header brought in line makes it stale.
KNOWN_MOD_DEPARTURES = {
    ("ZorvekLauncherCModPackage", "enabled"): 4132,
    ("ZorvekLauncherCModPackage", "sizeof"): 4148,
    ("ZorvekLauncherCModFeature", "hidden"): 4404,
    ("ZorvekLauncherCModFeature", "quick"): 4412,
    ("ZorvekLauncherCModFeature", "forces_vsync_off"): 4416,
    ("ZorvekLauncherCModFeature", "sizeof"): 4420,
    ("ZorvekLauncherCModVersion", "sizeof"): 40,
    ("ZorvekLauncherCModResource", "sizeof"): 2348,
}


def expected(record, field):
    if record == "ZorvekLauncherCModProvider":
        return 36 * 8 if field == "sizeof" else MOD_SLOTS[field] * 8
    cls = RECORDS[record]
    if field == "sizeof":
        return sizeof(cls)
    return getattr(cls, field).offset


def main(path):
    failures = []
    seen_departures = set()
    with open(path, encoding="utf-8") as probe:
        for line in probe:
            record, field, value = line.split()
            want = expected(record, field)
            got = int(value)
            known = KNOWN_MOD_DEPARTURES.get((record, field))
            if known is not None:
                seen_departures.add((record, field))
                if got != known or got == want:
                    failures.append("%s.%s: %d, the known departure says %d (tables: %d)" % (record, field, got, known, want))
                continue
            if got != want:
                failures.append("%s.%s: %d, the tables give %d" % (record, field, got, want))
    for key in sorted(set(KNOWN_MOD_DEPARTURES) - seen_departures):
        failures.append("%s.%s: not probed" % key)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
