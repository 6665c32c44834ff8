#include "FrameProbe.h"

#include <climits>
#include <memory>
#include <new>

#include "JpegFrame.h"
#include "LogWriter.h"
#include "Platform.h"
#include "RecordFileFormat.h"
#include "RecordFileOps.h"
#include "RegionReader.h"
#include "ResolutionCode.h"
#include "VidProbe.h"

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

int CodeOfSize(uint32_t width, uint32_t height) {
  if (width > INT_MAX || height > INT_MAX) {
    return 0;
  }
  return GetResolutionCode(static_cast<int>(width), static_cast<int>(height));
}

// The first picture of a JPEG recording file: the first video entry's data,
// at its offset from the start of the video data area. When the file ends
// inside the picture, the bytes that are there; the buffer never outgrows
// the file. False when nothing can be read.
bool ReadFirstJpegFrame(CRegionReader& file, const _struct_file_header& header,
                        std::unique_ptr<uint8_t[]>& buffer, size_t& size) {
  uint8_t entryBytes[kVideoEntryBytes];
  if (file.ReadAt(kFileHeaderBytes, entryBytes, kVideoEntryBytes) != kVideoEntryBytes) {
    return false;
  }
  _struct_video_entry entry;
  DecodeVideoEntry(entryBytes, entry);
  const int64_t fileSize = file.Size();
  if (entry.offset < 0 || entry.length < 0 || fileSize < 0) {
    return false;
  }
  const int64_t start = static_cast<int64_t>(header.header_size) + entry.offset;
  int64_t length = entry.length;
  if (start >= fileSize) {
    length = 0;
  } else if (length > fileSize - start) {
    length = fileSize - start;
  }
  // The buffer is reserved in multiples of 1024 bytes.
  const size_t reserve = (static_cast<size_t>(length) + 1023) / 1024 * 1024;
  buffer.reset(new (std::nothrow) uint8_t[reserve > 0 ? reserve : 1]);
  if (!buffer) {
    return false;
  }
  if (length > 0 && file.ReadAt(start, buffer.get(), length) != length) {
    return false;
  }
  size = static_cast<size_t>(length);
  return true;
}

// The resolution code of the first picture of an open JPEG recording file; 0
// when it cannot be read.
int JpegResolutionOfOpenFile(CRegionReader& file, const _struct_file_header& header) {
  std::unique_ptr<uint8_t[]> frame;
  size_t size = 0;
  if (!ReadFirstJpegFrame(file, header, frame, size)) {
    return 0;
  }
  return GetJpegFrameResolutionCode(frame.get(), size);
}

}  // namespace

int GetJpegFrameResolutionCode(const uint8_t* data, size_t size) {
  // At full size the decoded width is the announced one and the decoded
  // height the announced one rounded down to even. When that size has no
  // code, a successful decode gives 0, and so does a failed one (640 x 480).
  int announcedWidth = 0;
  int announcedHeight = 0;
  if (ReadJpegFrameSize(data, size, announcedWidth, announcedHeight) != 0 ||
      GetResolutionCode(announcedWidth, announcedHeight & ~1) == 0) {
    return 0;
  }
  _struct_jpeg_frame frame;
  frame.data = data;
  frame.data_size = size;
  frame.outcome_only = 1;  // only the outcome and the decoded size count
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  if (DecodeJpegFrame(frame) == 0) {
    width = frame.width;
    height = frame.height;
  }
  return GetResolutionCode(width, height);
}

int GetMpeg4ConfigResolutionCode(const uint8_t* config, size_t size) {
  unsigned char info[VIDPROBE_INFO_SIZE] = {};
  if (size > INT_MAX || gGetStreamInfo(config, static_cast<int>(size), info) != 0) {
    return 0;
  }
  const uint32_t width = info[VIDPROBE_OFS_WIDTH] | (info[VIDPROBE_OFS_WIDTH + 1] << 8);
  const uint32_t height = info[VIDPROBE_OFS_HEIGHT] | (info[VIDPROBE_OFS_HEIGHT + 1] << 8);
  return CodeOfSize(width, height);
}

int GetResolutionInfo(CRecordFileOps& files, const _struct_cnt_info& record, int day) {
  const std::string path = files.GetRecordFilePath(day, record);
  _struct_file_header header;
  if (files.ReadFileHeader(path, header) != 0) {
    return 0;
  }
  // Worked out beside the reading ahead, from the read the cached header
  // came from (the file as it still is).
  const int code = files.ReadAheadValue(path);
  if (code >= 0) {
    return code;
  }
  // What the JPEG library has to say about the picture belongs in the log,
  // with the file it was said of.
  CLogWriter& log = files.m_log;
  const int camera = record.cam_id;
  CJpegMessageRoute route([&log, &path, camera](const char* text) {
    WRITE_LOG(log, LOG_INF, camera, "{1200}JPEG library: %s [path:%s]", text, path.c_str());
  });
  return GetResolutionOfFile(path, header, files.FileSystem());
}

int GetJpegResolutionOfOpenFileSilently(CRegionReader& reader, const _struct_file_header& header) {
  if (header.codec != kCodecJpeg) {
    return -1;
  }
  CJpegMessageCounter messages;
  const int code = JpegResolutionOfOpenFile(reader, header);
  return messages.Count() == 0 ? code : -1;
}

int GetResolutionOfFile(const std::string& path, const _struct_file_header& header, plat::CFileSystem& fileSystem) {
  if (header.codec == kCodecJpeg) {
    plat::CPlatformFile file;
    if (file.Open(path, plat::EOpenMode::Read, fileSystem) != 0) {
      return 0;
    }
    CRegionReader reader(file, nullptr, 0);
    return JpegResolutionOfOpenFile(reader, header);
  }
  if (header.codec == kCodecMpeg4) {
    return GetMpeg4ConfigResolutionCode(header.codec_config, sizeof(header.codec_config));
  }
  if (header.codec < 128) {
    return CodeOfSize(GetLe32(header.codec_config), GetLe32(header.codec_config + 4));
  }
  return 0;
}
