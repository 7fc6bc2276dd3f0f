#pragma once
// A list of 32-bit words the host passes in an item's data block, ended by the word -1 (fan
// sources, software temperatures, voltage pairs). The list ends at the terminator or at the
// end of the host's buffer (dataLength), whichever comes first, so no read goes past the
// buffer. A list of records (pairs) has its terminator in the place of a record's first word:
// a -1 inside a record is a value.
#include <cstdint>

#include "contracts/item_types.h"

namespace hwitems {

inline constexpr int32_t kWordListEnd = -1;

class WordList {
  public:
    // recordWords: 1 for a list of words, 2 for a list of pairs. A null data block is an
    // empty list without a terminator.
    explicit WordList(const ITEM_STATUS& itemStatus, uint32_t recordWords = 1);

    // Words before the terminator, or every whole word of the buffer when it has none.
    uint32_t Length() const { return length_; }
    bool Terminated() const { return terminated_; }
    // Word `index` of the list; kWordListEnd from Length() on.
    int32_t operator[](uint32_t index) const;

  private:
    const uint8_t* data_;
    uint32_t length_ = 0;
    bool terminated_ = false;
};

}  // namespace hwitems
