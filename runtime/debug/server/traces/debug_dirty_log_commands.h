// The interpreter's block log as the dirty_block_log command lists it.
#pragma once

void handle_dirty_block_log(int id, const char *line);
