// Frame probing: the picture size of a recording file as a resolution code.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

#include "IndexRecords.h"
#include "Platform.h"
#include "RecordFileFormat.h"

class CRegionReader;

class CRecordFileOps;

// Resolution code (0 to 82) of the recording file of record on day, below the
// save folder of files. The header comes through files.ReadFileHeader (and
// its cache). JPEG: the first picture decoded at the fast settings (640 x 480
// when it cannot be decoded); MPEG-4: the stream information of codec_config;
// codecs 2 to 127: the width and height at the start of codec_config. 0 also
// when the file or its first picture cannot be read, the stream information
// cannot be had, or the codec is 128 or more. Each message of the JPEG
// library about the picture becomes a line "{1200}JPEG library: <message>
// [path:<file>]" of the log of files, never text on standard error.
int GetResolutionInfo(CRecordFileOps& files, const _struct_cnt_info& record, int day);
// The same for the file at path with that header, read from it through
// fileSystem; only reads, so it may run on any thread.
int GetResolutionOfFile(const std::string& path, const _struct_file_header& header, plat::CFileSystem& fileSystem);
// The same for a JPEG recording file open for reading, read through reader
// (what its region holds comes from memory), where the JPEG library has
// nothing to say about its first picture; -1 for other codecs and where the
// library would write a message (the caller then asks where that message
// belongs).
int GetJpegResolutionOfOpenFileSilently(CRegionReader& reader, const _struct_file_header& header);

// The resolution code of one JPEG picture: the size DecodeJpegFrame decodes
// (fast settings, full size; its outcome is found at 1/8 of the size), or
// 640 x 480 when it cannot decode the picture.
// A picture whose announced size has no code is not decoded, since either
// way its code is 0.
int GetJpegFrameResolutionCode(const uint8_t* data, size_t size);

// The resolution code of an MPEG-4 decoder configuration (the 32 bytes of
// codec_config): 0 when the stream-information library cannot read it.
int GetMpeg4ConfigResolutionCode(const uint8_t* config, size_t size);
