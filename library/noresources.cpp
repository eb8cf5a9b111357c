// The library carries no song of its own: its songs come from the caller's
// bytes, and the engine's resource stream, which the show's song comes
// through, finds an empty one.
#include <cstdint>

extern const uint8_t embeddedSong[] = {0};
extern const uint32_t embeddedSongSize = 0;
