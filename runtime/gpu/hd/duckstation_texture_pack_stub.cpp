// Stands in for the name-keyed pack's texture dumps until they exist: draws record nothing, and
// a flush only finalizes the sources (they hold no palette records) and succeeds.
#include "duckstation_texture_pack_internal.h"

int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!pack) return 0;
    for (const auto &source : pack->sources) duck_pack::finalize_source(pack, *source, false);
    return 1;
}

int duck_texture_pack_dump_draw(DuckTexturePack *, const HdTextureDrawQuery *, int, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    return 0;
}
