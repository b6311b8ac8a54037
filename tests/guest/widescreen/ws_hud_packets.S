# The HUD's own packet buffer, in the data section so that its bounds are labels the build
# writes into game.toml (the native-wide left-HUD packet range).
    .data
    .align 2
    .globl ws_hud_packets
ws_hud_packets:
    .space 256
    .globl ws_hud_packets_end
ws_hud_packets_end:
    .word 0
