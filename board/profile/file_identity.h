#pragma once
// Which file a name referred to when it was looked at: nothing, or the file with this device
// and file number (the volume and file index on Windows). Two looks at one name that give
// different identities saw the name replaced in between.
#include <cstdint>

namespace board {

struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && (!exists || (device == o.device && inode == o.inode));
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

}  // namespace board
