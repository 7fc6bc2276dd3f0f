#include "items/framework/word_list.h"

#include "common/byte_order.h"

namespace hwitems {

WordList::WordList(const ITEM_STATUS& itemStatus, uint32_t recordWords)
    : data_(static_cast<const uint8_t*>(itemStatus.data)) {
    const uint32_t capacity = data_ != nullptr ? itemStatus.dataLength / sizeof(int32_t) : 0;
    while (length_ < capacity) {
        if (length_ % recordWords == 0 &&
            static_cast<int32_t>(hw::LoadLe32(data_ + sizeof(int32_t) * length_)) == kWordListEnd) {
            terminated_ = true;
            return;
        }
        ++length_;
    }
}

int32_t WordList::operator[](uint32_t index) const {
    if (index >= length_) return kWordListEnd;
    return static_cast<int32_t>(hw::LoadLe32(data_ + sizeof(int32_t) * index));
}

}  // namespace hwitems
