// The JPEG and WebP codecs, loaded when one of their functions is first called (see
// base/on_demand.hpp): a picture attached, pasted or cast, never the window at rest.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <webp/decode.h>

#include "base/on_demand.hpp"

#define VEK_JPEG(ret, name, params, args) VEK_FORWARD_TO("libjpeg.so.62", "JPEG", ret, name, params, args)
#define VEK_WEBP(ret, name, params, args) VEK_FORWARD_TO("libwebp.so.7", "WebP", ret, name, params, args)

VEK_JPEG(void, jpeg_CreateCompress, (j_compress_ptr c, int version, size_t size), (c, version, size))
VEK_JPEG(void, jpeg_CreateDecompress, (j_decompress_ptr c, int version, size_t size), (c, version, size))
VEK_JPEG(void, jpeg_destroy_compress, (j_compress_ptr c), (c))
VEK_JPEG(void, jpeg_destroy_decompress, (j_decompress_ptr c), (c))
VEK_JPEG(void, jpeg_finish_compress, (j_compress_ptr c), (c))
VEK_JPEG(boolean, jpeg_finish_decompress, (j_decompress_ptr c), (c))
VEK_JPEG(void, jpeg_mem_dest, (j_compress_ptr c, unsigned char** out, unsigned long* size), (c, out, size))
VEK_JPEG(void, jpeg_mem_src, (j_decompress_ptr c, const unsigned char* in, unsigned long size), (c, in, size))
VEK_JPEG(int, jpeg_read_header, (j_decompress_ptr c, boolean require_image), (c, require_image))
VEK_JPEG(JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr c, JSAMPARRAY lines, JDIMENSION count), (c, lines, count))
VEK_JPEG(void, jpeg_set_defaults, (j_compress_ptr c), (c))
VEK_JPEG(void, jpeg_set_quality, (j_compress_ptr c, int quality, boolean baseline), (c, quality, baseline))
VEK_JPEG(void, jpeg_start_compress, (j_compress_ptr c, boolean all_tables), (c, all_tables))
VEK_JPEG(boolean, jpeg_start_decompress, (j_decompress_ptr c), (c))
VEK_JPEG(struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr * e), (e))
VEK_JPEG(JDIMENSION, jpeg_write_scanlines, (j_compress_ptr c, JSAMPARRAY lines, JDIMENSION count), (c, lines, count))

VEK_WEBP(VP8StatusCode, WebPDecode, (const uint8_t* data, size_t size, WebPDecoderConfig* config), (data, size, config))
VEK_WEBP(void, WebPFreeDecBuffer, (WebPDecBuffer * buffer), (buffer))
VEK_WEBP(VP8StatusCode, WebPGetFeaturesInternal,
         (const uint8_t* data, size_t size, WebPBitstreamFeatures* f, int version), (data, size, f, version))
VEK_WEBP(int, WebPInitDecoderConfigInternal, (WebPDecoderConfig * config, int version), (config, version))
