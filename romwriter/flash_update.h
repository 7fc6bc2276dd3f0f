#pragma once
// Writing a validated capsule image into the flash area by area (compare, erase, write,
// verify), and the read-back of the running image. In validation the same steps only count
// the 4 KiB blocks an update will touch.
#include <cstdint>

namespace romwriter {

// Runs inside an open flash context. 0, or kFlashVerifyFailed when a block still differed
// after its last retry (the procedure is carried to its end all the same).
uint32_t WriteStage(uint8_t* image);

// Opens its own flash context. 0 or the open error.
uint32_t ReadBackImage(uint8_t* buffer, uint32_t* length);

}  // namespace romwriter
