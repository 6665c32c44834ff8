/* Decoder configuration reader of MPEG-4 Visual (ISO/IEC 14496-2) streams. */
#include "VidProbe.h"

#include <stddef.h>
#include <string.h>

/* Start code values (the byte after 00 00 01). */
#define SC_VIDEO_OBJECT_LAST 0x1F
#define SC_LAYER_FIRST 0x20
#define SC_LAYER_LAST 0x2F
#define SC_SEQUENCE 0xB0
#define SC_USER_DATA 0xB2
#define SC_VISUAL_OBJECT 0xB5

/* Position of a header in the required order. */
enum { RANK_NONE = -1, RANK_SEQUENCE = 0, RANK_VISUAL_OBJECT = 1, RANK_VIDEO_OBJECT = 2, RANK_LAYER = 3 };
/* Any other start code: one that may not come before the layer. */
#define RANK_OTHER (-2)

/* A bit reader over the payload of one header: from the byte after its start
 * code to the next start code, or to the end of the configuration. */
typedef struct {
  const unsigned char* pData;
  size_t nBitPos;
  size_t nBitEnd;
  int bAtBufferEnd; /* the payload ends where the configuration ends */
  int bOverrun;     /* a field reached past the payload */
} _struct_bit_reader;

static unsigned ReadBits(_struct_bit_reader* reader, unsigned count) {
  unsigned value = 0;
  unsigned i;
  if (reader->bOverrun || count > reader->nBitEnd - reader->nBitPos) {
    reader->bOverrun = 1;
    return 0;
  }
  for (i = 0; i < count; ++i) {
    size_t pos = reader->nBitPos++;
    value = (value << 1) | ((reader->pData[pos >> 3] >> (7 - (pos & 7))) & 1u);
  }
  return value;
}

/* A marker bit; 0 means malformed. An overrun is reported by the reader. */
static int ReadMarker(_struct_bit_reader* reader) {
  return ReadBits(reader, 1) == 1 || reader->bOverrun;
}

/* The failure of a reader whose fields ran past its payload. */
static int OverrunResult(const _struct_bit_reader* reader) {
  return reader->bAtBufferEnd ? VIDPROBE_TRUNCATED : VIDPROBE_MALFORMED;
}

/* Position of the next start code prefix 00 00 01 at or after pos, or length. */
static size_t FindStartCode(const unsigned char* data, size_t length, size_t pos) {
  while (pos + 3 <= length) {
    if (data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1) {
      return pos;
    }
    ++pos;
  }
  return length;
}

static void PutWord(unsigned char* info, int offset, unsigned value) {
  info[offset] = (unsigned char)(value & 0xFF);
  info[offset + 1] = (unsigned char)((value >> 8) & 0xFF);
}

/* Number of bits of fixed_vop_time_increment: enough for resolution - 1, at least 1. */
static unsigned TimeIncrementBits(unsigned resolution) {
  unsigned bits = 1;
  while (bits < 16 && (1u << bits) < resolution) {
    ++bits;
  }
  return bits;
}

/* The video buffering verifier parameters of a layer header, after their
 * flag. 0 when a marker bit is 0; an overrun is reported by the reader. */
static int ReadVbvParameters(_struct_bit_reader* reader) {
  int ok = 1;
  ReadBits(reader, 15); /* first_half_bit_rate */
  ok &= ReadMarker(reader);
  ReadBits(reader, 15); /* latter_half_bit_rate */
  ok &= ReadMarker(reader);
  ReadBits(reader, 15); /* first_half_vbv_buffer_size */
  ok &= ReadMarker(reader);
  ReadBits(reader, 3);  /* latter_half_vbv_buffer_size */
  ReadBits(reader, 11); /* first_half_vbv_occupancy */
  ok &= ReadMarker(reader);
  ReadBits(reader, 15); /* latter_half_vbv_occupancy */
  ok &= ReadMarker(reader);
  return ok;
}

/* The control parameters of a layer header, after their flag: chroma
 * format, low delay and the verifier parameters, into info and *pFlags. 0
 * when a marker bit is 0; an overrun is reported by the reader. */
static int ReadVolControl(_struct_bit_reader* reader, unsigned char* info, unsigned* pFlags) {
  *pFlags |= VIDPROBE_FLAG_VOL_CONTROL;
  info[VIDPROBE_OFS_CHROMA_FORMAT] = (unsigned char)ReadBits(reader, 2);
  if (ReadBits(reader, 1)) {
    *pFlags |= VIDPROBE_FLAG_LOW_DELAY;
  }
  if (ReadBits(reader, 1)) { /* vbv_parameters */
    *pFlags |= VIDPROBE_FLAG_VBV;
    return ReadVbvParameters(reader);
  }
  return 1;
}

