#include "items/families/fan_items.h"

#include <array>
#include <utility>

#include "common/byte_order.h"
#include "items/families/fan_table.h"
#include "items/framework/item_registration.h"
#include "items/framework/word_list.h"
#include "items/platform/global_lock.h"
#include "items/platform/pch_gpio.h"
#include "items/platform/super_io.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

// Where each PWM-DC item finds its fan in the two firmware variables.
struct AutoDetectFan {
    uint32_t id;
    uint32_t featuresOffset;
    uint32_t setupOffset;
};
constexpr uint32_t kCpuFanAutoDetectId = 0x04060018;
constexpr AutoDetectFan kAutoDetectFans[] = {
    {kCpuFanAutoDetectId, 0, 0}, {0x04070078, 1, 24}, {0x04070068, 3, 48},
    {0x04070058, 4, 72},         {0x04070048, 5, 96},
};

// The low-speed switch items: the fan number they steer and their bit in register 0xE1.
struct LowSpeedSwitch {
    uint32_t id;
    uint8_t fanNumber;
    uint8_t switchBit;
};
constexpr uint32_t kAux1SwitchId = 0x040D006D;
// fanNumber is matched against FAN_DESC::fanNumber, not the table index: 0x040D006D steers number
// 3, which is the entry at index 2.
constexpr LowSpeedSwitch kLowSpeedSwitches[] = {
    {0x040D007D, 1, 0x01}, {kAux1SwitchId, 3, 0x08}, {0x040D005D, 4, 0x10}};

const LowSpeedSwitch* FindSwitch(uint32_t id) {
    for (const LowSpeedSwitch& s : kLowSpeedSwitches) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

constexpr uint8_t kSwitchDevice = 0x0D;
constexpr uint8_t kSwitchRegister = 0xE1;
constexpr uint8_t kAux1ExtraRegister = 0x2C;
constexpr uint8_t kAux1ExtraBit = 0x08;
constexpr uint32_t kEqModeDataLength = 18;

template <size_t... Fans>
constexpr auto SourceListSlots(std::index_sequence<Fans...>) {
    return std::array<C_ITEM**, sizeof...(Fans)>{
        &ItemSlot<kFanSourceListFirstId + Fans>::object...};
}

}  // namespace

// The table holds the addresses of the slots, not of the objects, so each call sees what is in the
// slot at that moment, and a list created after the first call is still found.
C_FAN_SOURCE_LIST_ITEM* FanSourceList(uint32_t fanNumber) {
    static constexpr auto kSlots =
        SourceListSlots(std::make_index_sequence<kFanSourceListCount>());
    if (fanNumber >= kFanSourceListCount) return nullptr;
    // Only source-list objects are ever placed in these slots.
    return static_cast<C_FAN_SOURCE_LIST_ITEM*>(*kSlots[fanNumber]);
}

