#pragma once
// Parts of the running firmware that survive an update: the records of the record block
// inside FV_BACKUP (all but the "SICF" record, which comes from the new image) and the
// "BSA_" block inside FV_US_MAIN.
#include <cstdint>

namespace romwriter {

// Rewrites the new image's record block in place: the running block's 8-byte header and its
// records other than "SICF", then the new image's "SICF" record, 0xFF after them. False (and
// nothing changed) when the new block has no "SICF" record or the merged records do not fit.
bool MergeRecordBlock(uint8_t* newBlock, const uint8_t* runningBlock);

// Copies the data of the running "BSA_" block into the new image's "BSA_" block when both
// exist inside their FV_US_MAIN areas with equal lengths. The arguments are whole images.
bool CarryBsaBlock(uint8_t* newImage, const uint8_t* runningImage);

}  // namespace romwriter
