/*
 * Merges five arrays into one map keyed by camera and recording id. Each pass fills a different
 * member, so the order of the passes does not matter, and a recording found in just one array
 * still gets an entry.
 */
#include "RecordInfoRecords.h"

namespace {

template <typename TArray, typename TSet>
void FoldFirst(CRecordingValuesMap& map, const TArray& array, TSet set) {
  // The map's operator[] creates an empty entry for a new key; set then decides whether the
  // element's value is taken.
  for (const auto& element : array) set(map[_struct_recording_key{element.cam_id, element.rec_id}], element);
}

}  // namespace

CRecordingValuesMap MakeRecordingValuesMap(const CRecIDInfoArray& arRecID, const CResolutionInfoArray& arResolution,
                                           const CStartingTypeInfoArray& arStartingType,
                                           const CRecordingTypeInfoArray& arRecordingType,
                                           const CImageQualityInfoArray& arImageQuality) {
  CRecordingValuesMap map;
  // Being listed is enough to mean sound, so repeated elements change nothing.
  FoldFirst(map, arRecID, [](_struct_recording_values& values, const _struct_recid_info&) { values.sound = true; });
  FoldFirst(map, arResolution, [](_struct_recording_values& values, const _struct_resolution_info& element) {
    // Tests whether a value is present, not whether it is nonzero: a first 0 stays, and 40
    // followed by 41 keeps 40.
    if (!values.resolution) values.resolution = element.resolution;
  });
  FoldFirst(map, arStartingType, [](_struct_recording_values& values, const _struct_starting_type_info& element) {
    if (!values.starting_type) values.starting_type = element.starting_type;
  });
  FoldFirst(map, arRecordingType, [](_struct_recording_values& values, const _struct_recording_type_info& element) {
    if (!values.recording_type) values.recording_type = element.recording_type;
  });
  FoldFirst(map, arImageQuality, [](_struct_recording_values& values, const _struct_image_quality_info& element) {
    if (!values.quality) values.quality = element.quality;
  });
  return map;
}
