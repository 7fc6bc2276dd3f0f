#include "tools/items32/provider_host.h"

#include <dlfcn.h>

#include <cstring>
#include <optional>

#include "board/pe/pe_format.h"
#include "board/pe/pe_loader.h"
#include "board/standins/pe_imports.h"
#include "board/standins/plimo/plimo_host.h"
#include "contracts/hwitems32_entry.h"

#if defined(__x86_64__)
// On x86-64 Windows code expects its arguments in other registers than this platform's own
// convention uses, so a plain call would pass the wrong values.
#define PE_ENTRY_CALL __attribute__((ms_abi))
#else
// In 32-bit code the callee removes the arguments from the stack, and the caller has to know that.
#define PE_ENTRY_CALL __attribute__((stdcall))
#endif

namespace items32 {

namespace {

ITEM_STATUS FreshRecord(uint32_t value, uint32_t operation) {
    ITEM_STATUS s;
    // Cleared as a whole so that an item finds zero or null, not stack contents, in the fields a
    // caller leaves unset.
    std::memset(&s, 0, sizeof s);
    s.value = value;
    s.operation = operation;
    return s;
}


// The Windows image: the loader calls its entry point with process attach, under the
// platform's convention.
std::string LoadWindowsImage(const std::filesystem::path& image) {
    std::string error;
    auto file = pe::PeFile::Read(image.string(), &error);
    if (!file) return "cannot load the item provider: " + error;
    // Checked before the image is mapped, since the call below needs an entry point that takes DLL
    // arguments.
    if ((file->FileCharacteristics() & pe::kFileDll) == 0 || file->EntryPointRva() == 0)
        return image.string() + " is not a DLL with a load handler";
    // Kept until the process ends, as the shared object is.
    static std::unique_ptr<pe::LoadedImage> loaded;
    loaded = pe::LoadedImage::Load(*file, pe::ProcessMemory(), &error, board::ResolvePeImport);
    if (loaded == nullptr) return "cannot load the item provider: " + image.string() + ": " + error;
    using WindowsLoadHandler = int(PE_ENTRY_CALL*)(void* module, uint32_t reason, void* reserved);
    auto entry = reinterpret_cast<WindowsLoadHandler>(loaded->EntryPoint());
    // The base address serves as the module handle, as it does on Windows.
    entry(loaded->Base(), kDllProcessAttach, nullptr);
    return "";
}

}  // namespace

std::string ProviderHost::Load(const std::filesystem::path& image) {
    if (!std::filesystem::exists(image)) return "item provider not found: " + image.string();
    // Done before the handler runs, so registrations from an earlier load do not mix with the new
    // ones.
    plimo::ClearRegistrations();
    if (pe::IsPeImageFile(image.string())) return LoadWindowsImage(image);
    // The provider stays loaded until the process ends: its items are never torn down.
    void* handle = dlopen(image.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a missing symbol fail here, where dlerror can tell the reason, and not at
    // some later call.
    if (handle == nullptr) return std::string("cannot load the item provider: ") + dlerror();
    auto loadHandler = reinterpret_cast<ItemsLoadHandler>(dlsym(handle, kItemsLoadHandlerName));
    if (loadHandler == nullptr) {
        return image.string() + " has no load handler " + kItemsLoadHandlerName;
    }
    loadHandler(handle, kDllProcessAttach, nullptr);
    return "";
}

size_t ProviderHost::Count() const { return plimo::RegistrationCount(); }

std::optional<size_t> ProviderHost::Find(uint32_t id) const {
    // Asks the items one after another; if two share an id, the first registered is found.
    for (size_t i = 0; i < Count(); ++i) {
        if (Info(i).id == id) return i;
    }
    return std::nullopt;
}

ITEM_INFO ProviderHost::Info(size_t index) const {
    ITEM_INFO description;
    plimo::CallInfo(index, &description);
    return description;
}

ITEM_STATUS ProviderHost::Get(size_t index, uint32_t input,
                              std::optional<std::vector<int32_t>>* block) const {
    // Larger than any block of the provider; an item that writes one says how much it wrote.
    constexpr uint32_t kBlockCapacity = 1024;
    std::vector<int32_t> buffer(kBlockCapacity / sizeof(int32_t), 0);
    ITEM_STATUS s = FreshRecord(input, 0);
    s.dataLength = kBlockCapacity;
    s.data = buffer.data();
    plimo::CallGet(index, &s);
    block->reset();
    const bool wroteBlock = (s.status == ITEM_STATUS_OK || s.status == (ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT)) &&
                            s.dataLength < kBlockCapacity;
    if (wroteBlock) block->emplace(buffer.begin(), buffer.begin() + s.dataLength / sizeof(int32_t));
    s.data = nullptr;  // the buffer ends here
    return s;
}

ITEM_STATUS ProviderHost::SetBlock(size_t index, const std::vector<int32_t>& words,
                                   uint32_t operation) const {
    // A copy, because the record hands the item a pointer it can write through, while words is
    // const.
    std::vector<int32_t> buffer = words;
    ITEM_STATUS s = FreshRecord(0, operation);
    s.dataLength = static_cast<uint32_t>(buffer.size() * sizeof(int32_t));
    s.data = buffer.data();
    plimo::CallSet(index, &s);
    // The buffer is gone after the return, so the pointer must not leave with the record.
    s.data = nullptr;
    return s;
}

ITEM_STATUS ProviderHost::Set(size_t index, uint32_t value, uint32_t operation) const {
    // data stays null and dataLength 0: a plain set carries its number in value alone.
    ITEM_STATUS s = FreshRecord(value, operation);
    plimo::CallSet(index, &s);
    return s;
}

std::optional<std::vector<const char*>> ProviderHost::OptionNames(const ITEM_INFO& info) {
    if (info.optionNames == nullptr) return std::nullopt;
    // count comes from the provider's own tables; the cap only guards against a corrupt one.
    constexpr uint32_t kMaxOptions = 256;
    const uint32_t n = info.count < kMaxOptions ? info.count : kMaxOptions;
    // Only the array of pointers is copied; the texts still belong to the provider.
    return std::vector<const char*>(info.optionNames, info.optionNames + n);
}

}  // namespace items32
