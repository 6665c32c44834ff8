#include "JpegFrame.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr size_t kSourceBufferSize = 4096;

// The standard error manager with a fatal-error exit that jumps back to the
// decoding function.
struct _struct_jpeg_error {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  void (*std_output)(j_common_ptr) = nullptr;  // the library's own writer
};

// Messages counted instead of written on this thread (CJpegMessageCounter);
// null when they are written.
thread_local int* g_pMessageCount = nullptr;
// Messages handed to a function on this thread (CJpegMessageRoute); null
// when they are written.
thread_local const std::function<void(const char*)>* g_pMessageRoute = nullptr;

// A source that hands the library the picture bytes 4096 at a time.
struct _struct_memory_source {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t data_size;
  size_t position;
  JOCTET* buffer;
  boolean start_of_file;
};

// No object with a destructor may live in the frames between the library's
// fatal error and the jump back: the callbacks below hold plain values only.
extern "C" {

void OutputMessage(j_common_ptr cinfo) {
  if (g_pMessageCount) {
    ++*g_pMessageCount;
    return;
  }
  if (g_pMessageRoute) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    (*g_pMessageRoute)(text);
    return;
  }
  (*reinterpret_cast<_struct_jpeg_error*>(cinfo->err)->std_output)(cinfo);
}

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<_struct_jpeg_error*>(cinfo->err)->jump, 1);
}

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<_struct_memory_source*>(cinfo->src)->start_of_file = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<_struct_memory_source*>(cinfo->src);
  size_t count = src->data_size - src->position;
  if (count > kSourceBufferSize) {
    count = kSourceBufferSize;
  }
  if (count == 0) {
    if (src->start_of_file) {
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // An end-of-image marker lets decoding finish with what it has.
    src->buffer[0] = static_cast<JOCTET>(0xFF);
    src->buffer[1] = static_cast<JOCTET>(JPEG_EOI);
    count = 2;
  } else {
    std::memcpy(src->buffer, src->data + src->position, count);
    src->position += count;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->start_of_file = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  jpeg_source_mgr* src = cinfo->src;
  if (num_bytes <= 0) {
    return;
  }
  while (num_bytes > static_cast<long>(src->bytes_in_buffer)) {
    num_bytes -= static_cast<long>(src->bytes_in_buffer);
    (void)(*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

void TermSource(j_decompress_ptr) {}

}  // extern "C"

// Installs the memory source; its objects come from the permanent pool.
void SetMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
  auto* src = static_cast<_struct_memory_source*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(_struct_memory_source)));
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBufferSize));
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->data = data;
  src->data_size = data ? size : 0;
  src->position = 0;
  src->start_of_file = TRUE;
  cinfo->src = &src->pub;
}

// Copies two YCbCr rows into the planes: Y of both rows, and per 2 x 2 block
// the truncated mean of its Cb and of its Cr samples. In an odd width the
// last block is one column wide and counts that column twice.
void StoreRowPair(const JSAMPLE* row0, const JSAMPLE* row1, int width, bool gray, uint8_t* y0, uint8_t* y1,
                  uint8_t* cb, uint8_t* cr) {
  for (int x = 0; x < width; ++x) {
    y0[x] = row0[3 * x];
    y1[x] = row1[3 * x];
  }
  const int chromaWidth = (width + 1) / 2;
  for (int i = 0; i < chromaWidth; ++i) {
    if (gray) {
      cb[i] = 128;
      cr[i] = 128;
      continue;
    }
    const int a = 3 * (2 * i);
    const int b = 3 * (2 * i + 1 < width ? 2 * i + 1 : 2 * i);
    cb[i] = static_cast<uint8_t>((row0[a + 1] + row0[b + 1] + row1[a + 1] + row1[b + 1]) / 4);
    cr[i] = static_cast<uint8_t>((row0[a + 2] + row0[b + 2] + row1[a + 2] + row1[b + 2]) / 4);
  }
}

// The standard error manager, with the fatal-error exit that jumps back to
// the caller's setjmp and the message writer that can count or route.
void InstallErrorManager(jpeg_decompress_struct& cinfo, _struct_jpeg_error& jerr) {
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = ErrorExit;
  jerr.std_output = jerr.pub.output_message;
  jerr.pub.output_message = OutputMessage;
}

