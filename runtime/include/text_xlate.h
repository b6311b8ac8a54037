// Text translation as the GPU sees it: patches of VRAM re-applied after every upload.
#pragma once

// Called after every completed CPU-to-VRAM transfer with its rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);
