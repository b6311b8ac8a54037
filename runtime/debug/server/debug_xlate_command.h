// The "xlate" command: the text translator's diagnostics and table reload.
#pragma once

void handle_xlate(int id, const char *line);
