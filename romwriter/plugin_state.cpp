#include "romwriter/plugin_state.h"

#include "romwriter/exports.h"

namespace romwriter {

PluginState g_state = {0, 0};

uint32_t CallerC() { return QUOR_caller_id & 0xFFFF; }
uint32_t CallerH() { return QUOR_caller_id & 0xFF00; }

void SetMessage(const char* text) {
    // The longest text (the BitLocker advice) does not fit; it is cut so that the buffer
    // always holds a terminated text.
    unsigned i = 0;
    for (; i + 1 < sizeof(QUOR_message) && text[i] != 0; ++i) QUOR_message[i] = text[i];
    QUOR_message[i] = 0;
}

void SetMessageHex(const char* prefix, uint32_t value, const char* suffix) {
    char text[sizeof(QUOR_message)];
    unsigned n = 0;
    auto put = [&](char c) {
        if (n + 1 < sizeof(text)) text[n++] = c;
    };
    for (const char* p = prefix; *p; ++p) put(*p);
    put('0');
    put('x');
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(value >> shift) & 0xF]);
    for (const char* p = suffix; *p; ++p) put(*p);
    text[n] = 0;
    SetMessage(text);
}

void CountAdd(uint32_t n) { QUOR_block_count += n; }
void CountSub(uint32_t n) { QUOR_block_count -= n; }

}  // namespace romwriter
