#pragma once
// The fan-control items of chain 3. Every operation that touches the fan controller holds the
// ACPI global lock and returns without a status when it cannot take it. Block-valued items
// check the host's buffer before they read or write it: a null buffer fails, a short one is
// answered ITEM_STATUS_DATA_TOO_SMALL, and nothing is touched either way.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

inline constexpr uint32_t kFanSourceListCount = 16;
inline constexpr uint32_t kFanSourceListFirstId = 0x04070080;
inline constexpr uint32_t kFanMultiSourceWords = kFanSourceListCount + 1;
// The most sources the controller follows at once (its multi-source mode).
inline constexpr uint32_t kFanMaxSources = 3;

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
// PWM (1) or DC (2) mode of a header from the firmware's settings; the CPU fan reports 0/1.
class C_FAN_AUTO_DETECT_ITEM : public C_ITEM {
  public:
    explicit C_FAN_AUTO_DETECT_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
};

// A header's low-speed circuit: reads the mode the header senses, sets switch and mode from a
// two-byte block.
class C_FAN_EQ_MODE_ITEM : public C_ITEM {
  public:
    explicit C_FAN_EQ_MODE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t switch_ = 0;
    uint8_t mode_ = 0;
};

// Feeds software temperatures into the controller: pairs of words {fan index, temperature}.
class C_SIO_FAN_SOURCE_ITEM : public C_ITEM {
  public:
    explicit C_SIO_FAN_SOURCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// The temperature sources a fan follows: {fan number, source ids..., -1}.
class C_FAN_MULTI_SOURCE_ITEM : public C_ITEM {
  public:
    explicit C_FAN_MULTI_SOURCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// The last source list set for one fan number; created only.
class C_FAN_SOURCE_LIST_ITEM : public C_ITEM {
  public:
    explicit C_FAN_SOURCE_LIST_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

    void SetSourceCnt(uint32_t count);
    void SetSource(uint32_t index, int32_t source);
    uint32_t GetSourceCnt();
    int32_t GetSource(uint32_t index);

  private:
    uint8_t count_ = 0;
    // Sixteen 32-bit source ids, kept as bytes: the object is byte-packed, so the words are
    // not aligned.
    uint8_t sources_[kFanSourceListCount * sizeof(int32_t)];
};

// A temperature the host supplies ("GPU Temperature"); kept by the item only.
class C_FAN_TEMP_INPUT_ITEM : public C_ITEM {
  public:
    explicit C_FAN_TEMP_INPUT_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    int32_t value_ = -1;  // never set
};
#pragma pack(pop)

// The source list of a fan number, or null outside 0-15 or when it was not created.
C_FAN_SOURCE_LIST_ITEM* FanSourceList(uint32_t fanNumber);

}  // namespace hwitems
