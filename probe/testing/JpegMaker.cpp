/*
 * Compresses a generated picture into a JPEG held in memory. MakeJpeg computes one row at a time
 * from a pixel function and feeds it to the library, whose output passes through a small buffer
 * into the returned vector. The destination callbacks reach that vector through the library's
 * destination pointer, so both must stay alive until compression has finished.
 */
#include "JpegMaker.h"

#include <cmath>
#include <cstdio>

#include <jpeglib.h>

namespace m4test {
namespace {

// A destination that collects the compressed bytes in a vector.
struct _struct_vector_dest {
  // Must stay the first member: the callbacks cast the library's pointer to it back to the whole
  // struct.
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
  JOCTET buffer[4096];
};

extern "C" {
void InitDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<_struct_vector_dest*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof(d->buffer);
}
boolean EmptyBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<_struct_vector_dest*>(cinfo->dest);
  // The library calls this with the buffer full, so all of it is taken without looking at
  // free_in_buffer.
  d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof(d->buffer));
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof(d->buffer);
  return TRUE;
}
void TermDest(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<_struct_vector_dest*>(cinfo->dest);
  // Only the used part remains to be appended: with 4000 bytes free, 96 are copied.
  d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof(d->buffer) - d->pub.free_in_buffer));
}
}

void Pattern(int x, int y, uint8_t* rgb) {
  // Smooth colour ramps with a fine ripple, roughly like a camera picture.
  const double ripple = 24.0 * std::sin(x * 0.37) * std::cos(y * 0.23);
  // Adding 256 keeps the fmod argument positive, since the ripple reaches down to -24. A value
  // such as 255.7 rounds to 256 and wraps to 0 in the cast.
  rgb[0] = static_cast<uint8_t>(std::lround(std::fmod(x * 0.5 + ripple + 256.0, 256.0)));
  rgb[1] = static_cast<uint8_t>(std::lround(std::fmod(y * 0.7 - ripple + 256.0, 256.0)));
  rgb[2] = static_cast<uint8_t>((x * 3 + y * 5) & 0xFF);
}

}  // namespace

// The results are not clamped to a byte: pure blue gives cb 127.5 + 128 = 255.5, rounded to 256.
void RgbToYCbCr(const uint8_t* rgb, int& y, int& cb, int& cr) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  y = static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
  cb = static_cast<int>(std::lround(-0.168736 * r - 0.331264 * g + 0.5 * b + 128.0));
  cr = static_cast<int>(std::lround(0.5 * r - 0.418688 * g - 0.081312 * b + 128.0));
}

std::vector<uint8_t> MakeJpeg(const _struct_jpeg_make& make) {
  std::vector<uint8_t> out;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);

  _struct_vector_dest dest;
  dest.pub.init_destination = InitDest;
  dest.pub.empty_output_buffer = EmptyBuffer;
  dest.pub.term_destination = TermDest;
  dest.out = &out;
  cinfo.dest = &dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(make.nWidth);
  cinfo.image_height = static_cast<JDIMENSION>(make.nHeight);
  cinfo.input_components = make.nComponents;
  cinfo.in_color_space = make.nComponents == 1 ? JCS_GRAYSCALE : make.nComponents == 4 ? JCS_CMYK : JCS_RGB;
  // Relies on in_color_space being set and resets the other compression settings, so the overrides
  // below have to follow it.
  jpeg_set_defaults(&cinfo);
  if (make.nComponents == 3 && make.bRgbColorSpace) {
    jpeg_set_colorspace(&cinfo, JCS_RGB);
  }
  jpeg_set_quality(&cinfo, make.nQuality, TRUE);
  if (make.nComponents == 3 && !make.bRgbColorSpace) {
    // Only the first component changes; the chroma ones keep their default of 1 x 1, so 2 x 2 here
    // means 4:2:0.
    cinfo.comp_info[0].h_samp_factor = make.nHSamp;
    cinfo.comp_info[0].v_samp_factor = make.nVSamp;
  }
  if (make.bProgressive) {
    jpeg_simple_progression(&cinfo);
  }
  cinfo.restart_in_rows = make.nRestartRows;
  jpeg_start_compress(&cinfo, TRUE);

  const auto pixel = make.fnPixel ? make.fnPixel : Pattern;
  std::vector<JSAMPLE> row(static_cast<size_t>(make.nWidth) * static_cast<size_t>(make.nComponents));
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < make.nWidth; ++x) {
      uint8_t rgb[3];
      pixel(x, y, rgb);
      JSAMPLE* p = &row[static_cast<size_t>(x) * static_cast<size_t>(make.nComponents)];
      if (make.nComponents == 1) {
        p[0] = rgb[1];
      } else if (make.nComponents == 4) {
        // CMYK as plain complements with no black: red 200 becomes cyan 55.
        p[0] = static_cast<JSAMPLE>(255 - rgb[0]);
        p[1] = static_cast<JSAMPLE>(255 - rgb[1]);
        p[2] = static_cast<JSAMPLE>(255 - rgb[2]);
        p[3] = 0;
      } else {
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return out;
}

}  // namespace m4test
