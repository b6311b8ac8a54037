#!/usr/bin/env python3
"""Moves the OpenGL renderer's files (runtime/gpu/gl) into rooms by job, with git mv.

Each file named below moves from runtime/gpu/gl/ into runtime/gpu/gl/<room>/; gl_internal.h and
gl_renderer.h stay at the top with the shaders, the checks and the GLSL scripts. The renderer's
CMakeLists.txt then builds the sources of every room and puts each room's folder on the
library's include path, so that every include by bare name finds its header as before: no
source file changes. A file that is already in its room is left alone, so the script can run
again on a newer tree; a file at the top that no room names is listed and left where it is.

    tools/gl_rooms.py [--root DIR]
"""
import argparse
import os
import subprocess
import sys

ROOMS = {
    "setup": ["gl_api.cpp", "gl_api.h", "gl_backend.cpp", "gl_clock.cpp", "gl_context.h", "gl_context_egl.cpp",
              "gl_context_sdl.cpp", "gl_options.cpp", "gl_programs.cpp", "gl_setup.cpp", "gl_shader_sources.h"],
    "draw": ["gl_batch.cpp", "gl_depth.cpp", "gl_draw.cpp", "gl_passes.cpp", "gl_projected.cpp",
             "gl_projected_clip.cpp", "gl_projected_clip.h", "gl_state.cpp", "gl_stencil.cpp", "gl_textured.cpp"],
    "vram": ["gl_authority.cpp", "gl_copy.cpp", "gl_cpu_writes.cpp", "gl_hd_cache.cpp", "gl_hd_cache.h",
             "gl_hd_services.cpp", "gl_readback.cpp", "gl_texture_banks.cpp", "gl_upload.cpp"],
    "present": ["gl_hold.h", "gl_interp.cpp", "gl_interp_blend.cpp", "gl_present.cpp", "gl_present_internal.h",
                "gl_present_thread.cpp", "gl_present_thread.h", "gl_swap.cpp", "gl_swap.h"],
    "render_thread": ["gl_recorder.h", "gl_rth_control.cpp", "gl_rth_cost.cpp", "gl_rth_internal.h",
                      "gl_rth_record.cpp", "gl_rth_replay.cpp", "gl_rth_session.cpp"],
    "post_effects": ["gl_pfx.h", "gl_pfx_chain.h", "gl_pfx_files.cpp", "gl_pfx_live.cpp", "gl_pfx_parse.cpp",
                     "gl_pfx_presets.cpp", "gl_pfx_run.cpp", "gl_pfx_shaders.cpp", "gl_pfx_surfaces.cpp",
                     "gl_pfx_switches.cpp", "gl_pfx_user.cpp"],
    "frame_gen": ["gl_frame_gen.cpp", "gl_frame_gen_internal.h", "gl_frame_gen_replay.cpp",
                  "gl_frame_gen_reproject.cpp", "gl_frame_gen_rp.h", "gl_frame_gen_rp_zpass.cpp",
                  "gl_frame_gen_saved.cpp", "gl_frame_gen_strips.cpp", "gl_frame_gen_wide.cpp",
                  "gl_renderer_frame_gen.h"],
    "passes": ["gl_pass.h", "gl_pass_backup.cpp", "gl_pass_gens.cpp", "gl_pass_journal.cpp", "gl_pass_plan.cpp",
               "gl_pass_side.cpp"],
    "wide": ["gl_stereo.cpp", "gl_wide.cpp", "gl_wide_feedback.cpp", "gl_xr.cpp", "gl_xr.h", "gl_xr_draw.cpp"],
    "scale": ["gl_dynres.cpp", "gl_host_ledger.cpp", "gl_live_scale.cpp", "gl_scale.cpp", "gl_scale.h",
              "gl_tile_plan.cpp", "gl_tile_plan.h", "gl_tile_queue.cpp", "gl_tiles.cpp"],
}
TOP = {"gl_internal.h", "gl_renderer.h"}
SOURCE_ENDINGS = (".cpp", ".h")

# The CMakeLists.txt edits: (text before, text after); a pair whose "after" is there already is done.
CMAKE_EDITS = [
    ("file(GLOB psx_gl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n"
     "add_library(psx_gl STATIC ${psx_gl_sources} ${psx_glsl_cpp})\n"
     "target_include_directories(psx_gl PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
     "# The renderer's rooms by job; the top folder keeps its face (gl_renderer.h) and the state the\n"
     "# rooms share (gl_internal.h). Every room's folder is on the include path, as the top is.\n"
     "set(psx_gl_rooms " + " ".join(ROOMS) + ")\n"
     "file(GLOB psx_gl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)\n"
     "set(psx_gl_include_dirs ${CMAKE_CURRENT_SOURCE_DIR})\n"
     "foreach(room ${psx_gl_rooms})\n"
     "  file(GLOB room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)\n"
     "  list(APPEND psx_gl_sources ${room_sources})\n"
     "  list(APPEND psx_gl_include_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${room})\n"
     "endforeach()\n"
     "add_library(psx_gl STATIC ${psx_gl_sources} ${psx_glsl_cpp})\n"
     "target_include_directories(psx_gl PUBLIC ${psx_gl_include_dirs})\n"),
    ("add_executable(pfx_builtin_programs check/pfx_builtin_programs.cpp gl_pfx_parse.cpp gl_pfx_presets.cpp\n"
     "               gl_pfx_shaders.cpp gl_pfx_files.cpp)\n"
     "target_include_directories(pfx_builtin_programs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})\n",
     "add_executable(pfx_builtin_programs check/pfx_builtin_programs.cpp post_effects/gl_pfx_parse.cpp\n"
     "               post_effects/gl_pfx_presets.cpp post_effects/gl_pfx_shaders.cpp post_effects/gl_pfx_files.cpp)\n"
     "target_include_directories(pfx_builtin_programs PRIVATE ${psx_gl_include_dirs})\n"),
]


def git(root, *args):
    subprocess.run(["git", "-C", root] + list(args), check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args()
    gl = os.path.join(args.root, "runtime", "gpu", "gl")

    missing = []
    for room, names in ROOMS.items():
        os.makedirs(os.path.join(gl, room), exist_ok=True)
        for name in names:
            here, there = os.path.join(gl, name), os.path.join(gl, room, name)
            if os.path.exists(there):
                continue
            if not os.path.exists(here):
                missing.append(name)
                continue
            git(args.root, "mv", here, there)

    cmake = os.path.join(gl, "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        text = f.read()
    for before, after in CMAKE_EDITS:
        if after in text:
            continue
        if before not in text:
            sys.exit("gl_rooms: %s no longer holds the text to edit:\n%s" % (cmake, before))
        text = text.replace(before, after)
    with open(cmake, "w", encoding="utf-8") as f:
        f.write(text)

    placed = {n for names in ROOMS.values() for n in names} | TOP
    unplaced = sorted(n for n in os.listdir(gl) if n.endswith(SOURCE_ENDINGS) and n not in placed)
    for name in missing:
        print("gl_rooms: %s is in no room and not at the top: gone or renamed" % name)
    for name in unplaced:
        print("gl_rooms: %s is at the top and in no room: give it one" % name)
    return 1 if unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