void C_FAN_AUTO_DETECT_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    Trace("Group04 Auto detect - GetItem 0x%x.\n", info_.id);
    const AutoDetectFan* fan = nullptr;
    for (const AutoDetectFan& f : kAutoDetectFans) {
        if (f.id == info_.id) fan = &f;
    }
    if (fan == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const GlobalLockHolder lock;
    if (!lock) return;
    uint32_t mode = 0;
    if (!GetFanModeFromNVRAM(fan->featuresOffset, 1, fan->setupOffset, 1, &mode)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = info_.id == kCpuFanAutoDetectId ? mode - 1 : mode;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_FAN_EQ_MODE_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    Trace("Group04 EQ mode - GetItem 0x%x, ", info_.id);
    const LowSpeedSwitch* s = FindSwitch(info_.id);
    const FAN_DESC* fan = s != nullptr ? FanDescByNumber(s->fanNumber) : nullptr;
    if (fan == nullptr || fan->hasLowSpeedSwitch == 0) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    uint32_t value = 0;
    if (fan->senseKind == kFanPinPchPad) {
        uint8_t level = 0;
        if (PchGpioGetInput(fan->sensePad, &level) != kGpioSuccess) {
            itemStatus->status = ITEM_STATUS_FAILED;  // a pad that cannot be read senses nothing
            return;
        }
        value = level;
    } else if (fan->senseKind == kFanPinSioGpio) {
        value = OemLib::ReadSioGpioLevel(fan->senseGpio);
    } else {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = value;
    Trace("Mode %d (PWM=1, DC=0).\n", value);
    itemStatus->status = ITEM_STATUS_OK;
}

void C_FAN_EQ_MODE_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    if (itemStatus->data == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    if (itemStatus->dataLength < 2) {
        itemStatus->status = ITEM_STATUS_DATA_TOO_SMALL;
        return;
    }
    itemStatus->dataLength = kEqModeDataLength;
    Trace("Group04 EQ mode - SetItem 0x%x.\n", info_.id);
    const LowSpeedSwitch* s = FindSwitch(info_.id);
    const FAN_DESC* fan = s != nullptr ? FanDescByNumber(s->fanNumber) : nullptr;
    if (fan == nullptr || fan->hasLowSpeedSwitch == 0) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const auto* block = static_cast<const uint8_t*>(itemStatus->data);
    switch_ = block[0];
    mode_ = block[1];
    const GlobalLockHolder lock;
    if (!lock) return;
    if (fan->pinBKind == kFanPinSioGpio) {
        if (switch_ == 1) SioSetBits(kSwitchDevice, kSwitchRegister, s->switchBit);
        if (switch_ == 0) SioClearBits(kSwitchDevice, kSwitchRegister, s->switchBit);
        if ((switch_ == 0 || switch_ == 1) && info_.id == kAux1SwitchId) {
            SioClearBits(kSwitchDevice, kAux1ExtraRegister, kAux1ExtraBit);
        }
        if (switch_ == 0 && fan->pinAKind == kFanPinSioGpio) {
            if (mode_ == 0) {
                Trace("DC Mode\n");
                OemLib::ConfigSioGpio(fan->pinAGpio, 0, 0);
                OemLib::ConfigSioGpio(fan->pinBGpio, 0, 0);
            } else if (mode_ == 1) {
                Trace("PWM MODE\n");
                OemLib::ConfigSioGpio(fan->pinAGpio, 0, 1);
                OemLib::ConfigSioGpio(fan->pinBGpio, 1, 0);
            }
        }
    }
    itemStatus->status = ITEM_STATUS_OK;
}

void C_SIO_FAN_SOURCE_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    Trace("SW Call SetItem 0x04060022.\n");
    if (itemStatus->data == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const WordList block(*itemStatus);
    const uint32_t words = block.Length();
    if (words % 2 != 0) {
        // A block that is not made of pairs is refused, not half applied.
        Trace("Error: Wrong input buffer size = %d.\n", words);
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const GlobalLockHolder lock;
    if (!lock) return;
    const FanControllerUpdate update;
    bool applied = true;
    for (uint32_t i = 0; i < words; i += 2) {
        const uint8_t fanIndex = static_cast<uint8_t>(block[i]);
        const uint8_t temperature = static_cast<uint8_t>(block[i + 1]);
        const uint8_t bank = FanBank(fanIndex);
        Trace("Fan %d Bank = 0x%x, Temperature = %d.\n", fanIndex, bank, temperature);
        if (bank == kFanCpuBank) {
            Trace("Warning: Skip Fan %d Bank = 0x%x (CPU Fan).\n", fanIndex, bank);
            continue;
        }
        if (!FanFollowSoftwareTemperature(bank, temperature)) {
            Trace("Error: Wrong Fan %d Bank = 0x%x.\n", fanIndex, bank);
            applied = false;
            break;
        }
    }
    itemStatus->status = applied ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

void C_FAN_MULTI_SOURCE_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    Trace("Group04 MultiSource Switch - GetItem 0x%x.\n", info_.id);
    if (itemStatus->data == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    C_FAN_SOURCE_LIST_ITEM* list = FanSourceList(itemStatus->value);
    const uint32_t count = list != nullptr ? list->GetSourceCnt() : 0;
    if ((count + 1) * sizeof(int32_t) > itemStatus->dataLength) {
        itemStatus->status = ITEM_STATUS_DATA_TOO_SMALL;
        return;
    }
    auto* words = static_cast<int32_t*>(itemStatus->data);
    for (uint32_t i = 0; i < count; ++i) words[i] = list->GetSource(i);
    words[count] = kWordListEnd;
    Trace("bSourceCnt = %08X.\n", list != nullptr ? count : 1);
    itemStatus->dataLength = (list != nullptr ? count : 1) * sizeof(int32_t);
    itemStatus->status = ITEM_STATUS_OK;
}

void C_FAN_MULTI_SOURCE_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    Trace("Group04 MultiSource Switch - SetItem 0x%x.\n", info_.id);
    if (itemStatus->data == nullptr) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const WordList block(*itemStatus);
    const uint32_t words = block.Length();
    Trace("bSourceCnt = %08X.\n", words);
    if (words < 2) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    const uint32_t count = words - 1;
    Trace("bSourceCnt = %08X:\n", count);
    const uint32_t fanNumber = static_cast<uint8_t>(block[0]);
    C_FAN_SOURCE_LIST_ITEM* list = fanNumber >= 1 ? FanSourceList(fanNumber) : nullptr;
    if (list == nullptr) {
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    // A list the controller cannot follow is refused before anything is stored or written:
    // it follows one source, or two or three in its multi-source mode, and a source without a
    // select code would set the select register's upper bits for good.
    bool known = count <= kFanMaxSources;
    for (uint32_t i = 1; known && i <= count; ++i) {
        known = FanSourceCode(block[i], false) != kFanNoSourceCode;
    }
    if (!known) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    // The lock comes first, so a list is stored only when the controller follows it too.
    const GlobalLockHolder lock(kFanSourceLockAttempts);
    if (!lock) return;
    list->SetSourceCnt(count);
    for (uint32_t i = 0; i < count; ++i) list->SetSource(i, block[i + 1]);
    if (count == 2 || count == 3) {
        ZFanMultiSourceSelection(kFanListEnd, fanNumber, block[1], block[2],
                                 count == 3 ? block[3] : 0);
    } else {
        ZFanMultiSourceSelection(block[1], fanNumber, 0, 0, 0);
    }
    itemStatus->status = ITEM_STATUS_OK;
}

C_FAN_SOURCE_LIST_ITEM::C_FAN_SOURCE_LIST_ITEM(const ITEM_INFO& info) : C_ITEM(info) {
    for (uint8_t& byte : sources_) byte = 0xFF;  // every entry -1
}

// Plain reads and writes succeed without touching the list; C_FAN_MULTI_SOURCE_ITEM works on it
// through the four methods below.
void C_FAN_SOURCE_LIST_ITEM::GetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_OK; }
void C_FAN_SOURCE_LIST_ITEM::SetItem(ITEM_STATUS* itemStatus) { itemStatus->status = ITEM_STATUS_OK; }

// A count above 15 is ignored and the former one stays, which keeps every index below count_
// inside sources_.
void C_FAN_SOURCE_LIST_ITEM::SetSourceCnt(uint32_t count) {
    if (count < kFanSourceListCount) count_ = static_cast<uint8_t>(count);
    Trace("SetSourceCnt = %08X:\t", count_);
}

void C_FAN_SOURCE_LIST_ITEM::SetSource(uint32_t index, int32_t source) {
    if (index < count_) hw::StoreLe32(&sources_[index * sizeof source], static_cast<uint32_t>(source));
    Trace("SetSource = %08X:\t", static_cast<uint32_t>(source));
}

uint32_t C_FAN_SOURCE_LIST_ITEM::GetSourceCnt() {
    Trace("GetSourceCnt  = %08X:\t", count_);
    return count_;
}

// An index past the count gives -1, so entries left over from a longer earlier list cannot show
// through.
int32_t C_FAN_SOURCE_LIST_ITEM::GetSource(uint32_t index) {
    const int32_t source = index < count_
                               ? static_cast<int32_t>(hw::LoadLe32(&sources_[index * sizeof(int32_t)]))
                               : kFanListEnd;
    Trace("GetSource = %08X:\t", static_cast<uint32_t>(source));
    return source;
}

void C_FAN_TEMP_INPUT_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    // -1 doubles as the unset mark, so a host that writes 0xFFFFFFFF makes later reads fail again.
    if (value_ == -1) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = static_cast<uint32_t>(value_);
    itemStatus->status = ITEM_STATUS_OK;
}

void C_FAN_TEMP_INPUT_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const GlobalLockHolder lock;
    if (!lock) return;
    value_ = static_cast<int32_t>(itemStatus->value);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
