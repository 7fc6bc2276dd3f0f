// The deliverables' DLLs loaded by the Windows loader (wine) the way their hosts load them,
// and called under the conventions of the hosts' declarations: the item provider's load
// handler runs as the image's entry point, its callbacks are stdcall functions of one pointer
// that clean their own argument and need nothing in ECX, and the exports main/mainA/mainW and
// the plug-in's functions are C functions whose caller cleans the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "contracts/kernel32_api.h"
#include "contracts/item_types.h"
#include "contracts/plimo_api.h"

extern "C" ModuleHandle WINAPI_CALL GetModuleHandleA(const char* name);

namespace {

ModuleHandle LoadImage(const char* name) {
    return LoadLibraryA((std::string(BSP_IMAGE_DIR) + "/" + name).c_str());
}

template <typename T>
T Export(ModuleHandle module, const char* name) {
    return reinterpret_cast<T>(GetProcAddress(module, name));
}

#if defined(__i386__)
// Calls fn with count 32-bit arguments (ECX holding garbage, as it would for a plain call) and
// returns how many argument bytes the callee left on the stack: 0 for stdcall, 4 * count for a
// C function.
extern "C" uint32_t CallCounted(void* fn, const uint32_t* args, uint32_t count, uint32_t* result);
asm(R"(
    .text
    .globl _CallCounted
_CallCounted:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl $0x5A5A5A5A, %ecx
    call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %edi, %eax
    subl %esp, %eax
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

uint32_t Counted(void* fn, std::initializer_list<uint32_t> args, uint32_t* result = nullptr) {
    uint32_t ignored = 0;
    return CallCounted(fn, args.begin(), static_cast<uint32_t>(args.size()),
                       result != nullptr ? result : &ignored);
}

uint32_t Arg(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(WineHost, ItemProviderRegistersAtLoadAndAnswersThroughStdcallCallbacks) {
    ModuleHandle image = LoadImage("hwitems32.dll");
    ASSERT_NE(image, nullptr);
    ModuleHandle plimo = GetModuleHandleA("plimo.dll");
    ASSERT_NE(plimo, nullptr) << "the image's import of plimo.dll was not bound";
    auto count = Export<uint32_t (*)()>(plimo, "PlimoRegistrationCount");
    auto registration = Export<bool (*)(uint32_t, ItemCallback*)>(plimo, "PlimoRegistration");
    ASSERT_NE(count, nullptr);
    ASSERT_GE(count(), 2u) << "the loader's call of the entry point ran the chains";

    ItemCallback callbacks[3] = {};
    ASSERT_TRUE(registration(1, callbacks));
    ITEM_INFO info{};
    EXPECT_EQ(Counted(reinterpret_cast<void*>(callbacks[0]), {Arg(&info)}), 0u);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, "Item flag");
    ITEM_STATUS status{};
    EXPECT_EQ(Counted(reinterpret_cast<void*>(callbacks[1]), {Arg(&status)}), 0u);
    EXPECT_EQ(status.status, ITEM_STATUS_OK);
    EXPECT_EQ(status.value, 0x40u);
    status = {};
    EXPECT_EQ(Counted(reinterpret_cast<void*>(callbacks[2]), {Arg(&status)}), 0u);
    EXPECT_NE(status.status, -1) << "the set callback reached the item";

    for (const char* name : {"main", "mainA", "mainW"}) {
        void* fn = reinterpret_cast<void*>(GetProcAddress(image, name));
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_EQ(Counted(fn, {1, 2, 3, 4}), 16u) << name;
    }
}
#endif

TEST(WineHost, PluginExportsBindByNameAndAreCFunctions) {
    const char* name = sizeof(void*) == 8 ? "romwriter64.dll" : "romwriter32.dll";
    ModuleHandle image = LoadImage(name);
    ASSERT_NE(image, nullptr) << name;
    auto board = Export<const char*>(image, "QUOR_mb");
    ASSERT_NE(board, nullptr);
    EXPECT_STREQ(board, "ORBIT-K410-MAXI-X5");
    auto* callerId = Export<uint32_t*>(image, "QUOR_caller_id");
    ASSERT_NE(callerId, nullptr);
    EXPECT_EQ(*callerId, 0xFFFFFFFFu);
    void* version = reinterpret_cast<void*>(GetProcAddress(image, "QUOR_check_bios_sw_version"));
    ASSERT_NE(version, nullptr);
#if defined(__i386__)
    uint32_t result = 0;
    EXPECT_EQ(Counted(version, {}, &result), 0u);
    EXPECT_EQ(result, 4u);
    void* preCheck = reinterpret_cast<void*>(
        GetProcAddress(image, "QUOR_platform_specific_update_pre_check"));
    ASSERT_NE(preCheck, nullptr);
    EXPECT_EQ(Counted(preCheck, {0, 0}, &result), 8u) << "a C function leaves its arguments";
#else
    EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(version)(), 4u);
#endif
}

}  // namespace
