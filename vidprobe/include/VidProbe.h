/* The stream-information library: the picture size and the main coding
 * parameters of an MPEG-4 Visual (ISO/IEC 14496-2) stream, read from its
 * decoder configuration.
 *
 * The configuration is the run of headers that precedes the first picture of
 * the stream: visual object sequence (start code 00 00 01 B0), visual object
 * (00 00 01 B5), video object (00 00 01 00 to 1F) and video object layer
 * (00 00 01 20 to 2F). They must come in that order; the configuration may
 * begin with any of them (zero bytes in front of the first start code are
 * allowed) and the video object header may be left out. User data
 * (00 00 01 B2) may stand between them. Reading ends with the picture size
 * of the video object layer; whatever follows (a group-of-pictures header, a
 * cut-off remainder, zero padding) is not looked at.
 *
 * The library is plain C without outside dependencies. It is built as a
 * shared library (libvidprobe.so, vidprobe.dll) and imported at load time.
 */
#ifndef VIDPROBE_VIDPROBE_H
#define VIDPROBE_VIDPROBE_H

#if defined(_WIN32)
#if defined(VIDPROBE_BUILD)
#define VIDPROBE_API __declspec(dllexport)
#else
#define VIDPROBE_API __declspec(dllimport)
#endif
#else
#define VIDPROBE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the result block of gGetStreamInfo. */
#define VIDPROBE_INFO_SIZE 20

/* Byte offsets in the result block. Numbers of two bytes are unsigned and
 * little-endian; every other field is one unsigned byte.
 *
 *  0  profile_and_level_indication of the visual object sequence (0 without one)
 *  1  visual_object_type of the visual object header (0 without one; else 1, video)
 *  2  video_object_type_indication of the video object layer
 *  3  flags, VIDPROBE_FLAG_...
 *  4  picture width in pixels (2 bytes)
 *  6  picture height in pixels (2 bytes)
 *  8  vop_time_increment_resolution, ticks per second (2 bytes)
 * 10  fixed_vop_time_increment in ticks, 0 when the picture rate is not fixed (2 bytes)
 * 12  aspect_ratio_info
 * 13  par_width (0 unless aspect_ratio_info is 15, extended)
 * 14  par_height (0 unless aspect_ratio_info is 15, extended)
 * 15  chroma_format (1, 4:2:0, when the layer does not state it)
 * 16  video_object_layer_verid in effect
 * 17  number of the video object layer (low four bits of its start code)
 * 18  reserved, 0 (2 bytes)
 */
#define VIDPROBE_OFS_PROFILE_LEVEL 0
#define VIDPROBE_OFS_VISUAL_OBJECT_TYPE 1
#define VIDPROBE_OFS_OBJECT_TYPE 2
#define VIDPROBE_OFS_FLAGS 3
#define VIDPROBE_OFS_WIDTH 4
#define VIDPROBE_OFS_HEIGHT 6
#define VIDPROBE_OFS_TIME_RESOLUTION 8
#define VIDPROBE_OFS_FIXED_TIME_INCREMENT 10
#define VIDPROBE_OFS_ASPECT_RATIO_INFO 12
#define VIDPROBE_OFS_PAR_WIDTH 13
#define VIDPROBE_OFS_PAR_HEIGHT 14
#define VIDPROBE_OFS_CHROMA_FORMAT 15
#define VIDPROBE_OFS_LAYER_VERID 16
#define VIDPROBE_OFS_LAYER_NUMBER 17

/* Bits of the flags byte. */
#define VIDPROBE_FLAG_SEQUENCE 0x01       /* a visual object sequence header was read */
#define VIDPROBE_FLAG_VISUAL_OBJECT 0x02  /* a visual object header was read */
#define VIDPROBE_FLAG_VIDEO_OBJECT 0x04   /* a video object start code was read */
#define VIDPROBE_FLAG_VOL_CONTROL 0x08    /* the layer carries vol_control_parameters */
#define VIDPROBE_FLAG_LOW_DELAY 0x10      /* low_delay: no B-pictures */
#define VIDPROBE_FLAG_VBV 0x20            /* the layer carries VBV parameters */
#define VIDPROBE_FLAG_FIXED_RATE 0x40     /* fixed_vop_rate */

/* Results of gGetStreamInfo. */
#define VIDPROBE_OK 0
#define VIDPROBE_UNKNOWN 1    /* not an MPEG-4 visual configuration, or one without a
                                 fixed rectangular picture (non-video object, shaped
                                 layer, studio profile) */
#define VIDPROBE_TRUNCATED 2  /* the bytes end before the picture size */
#define VIDPROBE_MALFORMED 3  /* headers out of order, a marker bit 0, a size or time
                                 resolution of 0, a header running into the next one */
#define VIDPROBE_BAD_ARGS 4   /* a null pointer or a negative length */

/* Reads the decoder configuration of nLength bytes at pConfig and fills the
 * VIDPROBE_INFO_SIZE bytes at pInfo. Returns VIDPROBE_OK, or another value,
 * in which case pInfo is left untouched. Never reads outside the nLength
 * bytes and allocates nothing. */
VIDPROBE_API int gGetStreamInfo(const unsigned char* pConfig, int nLength, unsigned char* pInfo);

#ifdef __cplusplus
}
#endif

#endif /* VIDPROBE_VIDPROBE_H */