/* Video object layer header up to the picture size. */
static int ReadLayer(_struct_bit_reader* reader, unsigned layerNumber, unsigned visualVerid,
                     unsigned char* info) {
  unsigned verid = visualVerid;
  unsigned objectType;
  unsigned aspect;
  unsigned shape;
  unsigned resolution;
  unsigned width;
  unsigned height;
  unsigned flags = info[VIDPROBE_OFS_FLAGS];

  ReadBits(reader, 1); /* random_accessible_vol */
  objectType = ReadBits(reader, 8);
  if (ReadBits(reader, 1)) { /* is_object_layer_identifier */
    verid = ReadBits(reader, 4);
    ReadBits(reader, 3); /* video_object_layer_priority */
  }
  aspect = ReadBits(reader, 4);
  if (aspect == 15) {
    info[VIDPROBE_OFS_PAR_WIDTH] = (unsigned char)ReadBits(reader, 8);
    info[VIDPROBE_OFS_PAR_HEIGHT] = (unsigned char)ReadBits(reader, 8);
  }
  info[VIDPROBE_OFS_CHROMA_FORMAT] = 1;
  if (ReadBits(reader, 1) && !ReadVolControl(reader, info, &flags)) { /* vol_control_parameters */
    return VIDPROBE_MALFORMED;
  }
  shape = ReadBits(reader, 2);
  if (reader->bOverrun) {
    return OverrunResult(reader);
  }
  /* Studio object types use a layer syntax of their own; shaped layers carry
   * no picture size. */
  if (objectType == 0x0F || objectType == 0x10 || shape != 0) {
    return VIDPROBE_UNKNOWN;
  }
  if (!ReadMarker(reader)) {
    return VIDPROBE_MALFORMED;
  }
  resolution = ReadBits(reader, 16);
  if (!ReadMarker(reader)) {
    return VIDPROBE_MALFORMED;
  }
  if (!reader->bOverrun && resolution == 0) {
    return VIDPROBE_MALFORMED;
  }
  if (ReadBits(reader, 1)) { /* fixed_vop_rate */
    flags |= VIDPROBE_FLAG_FIXED_RATE;
    PutWord(info, VIDPROBE_OFS_FIXED_TIME_INCREMENT, ReadBits(reader, TimeIncrementBits(resolution)));
  }
  if (!ReadMarker(reader)) {
    return VIDPROBE_MALFORMED;
  }
  width = ReadBits(reader, 13);
  if (!ReadMarker(reader)) {
    return VIDPROBE_MALFORMED;
  }
  height = ReadBits(reader, 13);
  if (!ReadMarker(reader)) {
    return VIDPROBE_MALFORMED;
  }
  if (reader->bOverrun) {
    return OverrunResult(reader);
  }
  if (width == 0 || height == 0) {
    return VIDPROBE_MALFORMED;
  }
  info[VIDPROBE_OFS_OBJECT_TYPE] = (unsigned char)objectType;
  info[VIDPROBE_OFS_FLAGS] = (unsigned char)flags;
  PutWord(info, VIDPROBE_OFS_WIDTH, width);
  PutWord(info, VIDPROBE_OFS_HEIGHT, height);
  PutWord(info, VIDPROBE_OFS_TIME_RESOLUTION, resolution);
  info[VIDPROBE_OFS_ASPECT_RATIO_INFO] = (unsigned char)aspect;
  info[VIDPROBE_OFS_LAYER_VERID] = (unsigned char)verid;
  info[VIDPROBE_OFS_LAYER_NUMBER] = (unsigned char)layerNumber;
  return VIDPROBE_OK;
}

/* A reader over the payload of the header whose start code ends at payload,
 * up to the next start code at next (length: the end of the configuration). */
static _struct_bit_reader PayloadReader(const unsigned char* data, size_t payload, size_t next, size_t length) {
  _struct_bit_reader reader;
  reader.pData = data;
  reader.nBitPos = payload * 8;
  reader.nBitEnd = next * 8;
  reader.bAtBufferEnd = next == length;
  reader.bOverrun = 0;
  return reader;
}

/* The rank of a header's start code. User data takes the rank of the header
 * before it; RANK_OTHER for any other start code (group of pictures,
 * picture, end of sequence, reserved values, other stream kinds). */
static int RankOfStartCode(unsigned code, int lastRank) {
  if (code == SC_USER_DATA) {
    return lastRank;
  }
  if (code == SC_SEQUENCE) {
    return RANK_SEQUENCE;
  }
  if (code == SC_VISUAL_OBJECT) {
    return RANK_VISUAL_OBJECT;
  }
  if (code <= SC_VIDEO_OBJECT_LAST) {
    return RANK_VIDEO_OBJECT;
  }
  if (code >= SC_LAYER_FIRST && code <= SC_LAYER_LAST) {
    return RANK_LAYER;
  }
  return RANK_OTHER;
}