// Creates the decompressor on the picture in memory and reads its header.
// A fatal error of the library jumps back to the caller's setjmp.
void ReadPictureHeader(jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size) {
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegLibraryMemory;
  SetMemorySource(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
}

// YCbCr output; unless full quality is asked for, the fast settings, at 1/8
// of the size for the outcome only or at the asked scale.
void ChooseDecodeSettings(jpeg_decompress_struct& cinfo, const _struct_jpeg_frame& frame, bool bOutcomeOnly) {
  cinfo.out_color_space = JCS_YCbCr;
  if (frame.full_quality != 1) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.two_pass_quantize = FALSE;
    cinfo.dither_mode = JDITHER_ORDERED;
    if (!cinfo.quantize_colors) {
      cinfo.desired_number_of_colors = 216;
    }
    if (bOutcomeOnly) {
      cinfo.scale_num = 1;
      cinfo.scale_denom = 8;
    } else if (frame.scale_denom > 1) {
      cinfo.scale_num = 1;
      cinfo.scale_denom = static_cast<unsigned int>(frame.scale_denom);
    }
    if (frame.no_dither == 1) {
      cinfo.dither_mode = JDITHER_NONE;
    }
  }
}

// The size of the full decode and of its three planes.
struct _struct_plane_layout {
  int width = 0;
  int height = 0;  // even
  size_t chroma_width = 0;
  size_t luma_size = 0;
  size_t chroma_size = 0;
};

// The size of the full decode: at full size the output is the announced
// size. The last row of an odd height is not decoded; at full size the
// library is told the lower height so that finishing does not count the row
// as missing. Called after jpeg_start_decompress.
_struct_plane_layout MeasureFullDecode(jpeg_decompress_struct& cinfo, bool bOutcomeOnly) {
  const JDIMENSION fullWidth = bOutcomeOnly ? cinfo.image_width : cinfo.output_width;
  JDIMENSION fullHeight = bOutcomeOnly ? cinfo.image_height : cinfo.output_height;
  if (fullHeight & 1) {
    fullHeight -= 1;
  }
  if (!bOutcomeOnly) {
    cinfo.output_height = fullHeight;
  }
  _struct_plane_layout layout;
  layout.width = static_cast<int>(fullWidth);
  layout.height = static_cast<int>(fullHeight);
  layout.chroma_width = (static_cast<size_t>(layout.width) + 1) / 2;
  layout.luma_size = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
  layout.chroma_size = layout.chroma_width * static_cast<size_t>(layout.height / 2);
  return layout;
}

// Reserves the zeroed image of the three planes; false when no memory is left.
bool ReserveImage(_struct_jpeg_frame& frame, const _struct_plane_layout& layout) {
  const size_t imageSize = layout.luma_size + 2 * layout.chroma_size;
  frame.image.reset(new (std::nothrow) uint8_t[imageSize]());
  if (!frame.image) {
    return false;
  }
  frame.image_size = imageSize;
  return true;
}

// The outcome only: the scan is entropy-decoded one row of MCUs at a time,
// when its first output row is asked for. The full decode asks for rows up
// to its height: here the rows that need the same rows of MCUs are read, and
// not one more.
void ReadOutcomeRows(jpeg_decompress_struct& cinfo, JSAMPARRAY rows, JDIMENSION fullHeight) {
  const JDIMENSION fullRowsPerMcuRow = static_cast<JDIMENSION>(cinfo.max_v_samp_factor) * DCTSIZE;
  const JDIMENSION rowsPerMcuRow =
      static_cast<JDIMENSION>(cinfo.max_v_samp_factor) * static_cast<JDIMENSION>(cinfo.min_DCT_scaled_size);
  const JDIMENSION mcuRows = (fullHeight + fullRowsPerMcuRow - 1) / fullRowsPerMcuRow;
  JDIMENSION wanted = mcuRows * rowsPerMcuRow;
  if (wanted > cinfo.output_height) {
    wanted = cinfo.output_height;
  }
  cinfo.output_height = wanted;
  while (cinfo.output_scanline < wanted) {
    if (jpeg_read_scanlines(&cinfo, rows, 1) == 0) {
      break;  // only a suspending source stops early; this one never does
    }
  }
}

