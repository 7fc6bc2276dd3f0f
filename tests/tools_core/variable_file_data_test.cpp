// What a write to a variable file may carry before it reaches SetVariable: the shape each of
// the boot manager's variables must have, starting from the load options and device paths the
// board's own boot manager writes, with every way one can be cut short or run past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/firmware/smm/boot_manager.h"
#include "tools/core/variable_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A vendor other than the global one. With it BootOrder takes a single byte, an odd size that is
// refused under the default GUID, so the shape rules hang on the vendor as well as on the name.
constexpr EFI_GUID kOtherVendor = {
    0x5EC0A1B2, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};

// A 42-byte partition node, then a file name node, closed by a 4-byte end node. The cases cut and
// patch the path at those offsets, so a change to the nodes here must be carried into the offsets
// in the test.
Bytes Path() {
    const uint8_t partition[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return board::DevicePathBuilder()
        .HardDrive(1, 0x800, 0x1000, partition)
        .FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI")
        .Take();
}

// The bytes are 4 of attributes, 2 of path length, the description with its NUL, then the path:
// with "OS" the path starts at 4 + 2 + 6 = 12. Optional data follows the path and is not counted
// in the path length.
Bytes Option(const Bytes& path, const Bytes& optional = {}) {
    return board::LoadOption(1, u"OS", path, optional);
}

// Works on a copy, so the caller's bytes stay whole. `fromEnd` must not exceed the size, or the
// unsigned subtraction wraps and the resize asks for a huge buffer.
Bytes Cut(Bytes bytes, size_t fromEnd) {
    bytes.resize(bytes.size() - fromEnd);
    return bytes;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A node's length field set to `length`.
Bytes WithNodeLength(Bytes path, size_t node, uint16_t length) {
    // `node` is the node's byte offset, not its index. The length sits after the type and subtype
    // bytes, low byte first: 0x1000 is stored as 0x00, 0x10.
    path[node + 2] = static_cast<uint8_t>(length);
    path[node + 3] = static_cast<uint8_t>(length >> 8);
    return path;
}

// An option whose FilePathListLength says `length` whatever follows.
Bytes WithPathLength(Bytes option, uint16_t length) {
    // The field follows the 4 attribute bytes, low byte first. Only the claimed length changes; no
    // path byte is added or removed.
    option[4] = static_cast<uint8_t>(length);
    option[5] = static_cast<uint8_t>(length >> 8);
    return option;
}

// Type 0x7F with subtype 0xFF ends the whole path, while subtype 0x01 ends one instance and
// something must follow it. The length of 4 is the bare header.
const Bytes kEnd = {0x7F, 0xFF, 4, 0};

struct Case {
    const char* what;
    const char16_t* name;
    // Without the attributes, which the loop puts in front.
    Bytes data;
    bool accepted;
    // Last in the struct, so that a case can leave it out and get the global vendor.
    EFI_GUID guid = bsp::core::kGlobalVariableGuid;
};

TEST(VariableFileData, BootManagerVariablesMustHaveTheirShape) {
    const Bytes path = Path();
    // Byte offsets of the three nodes: the partition node fills 0 to 41, so the file name starts
    // at 42, and the end node is the last 4 bytes.
    const size_t hardDrive = 0, filePath = 42, end = path.size() - 4;
    const Bytes option = Option(path);
    // Attributes, a path length and "OS" up to the end: the scan for its NUL must stop there.
    const Bytes noNul = {1, 0, 0, 0, 4, 0, 'O', 0, 'S', 0};

    // A missing end node is tried in two ways. Cutting 4 bytes from the option alone leaves a path
    // length that reaches 4 bytes past the data; lowering that length by 4 as well makes it fit
    // again, so only the absent end node is left to refuse. Likewise an end node of length 5
    // claims one byte more than the 4 that remain.
    const Case cases[] = {
        {"BootNext: one option number", u"BootNext", {1, 0}, true},
        {"BootNext: one byte, checked as itself, not as Boot####", u"BootNext", {1}, false},
        {"BootNext: nothing, as the attributes alone write it", u"BootNext", {}, false},
        {"BootNext: two numbers", u"BootNext", {1, 0, 2, 0}, false},
        {"Timeout: two bytes", u"Timeout", {5, 0}, true},
        {"Timeout: three", u"Timeout", {5, 0, 0}, false},
        {"BootOrder: two numbers", u"BootOrder", {1, 0, 0, 0}, true},
        {"BootOrder: empty", u"BootOrder", {}, true},
        {"BootOrder: odd", u"BootOrder", {1, 0, 0}, false},
        {"DriverOrder: odd", u"DriverOrder", {1}, false},
        {"an exact name matches only itself", u"BootOrderX", {1, 0, 0}, true},
        {"names are case-sensitive", u"bootorder", {1}, true},
        {"the same name of another vendor", u"BootOrder", {1}, true, kOtherVendor},

        {"the board's own Boot0000", u"Boot0000", board::LoadOption(1, u"UEFI OS", path), true},
        {"lower-case hex digits", u"Boot00af", option, true},
        {"Driver####", u"Driver0001", option, true},
        {"upper-case hex digits: checked", u"BootABCD", {1, 0, 0, 0}, false},
        {"optional data after the path", u"Boot0001", Option(path, {1, 2, 3}), true},
        {"under 8 bytes", u"Boot0001", {1, 0, 0, 0, 4, 0, 0}, false},
        {"an empty write", u"Boot0001", {}, false},
        {"a description without its NUL", u"Boot0001", noNul, false},
        {"a path length past the data", u"Boot0001", WithPathLength(option, path.size() + 1),
         false},
        {"a path length of zero", u"Boot0001", WithPathLength(option, 0), false},
        {"a path cut before its end node", u"Boot0001", Cut(option, 4), false},
        {"a path list without an end node", u"Boot0001",
         WithPathLength(Cut(option, 4), path.size() - 4), false},
        {"a description cut inside a character",
         u"Boot0001",
         {1, 0, 0, 0, 0, 0, 'O', 0, 'S'},
         false},
        {"Driver####: malformed", u"Driver0001", {1, 0, 0, 0}, false},
        {"four hex digits then more", u"Boot00000", option, false},
        {"not four hex digits: no load option", u"BootCurrent", {0, 0}, true},
        {"fewer than four characters after the prefix", u"Boot12", {1}, true},
        {"a non-ASCII character among the digits", u"Boot00\u0660\u0660", {1}, true},

        {"ConOut: a device path", u"ConOut", path, true},
        {"ConInDev: the path of the old end type", u"ConInDev",
         Join(Cut(path, 4), {0xFF, 0xFF, 4, 0}), true},
        {"ErrOut: an end node with data of its own", u"ErrOut",
         Join(Cut(path, 4), {0x7F, 0xFF, 6, 0, 0, 0}), true},
        {"ConIn: bytes after the end node", u"ConIn", Join(path, {0xAA}), true},
        {"ConIn: the end of an instance, then of the path", u"ConIn",
         Join(Join(Cut(path, 4), {0x7F, 0x01, 4, 0}), kEnd), true},
        {"ConIn: only the end of an instance", u"ConIn", Join(Cut(path, 4), {0x7F, 0x01, 4, 0}),
         false},
        {"ConIn: under 4 bytes", u"ConIn", {0x7F, 0xFF, 4}, false},
        {"ConIn: no end node", u"ConIn", Cut(path, 4), false},
        {"ConOut: a node shorter than its header", u"ConOut", WithNodeLength(path, filePath, 3),
         false},
        {"ConOut: a node length of zero", u"ConOut", WithNodeLength(path, hardDrive, 0), false},
        {"ConOut: a node running past the data", u"ConOut", WithNodeLength(path, filePath, 0x1000),
         false},
        {"ConOut: the end node running past the data", u"ConOut", WithNodeLength(path, end, 5),
         false},
        {"ErrOutDev: a header cut short", u"ErrOutDev", Join(Cut(path, 4), {0x7F, 0xFF}), false},

        {"Lang: three letters and a NUL", u"Lang", {'e', 'n', 'g', 0}, true},
        {"Lang: no NUL", u"Lang", {'e', 'n', 'g'}, false},
        {"Lang: past the NUL nothing counts", u"Lang", {'e', 0, 0xFF}, true},
        {"PlatformLang: a byte over 127", u"PlatformLang", {'e', 'n', 0x80, 0}, false},
        {"PlatformLang: empty", u"PlatformLang", {}, false},
        {"OsIndications: any data", u"OsIndications", {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bsp::core::VariableRef variable{c.guid, c.name};
        // The write starts with 4 little-endian attribute bytes; 7 is non-volatile, boot service
        // and runtime access. With empty data these 4 bytes are the whole write, which BootOrder
        // accepts and BootNext refuses.
        const Bytes write = Join({7, 0, 0, 0}, c.data);
        const std::optional<bsp::core::VariableFileWrite> parsed =
            bsp::core::ParseVariableFileWrite(variable, write);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            // An accepted write comes back without its attributes and otherwise unchanged: Lang
            // keeps the 0xFF after its NUL, though that byte has no say in the verdict.
            EXPECT_EQ(parsed->data, c.data);
        }
    }
}

}  // namespace