/* In order, each header following the one before it; only the video object
 * start code may be left out. */
static int FollowsInOrder(int lastRank, int rank) {
  return lastRank == RANK_NONE || rank == lastRank + 1 || (lastRank == RANK_VISUAL_OBJECT && rank == RANK_LAYER);
}

/* The visual object sequence header: profile and level. VIDPROBE_OK, or the
 * result of a header that ends the reading. */
static int ReadSequenceHeader(_struct_bit_reader* reader, unsigned char* info) {
  unsigned profile = ReadBits(reader, 8);
  if (reader->bOverrun) {
    return OverrunResult(reader);
  }
  if (profile >= 0xE1 && profile <= 0xE8) { /* studio profiles */
    return VIDPROBE_UNKNOWN;
  }
  info[VIDPROBE_OFS_PROFILE_LEVEL] = (unsigned char)profile;
  info[VIDPROBE_OFS_FLAGS] |= VIDPROBE_FLAG_SEQUENCE;
  return VIDPROBE_OK;
}

/* The visual object header: its version (into *pVisualVerid) and type.
 * VIDPROBE_OK, or the result of a header that ends the reading. */
static int ReadVisualObject(_struct_bit_reader* reader, unsigned char* info, unsigned* pVisualVerid) {
  unsigned type;
  if (ReadBits(reader, 1)) { /* is_visual_object_identifier */
    *pVisualVerid = ReadBits(reader, 4);
    ReadBits(reader, 3); /* visual_object_priority */
  }
  type = ReadBits(reader, 4);
  if (reader->bOverrun) {
    return OverrunResult(reader);
  }
  if (type != 1) { /* only video objects have a picture size */
    return VIDPROBE_UNKNOWN;
  }
  info[VIDPROBE_OFS_VISUAL_OBJECT_TYPE] = (unsigned char)type;
  info[VIDPROBE_OFS_FLAGS] |= VIDPROBE_FLAG_VISUAL_OBJECT;
  return VIDPROBE_OK;
}

VIDPROBE_API int gGetStreamInfo(const unsigned char* pConfig, int nLength, unsigned char* pInfo) {
  unsigned char info[VIDPROBE_INFO_SIZE];
  size_t length;
  size_t pos = 0;
  int lastRank = RANK_NONE;
  unsigned visualVerid = 1;

  if (pConfig == NULL || pInfo == NULL || nLength < 0) {
    return VIDPROBE_BAD_ARGS;
  }
  length = (size_t)nLength;
  memset(info, 0, sizeof(info));

  /* The configuration begins with a start code, after zero bytes at most. */
  pos = FindStartCode(pConfig, length, 0);
  if (pos == length) {
    return VIDPROBE_UNKNOWN;
  }
  for (size_t i = 0; i < pos; ++i) {
    if (pConfig[i] != 0) {
      return VIDPROBE_UNKNOWN;
    }
  }

  for (;;) {
    unsigned code;
    int rank;
    size_t payload;
    size_t next;
    _struct_bit_reader reader;

    if (pos + 4 > length) {
      /* Ends inside a start code, before any layer was read. */
      return lastRank == RANK_NONE ? VIDPROBE_UNKNOWN : VIDPROBE_TRUNCATED;
    }
    code = pConfig[pos + 3];
    payload = pos + 4;
    next = FindStartCode(pConfig, length, payload);
    reader = PayloadReader(pConfig, payload, next, length);

    rank = RankOfStartCode(code, lastRank);
    if (rank == RANK_OTHER) { /* a start code that may not come before the layer */
      return lastRank == RANK_NONE ? VIDPROBE_UNKNOWN : VIDPROBE_MALFORMED;
    }
    if (code != SC_USER_DATA) {
      if (!FollowsInOrder(lastRank, rank)) {
        return VIDPROBE_MALFORMED;
      }
      lastRank = rank;
    }

    if (code == SC_SEQUENCE) {
      int result = ReadSequenceHeader(&reader, info);
      if (result != VIDPROBE_OK) {
        return result;
      }
    } else if (code == SC_VISUAL_OBJECT) {
      int result = ReadVisualObject(&reader, info, &visualVerid);
      if (result != VIDPROBE_OK) {
        return result;
      }
    } else if (rank == RANK_VIDEO_OBJECT) {
      info[VIDPROBE_OFS_FLAGS] |= VIDPROBE_FLAG_VIDEO_OBJECT;
    } else if (rank == RANK_LAYER) {
      int result = ReadLayer(&reader, code & 0x0F, visualVerid, info);
      if (result == VIDPROBE_OK) {
        memcpy(pInfo, info, sizeof(info));
      }
      return result;
    }

    if (next == length) {
      return VIDPROBE_TRUNCATED;
    }
    pos = next;
  }
}
