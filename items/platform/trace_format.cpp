#include "items/platform/trace_format.h"

#include <cstdarg>
#include <cstdint>

namespace hwitems {

namespace {

constexpr uint32_t kTraceBufferSize = 128;
char g_traceBuffer[kTraceBufferSize];

// Appends to the static buffer, keeping one byte for the terminating zero.
class TraceWriter {
  public:
    bool Room(uint32_t n) const { return !full_ && length_ + n <= kTraceBufferSize - 1; }
    void Put(char c) {
        if (Room(1)) g_traceBuffer[length_++] = c;
    }
    void Puts(const char* text) {
        while (*text && Room(1)) Put(*text++);
    }
    void LineEnd() {
        // Both bytes or neither, so a cut line never ends in a lone carriage return.
        if (Room(2)) {
            Put('\r');
            Put('\n');
        } else {
            full_ = true;
        }
    }
    // Digits most significant first, padded on the left to at least width.
    void Number(uint32_t value, uint32_t base, uint32_t width, char pad) {
        char digits[10];
        uint32_t n = 0;
        do {
            const uint32_t d = value % base;
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
            value /= base;
        } while (value != 0);
        for (uint32_t i = n; i < width && Room(1); ++i) Put(pad);
        while (n != 0) Put(digits[--n]);
    }
    void Finish() { g_traceBuffer[length_] = '\0'; }

  private:
    uint32_t length_ = 0;
    bool full_ = false;  // set once a line end did not fit: the text is cut there
};

}  // namespace

const char* TraceFormat(const char* format, ...) {
    if (format == nullptr) return "Null";
    va_list args;
    va_start(args, format);
    TraceWriter out;
    for (const char* p = format; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\n') {
            out.LineEnd();
            continue;
        }
        if (c == '\r') continue;
        if (c != '%') {
            out.Put(c);
            continue;
        }
        bool zero = false;
        uint32_t width = 0;
        while (p[1] == '0') {
            zero = true;
            ++p;
        }
        while (p[1] >= '0' && p[1] <= '9') {
            // A wider field than the buffer can never be filled; stop counting there.
            if (width < kTraceBufferSize) width = width * 10 + static_cast<uint32_t>(p[1] - '0');
            ++p;
        }
        const char conversion = *++p;
        const char pad = zero ? '0' : ' ';
        if (conversion == '\0') break;  // a lone percent sign ends the text
        switch (conversion) {
            case 'd': {
                const uint32_t v = va_arg(args, uint32_t);
                if (static_cast<int32_t>(v) < 0) {
                    out.Put('-');
                    out.Number(0u - v, 10, width, pad);
                } else {
                    out.Number(v, 10, width, pad);
                }
                break;
            }
            case 'u':
                out.Number(va_arg(args, uint32_t), 10, width, pad);
                break;
            case 'x':
            case 'X':
                out.Number(va_arg(args, uint32_t), 16, width, pad);
                break;
            case 'c':
                out.Put(static_cast<char>(va_arg(args, uint32_t) & 0xFF));
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                out.Puts(text != nullptr ? text : "Null");
                break;
            }
            case '%':
                out.Put('%');
                break;
            default:
                break;  // unknown conversion: nothing written, no argument used
        }
    }
    va_end(args);
    out.Finish();
    return g_traceBuffer;
}

}  // namespace hwitems
