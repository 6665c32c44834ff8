// The merge of one recording's idx_tb row: what the new day's files say,
// what only the old day's database knew. A pure function of its inputs.
#pragma once

#include "IndexRecords.h"
#include "RecordInfoRecords.h"

// row holds the recording's key, its date, active_flg 1 and the new day's
// times and sums, every other field at its default. old is the old day's row
// of the recording (nullptr: none could be read), values what the recording's
// files told (nullptr: nothing). Without an old row the files' values are
// taken; with one, each of its values that is valid is carried over. Either
// way bit 0x20 of active_flg marks a row that differs from a sound old one.
void MergeIdxRow(_struct_idx_info& row, const _struct_idx_info* old, const _struct_recording_values* values);
