// Wuffs's single-file C release (QB_WUFFS_SOURCE, found by bench/CMakeLists.txt
// beside the project), its GIF decoder only, and the one call the picture
// benchmarks make of it.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include QB_WUFFS_SOURCE

#include "bench/peers/wuffs_gif.h"

const char* qb_wuffs_version(void) { return WUFFS_VERSION_STRING; }

// The decoder is made afresh for each picture, as the program makes its
// decoder; its room (about 20 KB) is kept.
static wuffs_gif__decoder* Decoder(void) {
  static wuffs_gif__decoder* decoder = NULL;
  if (!decoder) decoder = (wuffs_gif__decoder*)malloc(sizeof__wuffs_gif__decoder());
  return decoder;
}

const char* qb_wuffs_decode_gif(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
                                uint32_t* width, uint32_t* height) {
  wuffs_gif__decoder* decoder = Decoder();
  if (!decoder) return "no memory";
  wuffs_base__status status =
      wuffs_gif__decoder__initialize(decoder, sizeof__wuffs_gif__decoder(), WUFFS_VERSION, 0);
  if (status.repr) return status.repr;
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  wuffs_base__image_config config;
  status = wuffs_gif__decoder__decode_image_config(decoder, &config, &src);
  if (status.repr) return status.repr;
  *width = wuffs_base__pixel_config__width(&config.pixcfg);
  *height = wuffs_base__pixel_config__height(&config.pixcfg);
  wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, *width, *height);
  wuffs_base__pixel_buffer pixels;
  status = wuffs_base__pixel_buffer__set_from_slice(&pixels, &config.pixcfg, wuffs_base__make_slice_u8(out, capacity));
  if (status.repr) return status.repr;
  // The GIF decoder needs no work buffer (its length is 0).
  if (wuffs_gif__decoder__workbuf_len(decoder).max_incl > 0) return "Wuffs asks for a work buffer";
  status = wuffs_gif__decoder__decode_frame(decoder, &pixels, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                            wuffs_base__empty_slice_u8(), NULL);
  return status.repr;
}
