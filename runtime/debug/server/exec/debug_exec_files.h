// Files the execution rows write where a client names them: inside the shots folder.
#pragma once
#include <string>

// The file the request's text key names (default_name when absent or empty) inside the shots
// folder: 1 with its full path and the name as given, or 0 with the refusal (an absolute path or
// a ".." component: "path must stay inside the shots folder"; a value that is no text of at most
// 511 bytes).
int debug_exec_shot_path(const char *line, const char *key, const char *default_name, std::string *path,
                         std::string *name, const char **error);