// The full decode: reads the rows two at a time and, when the image is kept,
// stores each pair into its planes.
void ReadPlanes(jpeg_decompress_struct& cinfo, JSAMPARRAY rows, const _struct_plane_layout& layout,
                _struct_jpeg_frame& frame, bool bKeep) {
  const int width = layout.width;
  const size_t chromaWidth = layout.chroma_width;
  uint8_t* yPlane = frame.image.get();
  uint8_t* cbPlane = bKeep ? yPlane + layout.luma_size : nullptr;
  uint8_t* crPlane = bKeep ? cbPlane + layout.chroma_size : nullptr;
  for (int y = 0; y + 1 < layout.height; y += 2) {
    JDIMENSION got = 0;
    while (got < 2) {
      const JDIMENSION n = jpeg_read_scanlines(&cinfo, rows + got, 2 - got);
      if (n == 0) {
        break;  // only a suspending source stops early; this one never does
      }
      got += n;
    }
    if (got < 2) {
      break;
    }
    if (!bKeep) {
      continue;
    }
    const size_t line = static_cast<size_t>(y);
    StoreRowPair(rows[0], rows[1], width, frame.gray == 1, yPlane + line * width, yPlane + (line + 1) * width,
                 cbPlane + (line / 2) * chromaWidth, crPlane + (line / 2) * chromaWidth);
  }
}

}  // namespace

// The helpers above run between setjmp and a possible jump back: they hold
// no object with a destructor.
int DecodeJpegFrame(_struct_jpeg_frame& frame) {
  jpeg_decompress_struct cinfo;
  _struct_jpeg_error jerr;

  frame.image.reset();
  frame.image_size = 0;
  frame.warnings = 0;

  InstallErrorManager(cinfo, jerr);
  if (setjmp(jerr.jump)) {
    frame.warnings = static_cast<int>(jerr.pub.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    frame.image.reset();
    frame.image_size = 0;
    return -1;
  }
  ReadPictureHeader(cinfo, frame.data, frame.data_size);

  const bool bOutcomeOnly = frame.outcome_only == 1 && frame.full_quality != 1;
  ChooseDecodeSettings(cinfo, frame, bOutcomeOnly);
  jpeg_start_decompress(&cinfo);
  const JDIMENSION rowStride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowStride, 2);

  const _struct_plane_layout layout = MeasureFullDecode(cinfo, bOutcomeOnly);
  if (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height) > kMaxJpegFramePixels) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  const bool bKeep = frame.no_image != 1 && !bOutcomeOnly;
  if (bKeep && !ReserveImage(frame, layout)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  if (bOutcomeOnly) {
    ReadOutcomeRows(cinfo, rows, static_cast<JDIMENSION>(layout.height));
  } else {
    ReadPlanes(cinfo, rows, layout, frame, bKeep);
  }

  jpeg_finish_decompress(&cinfo);
  frame.width = layout.width;
  frame.height = layout.height;
  frame.image_width = static_cast<int>(cinfo.image_width);
  frame.image_height = static_cast<int>(cinfo.image_height);
  frame.warnings = static_cast<int>(jerr.pub.num_warnings);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

int ReadJpegFrameSize(const uint8_t* data, size_t size, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  _struct_jpeg_error jerr;

  InstallErrorManager(cinfo, jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  ReadPictureHeader(cinfo, data, size);
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

CJpegMessageCounter::CJpegMessageCounter() : m_pOuter(g_pMessageCount) { g_pMessageCount = &m_nCount; }

CJpegMessageCounter::~CJpegMessageCounter() { g_pMessageCount = m_pOuter; }

CJpegMessageRoute::CJpegMessageRoute(std::function<void(const char*)> fnMessage)
    : m_fnMessage(std::move(fnMessage)), m_pOuter(g_pMessageRoute) {
  g_pMessageRoute = &m_fnMessage;
}

CJpegMessageRoute::~CJpegMessageRoute() { g_pMessageRoute = m_pOuter; }
