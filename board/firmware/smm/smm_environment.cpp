/*
 * Builds the tables a driver is started with and answers the calls it makes through them. The
 * constructor fills the tables, the HOB list and the boot-time variable stack; Dispatch then
 * passes on the UEFI system table, from which a driver reaches the SMM base protocol and, through
 * GetSmstLocation, the SMM system table. The static table functions find their environment through
 * g_env. Installing a protocol runs the matching notifications at once, while SMI handlers wait
 * until SmiManage is called with their GUID. Pools, pages and PE images share one simulated SMRAM
 * region.
 */
#include "board/firmware/smm/smm_environment.h"

#include <algorithm>
#include <cstring>

#include "board/firmware/smm/nvram_area_choice.h"
#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"
#include "board/pe/pe_format.h"
#include "board/profile/shared_library.h"
#include "uefi/hob.h"
#include "uefi/nvram_handoff.h"
#include "uefi/status_code.h"

namespace board {

namespace {

// Top of a chain of environments linked by previous_. Nested environments must be destroyed in
// reverse order of construction, so that the pointer restored by the destructor still refers to a
// living one.
SmmEnvironment* g_env = nullptr;

// A byte comparison is enough because the GUID's fields (4 + 2 + 2 + 8 bytes) fill its 16 bytes
// without padding.
bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr size_t kNvramHobLength = NVRAM_HOB_LENGTH;
constexpr uint32_t kFlashDataOffset = 96;  // 72-byte volume header and the file header

}  // namespace

SmmEnvironment* SmmEnvironment::Current() { return g_env; }

// The build order matters: BuildHobs and BuildBootStack must run before the system table is
// filled, because that table takes the address of the HOB bytes and the runtime services of the
// boot stack.
SmmEnvironment::SmmEnvironment(FlashAccess* flash, SmmOptions options, Machine* machine)
    : flash_(flash), options_(options), machine_(machine), smram_(options.smramSize) {
    previous_ = g_env;
    g_env = this;

    smst_.Hdr.Signature = 0x54534D53;  // "SMST"
    smst_.SmmInstallConfigurationTable = SmmInstallConfigurationTable;
    smst_.SmmIo.Io.Read = IoRead;
    smst_.SmmIo.Io.Write = IoWrite;
    smst_.SmmIo.Mem.Read = MemAccess;
    smst_.SmmIo.Mem.Write = MemAccess;
    smst_.SmmAllocatePool = SmmAllocatePool;
    smst_.SmmFreePool = SmmFreePool;
    smst_.SmmAllocatePages = SmmAllocatePages;
    smst_.SmmFreePages = SmmFreePages;
    smst_.NumberOfCpus = 1;
    smst_.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
    smst_.SmmRegisterProtocolNotify = SmmRegisterProtocolNotify;
    smst_.SmmLocateProtocol = SmmLocateProtocol;
    smst_.SmiManage = SmiManage;
    smst_.SmiHandlerRegister = SmiHandlerRegister;
    base2_.InSmm = InSmm;
    base2_.GetSmstLocation = GetSmstLocation;

    boot_.LocateProtocol = BsLocateProtocol;
    boot_.LocateHandleBuffer = FirmwareVolumes::LocateHandleBuffer;
    boot_.HandleProtocol = FirmwareVolumes::HandleProtocol;
    boot_.FreePool = FirmwareVolumes::FreePool;
    dxe_.GetMemorySpaceDescriptor = GetMemorySpaceDescriptor;
    validation_.ValidateBuffer = ValidateBuffer;

    BuildHobs();
    BuildBootStack();
    system_.Hdr.Signature = 0x5453595320494249ull;  // "IBI SYST"
    system_.BootServices = &boot_;
    system_.RuntimeServices = bootStack_->RuntimeServices();
    // The table keeps a raw pointer into hobs_, which BuildHobs has brought to its final size.
    // Growing or shrinking the vector after this point could leave the driver with a stale HOB
    // list.
    systemTables_.push_back({HOB_LIST_GUID, hobs_.data()});
    systemTables_.push_back({DXE_SERVICES_TABLE_GUID, &dxe_});
    // Count and pointer are taken after both entries are in, since a later push_back could move
    // the array.
    system_.NumberOfTableEntries = systemTables_.size();
    system_.ConfigurationTable = systemTables_.data();

    EFI_HANDLE h = nullptr;
    if (options_.bufferValidation) InstallProtocol(&h, BUFFER_VALIDATION_GUID, &validation_);
    // A null handle makes InstallProtocol create a new one, so each of these protocols sits on its
    // own handle.
    h = nullptr;
    InstallProtocol(&h, EFI_SMM_STATUS_CODE_PROTOCOL_GUID,
                    const_cast<EFI_SMM_STATUS_CODE_PROTOCOL*>(statusCodes_.GetProtocol()));
    if (flash_ != nullptr) {
        h = nullptr;
        InstallProtocol(&h, FLASH_ACCESS_GUID, flash_->GetProtocol());
    }
    if (options_.smmRuntimeTable) SetSmmConfigurationTable(SMM_RUNTIME_TABLE_GUID, &smmRuntime_);
    if (options_.settingsProvider)
        SetSmmConfigurationTable(SETTINGS_PROVIDER_GUID, settings_.GetTable());
}

// Looked up at every port access, not once in the constructor, so without a fixed machine the
// accesses follow whichever machine is current at that moment.
Machine* SmmEnvironment::GetMachine() {
    return machine_ != nullptr ? machine_ : Machine::Current();
}

SmmEnvironment::~SmmEnvironment() {
    // An environment that is no longer on top leaves g_env alone, so the newer one stays current.
    if (g_env == this) g_env = previous_;
    for (void* image : images_) CloseSharedLibrary(image);
}

// Lays out one GUID HOB followed by the 8-byte end-of-list HOB. Each header starts with a 16-bit
// type and a 16-bit length, and a reader adds the length to get to the next HOB, so the end marker
// must sit exactly at kNvramHobLength.
void SmmEnvironment::BuildHobs() {
    hobs_.assign(kNvramHobLength + 8, 0);
    StoreLe16(hobs_, 0, EFI_HOB_TYPE_GUID_EXTENSION);
    StoreLe16(hobs_, 2, kNvramHobLength);
    std::memcpy(hobs_.data() + HOB_HEADER_SIZE, &NVRAM_HOB_GUID, 16);
    StoreLe64(hobs_, NVRAM_HOB_MAIN_AREA, options_.mainArea);
    StoreLe64(hobs_, NVRAM_HOB_BACKUP_AREA, options_.backupArea);
    StoreLe32(hobs_, NVRAM_HOB_STORE_SIZE, options_.storeSize);
    StoreLe32(hobs_, NVRAM_HOB_MODE_FLAGS, options_.modeFlags);
    StoreLe16(hobs_, kNvramHobLength, EFI_HOB_TYPE_END_OF_HOB_LIST);
    StoreLe16(hobs_, kNvramHobLength + 2, 8);
    if (!options_.nvramHob) {  // only the end of the list
        hobs_.erase(hobs_.begin(), hobs_.begin() + kNvramHobLength);
    }
}

// The boot-time half loads the current flash area as the SMM driver will, so both copies
// agree in size and layout; without a HOB both keep an empty store in memory.
void SmmEnvironment::BuildBootStack() {
    // At least 0x10000 bytes are loaded: a storeSize of 0x8000 gives 0x10000, the default 0x30000
    // stays as it is.
    uint32_t size = options_.nvramHob ? std::max<uint32_t>(options_.storeSize, 0x10000) : 0x30000;
    // 0xFF is the erased state of flash, so an image that is not filled below reads as an empty
    // store.
    std::vector<uint8_t> nv(size, 0xFF);
    uint32_t dataOffset = 0;
    // Addresses in the options are absolute and the chip wants offsets. The comparison with the
    // base keeps the unsigned subtraction from wrapping; a main area below the base leaves the
    // store empty with data offset 0.
    if (options_.nvramHob && flash_ != nullptr && options_.mainArea >= flash_->Base()) {
        const uint64_t main = options_.mainArea - flash_->Base();
        // A backup address below the flash base is replaced by main, which CurrentNvramArea takes
        // as having no backup.
        const uint64_t backup =
            options_.backupArea >= flash_->Base() ? options_.backupArea - flash_->Base() : main;
        flash_->Chip().Read(CurrentNvramArea(flash_->Chip(), main, backup), nv.data(), size);
        dataOffset = kFlashDataOffset;
    }
    bootStack_ = std::make_unique<BootVariableStack>(std::move(nv), dataOffset);
}

// The handle is just a distinct non-null address, shared by every dispatched image; nothing is
// stored behind it.
EFI_STATUS SmmEnvironment::Dispatch(EFI_IMAGE_ENTRY_POINT entry) {
    static uint8_t imageHandle;
    return entry(&imageHandle, &system_);
}

EFI_STATUS SmmEnvironment::DispatchImage(const std::string& path, const std::string& entryName,
                                         std::string* error) {
    if (pe::IsPeImageFile(path)) return DispatchPeImage(path, error);
    void* image = OpenSharedLibrary(path, error);
    if (image == nullptr) return EFI_LOAD_ERROR;
    // Recorded before the symbol lookup, so the destructor closes the library even when the entry
    // point is missing. It stays open after dispatch because registered handlers and protocols
    // point into its code.
    images_.push_back(image);
    auto entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(SharedLibrarySymbol(image, entryName));
    if (entry == nullptr) {
        if (error != nullptr) *error = "no entry point " + entryName + " in " + path;
        return EFI_LOAD_ERROR;
    }
    return Dispatch(entry);
}

// Loads an EFI driver into SMRAM and starts it. Each failing step leaves its reason in why and an
// empty file or image, so all failures meet in one exit that reports EFI_LOAD_ERROR. The status of
// the driver's own entry point is returned unchanged.
EFI_STATUS SmmEnvironment::DispatchPeImage(const std::string& path, std::string* error) {
    std::string why;
    auto file = pe::PeFile::Read(path, &why);
    if (file && file->Subsystem() != pe::kSubsystemEfiBootServiceDriver &&
        file->Subsystem() != pe::kSubsystemEfiRuntimeDriver) {
        why = path + ": not an EFI driver (subsystem " + std::to_string(file->Subsystem()) + ")";
        file.reset();
    }
    std::unique_ptr<pe::LoadedImage> image;
    if (file) {
        // Image memory is page aligned and goes back to smram_ through the second function.
        // peImages_ is declared after smram_ and is therefore destroyed first, while the region
        // still exists; keep that member order.
        pe::ImageMemory memory{
            [this](size_t size) { return static_cast<uint8_t*>(smram_.Allocate(size, 4096)); },
            [this](uint8_t* p, size_t) { smram_.Free(p); }};
        image = pe::LoadedImage::Load(*file, std::move(memory), &why);
        if (image == nullptr) why = path + ": " + why;
    }
    if (image == nullptr) {
        if (error != nullptr) *error = why;
        return EFI_LOAD_ERROR;
    }
    auto entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(image->EntryPoint());
    // The image is kept whatever the entry point returns, since handlers or interfaces it
    // registered may still be called. Moving the owning pointer does not move the image, so entry
    // stays valid.
    peImages_.push_back(std::move(image));
    return Dispatch(entry);
}

// SmiManage works on g_env, so this environment must be the current one for its own handlers to
// run.
EFI_STATUS SmmEnvironment::RaiseSmi(const EFI_GUID& handlerType, void* buffer, UINTN* size) {
    return SmiManage(&handlerType, nullptr, buffer, size);
}

bool SmmEnvironment::HasSmiHandler(const EFI_GUID& handlerType) const {
    for (const Handler& h : handlers_) {
        if (SameGuid(h.guid, handlerType)) return true;
    }
    return false;
}

// Every call installs the protocol on a new handle, so signalling twice runs the notifications
// twice and raises ProtocolCount to 2. The address of marker_ only gives the notification a
// non-null interface.
void SmmEnvironment::SignalReadyToLock() {
    EFI_HANDLE h = nullptr;
    InstallProtocol(&h, EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, &marker_);
}

void SmmEnvironment::SignalPreBootEnd() {
    EFI_HANDLE h = nullptr;
    InstallProtocol(&h, PREBOOT_END_GUID, &marker_);
}

EFI_STATUS SmmEnvironment::InstallSmmProtocol(const EFI_GUID& guid, VOID* iface) {
    EFI_HANDLE h = nullptr;
    return InstallProtocol(&h, guid, iface);
}

// With several installations of one GUID the earliest is returned, because protocols_ keeps the
// order of installation.
VOID* SmmEnvironment::LocateSmmProtocol(const EFI_GUID& guid) const {
    for (const Protocol& p : protocols_) {
        if (SameGuid(p.guid, guid)) return p.iface;
    }
    return nullptr;
}

size_t SmmEnvironment::ProtocolCount(const EFI_GUID& guid) const {
    size_t n = 0;
    for (const Protocol& p : protocols_) n += SameGuid(p.guid, guid) ? 1 : 0;
    return n;
}

VOID* SmmEnvironment::SmmConfigurationTable(const EFI_GUID& guid) const {
    for (const EFI_CONFIGURATION_TABLE& t : smmTables_) {
        if (SameGuid(t.VendorGuid, guid)) return t.VendorTable;
    }
    return nullptr;
}

// Replaces an existing entry in place, so a GUID appears at most once. Null erases the entry, and
// null for an unknown GUID changes nothing. The loop must end after erase, which invalidates the
// iterator.
void SmmEnvironment::SetSmmConfigurationTable(const EFI_GUID& guid, VOID* table) {
    for (auto it = smmTables_.begin(); it != smmTables_.end(); ++it) {
        if (SameGuid(it->VendorGuid, guid)) {
            if (table == nullptr) {
                smmTables_.erase(it);
            } else {
                it->VendorTable = table;
            }
            SyncConfigurationTables();
            return;
        }
    }
    if (table != nullptr) smmTables_.push_back({guid, table});
    SyncConfigurationTables();
}

// Must follow every change to smmTables_: adding an entry may move the array, and the system table
// holds a raw pointer to it and a separate count.
void SmmEnvironment::SyncConfigurationTables() {
    smst_.NumberOfTableEntries = smmTables_.size();
    smst_.SmmConfigurationTable = smmTables_.empty() ? nullptr : smmTables_.data();
}

// Handles are plain numbers, 0x1000, 0x1010, 0x1020 and so on, and must not be dereferenced. The
// same GUID may be installed again on another handle, but not twice on one.
EFI_STATUS SmmEnvironment::InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& guid, VOID* iface) {
    if (*handle == nullptr) {
        *handle = reinterpret_cast<EFI_HANDLE>(nextHandle_);
        nextHandle_ += 0x10;
    } else {
        for (const Protocol& p : protocols_) {
            if (p.handle == *handle && SameGuid(p.guid, guid)) return EFI_INVALID_PARAMETER;
        }
    }
    // Stored before the notifications run, so a callback that locates the protocol already finds
    // it.
    protocols_.push_back({*handle, guid, iface});
    std::vector<Notify> pending = notifies_;  // a notification may register further ones
    for (const Notify& n : pending) {
        if (SameGuid(n.guid, guid)) n.fn(&guid, iface, *handle);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::SmmInstallConfigurationTable(const EFI_SMM_SYSTEM_TABLE2*,
                                                               const EFI_GUID* guid, VOID* table,
                                                               UINTN) {
    if (g_env == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
    // Removing a table that was never installed is reported to the driver, whereas
    // SetSmmConfigurationTable would accept it silently.
    if (table == nullptr && g_env->SmmConfigurationTable(*guid) == nullptr) return EFI_NOT_FOUND;
    g_env->SetSmmConfigurationTable(*guid, table);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::SmmAllocatePool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    if (g_env == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    // The hook runs before the allocation is tried, so an allocation that then fails has been
    // counted too. The counter stands still while no hook is set.
    if (g_env->poolHook_) g_env->poolHook_(++g_env->poolAllocations_);
    *buffer = g_env->smram_.Allocate(size, 8);
    return *buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::SmmFreePool(VOID* buffer) {
    if (g_env == nullptr || !g_env->smram_.Free(buffer)) return EFI_INVALID_PARAMETER;
    return EFI_SUCCESS;
}

// Serves AllocateAnyPages requests alone; a maximum or fixed address is refused. Three pages
// become one block of 3 * 4096 = 12288 bytes, aligned to a page.
EFI_STATUS EFIAPI SmmEnvironment::SmmAllocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE,
                                                   UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
    if (g_env == nullptr || memory == nullptr || type != AllocateAnyPages || pages == 0) {
        return EFI_INVALID_PARAMETER;
    }
    void* p = g_env->smram_.Allocate(pages * EFI_PAGE_SIZE, EFI_PAGE_SIZE);
    if (p == nullptr) return EFI_OUT_OF_RESOURCES;
    *memory = reinterpret_cast<uintptr_t>(p);
    return EFI_SUCCESS;
}

// The page count is ignored: the block is released by its address alone.
EFI_STATUS EFIAPI SmmEnvironment::SmmFreePages(EFI_PHYSICAL_ADDRESS memory, UINTN) {
    if (g_env == nullptr || !g_env->smram_.Free(reinterpret_cast<void*>(memory)))
        return EFI_NOT_FOUND;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::SmmInstallProtocolInterface(EFI_HANDLE* handle,
                                                              const EFI_GUID* guid,
                                                              EFI_INTERFACE_TYPE, VOID* iface) {
    if (g_env == nullptr || handle == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
    return g_env->InstallProtocol(handle, *guid, iface);
}

// Applies to later installations only; a protocol that is already present does not trigger fn, so
// a driver has to locate it itself. The registration value is the new number of entries, hence 1
// for the first and never null.
EFI_STATUS EFIAPI SmmEnvironment::SmmRegisterProtocolNotify(const EFI_GUID* guid,
                                                            EFI_SMM_NOTIFY_FN fn,
                                                            VOID** registration) {
    if (g_env == nullptr || guid == nullptr || fn == nullptr || registration == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    g_env->notifies_.push_back({*guid, fn});
    *registration = reinterpret_cast<VOID*>(g_env->notifies_.size());
    return EFI_SUCCESS;
}

// A missing protocol also sets the caller's pointer to null, so no old value survives
// EFI_NOT_FOUND.
EFI_STATUS EFIAPI SmmEnvironment::SmmLocateProtocol(const EFI_GUID* guid, VOID*, VOID** iface) {
    if (g_env == nullptr || guid == nullptr || iface == nullptr) return EFI_INVALID_PARAMETER;
    *iface = g_env->LocateSmmProtocol(*guid);
    return *iface == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Calls every handler registered for the GUID, in order of registration, with the same buffer and
// size, so a later handler sees what an earlier one wrote. The last status wins: EFI_ACCESS_DENIED
// followed by EFI_SUCCESS returns EFI_SUCCESS. Without a match the result is EFI_NOT_FOUND.
EFI_STATUS EFIAPI SmmEnvironment::SmiManage(const EFI_GUID* type, const VOID* context, VOID* buffer,
                                            UINTN* size) {
    if (g_env == nullptr || type == nullptr) return EFI_INVALID_PARAMETER;
    EFI_STATUS result = EFI_NOT_FOUND;
    // Iterates over a copy because a handler may register another one, which could move handlers_
    // during the loop. The new handler first runs at the next SMI.
    std::vector<Handler> handlers = g_env->handlers_;
    for (const Handler& h : handlers) {
        if (!SameGuid(h.guid, *type)) continue;
        result =
            h.fn(reinterpret_cast<EFI_HANDLE>(const_cast<Handler*>(&h)), context, buffer, size);
    }
    return result;
}

// The returned handle is the number of registered handlers, so it starts at 1 and is never null.
EFI_STATUS EFIAPI SmmEnvironment::SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2 fn,
                                                     const EFI_GUID* type, EFI_HANDLE* handle) {
    if (g_env == nullptr || fn == nullptr || handle == nullptr) return EFI_INVALID_PARAMETER;
    g_env->handlers_.push_back({type != nullptr ? *type : EFI_GUID{}, fn});
    *handle = reinterpret_cast<EFI_HANDLE>(g_env->handlers_.size());
    return EFI_SUCCESS;
}

// Reads the same port count times and packs the values one after another. With width 1 the size is
// 1 << 1 = 2 bytes, so a count of 3 fills buffer bytes 0 to 5. Widths beyond 32 bits are refused,
// as the value passes through a uint32_t.
EFI_STATUS EFIAPI SmmEnvironment::IoRead(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH width,
                                         UINT64 address, UINTN count, VOID* buffer) {
    if (buffer == nullptr || width > SMM_IO_UINT32 || address > 0xFFFF)
        return EFI_INVALID_PARAMETER;
    unsigned size = 1u << width;
    auto* out = static_cast<uint8_t*>(buffer);
    for (UINTN i = 0; i < count; ++i) {
        Machine* m = g_env != nullptr ? g_env->GetMachine() : nullptr;
        // Without a machine the read gives all ones, as an x86 port with no device behind it does;
        // a one-byte read then yields 0xFF.
        uint32_t v = m != nullptr ? m->PortIn(static_cast<uint16_t>(address), size) : 0xFFFFFFFF;
        std::memcpy(out + i * size, &v, size);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::IoWrite(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH width,
                                          UINT64 address, UINTN count, VOID* buffer) {
    if (buffer == nullptr || width > SMM_IO_UINT32 || address > 0xFFFF)
        return EFI_INVALID_PARAMETER;
    unsigned size = 1u << width;
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (UINTN i = 0; i < count; ++i) {
        // Cleared first because the copy fills only the low size bytes; the upper ones must be
        // zero for narrow writes.
        uint32_t v = 0;
        std::memcpy(&v, in + i * size, size);
        // Without a machine the value is dropped and the call still succeeds.
        if (Machine* m = g_env != nullptr ? g_env->GetMachine() : nullptr)
            m->PortOut(static_cast<uint16_t>(address), v, size);
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::MemAccess(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH,
                                            UINT64, UINTN, VOID*) {
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SmmEnvironment::InSmm(const EFI_SMM_BASE2_PROTOCOL*, BOOLEAN* inSmram) {
    if (inSmram == nullptr) return EFI_INVALID_PARAMETER;
    *inSmram = 1;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL*,
                                                  EFI_SMM_SYSTEM_TABLE2** smst) {
    if (g_env == nullptr || smst == nullptr) return EFI_INVALID_PARAMETER;
    *smst = &g_env->smst_;
    return EFI_SUCCESS;
}

// Knows just the SMM base protocol. Protocols installed through the SMM system table are not
// searched here, so a driver has to look for those with SmmLocateProtocol.
EFI_STATUS EFIAPI SmmEnvironment::BsLocateProtocol(const EFI_GUID* guid, VOID*, VOID** iface) {
    if (g_env == nullptr || guid == nullptr || iface == nullptr) return EFI_INVALID_PARAMETER;
    if (SameGuid(*guid, EFI_SMM_BASE2_PROTOCOL_GUID)) {
        *iface = &g_env->base2_;
        return EFI_SUCCESS;
    }
    *iface = nullptr;
    return EFI_NOT_FOUND;
}

// Describes the whole chip for any address inside it: the last byte, base + size - 1, is found and
// base + size is not. The lower bound is tested first so that the unsigned offset cannot wrap.
EFI_STATUS EFIAPI SmmEnvironment::GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address,
                                                           EFI_GCD_MEMORY_SPACE_DESCRIPTOR* d) {
    if (g_env == nullptr || d == nullptr) return EFI_INVALID_PARAMETER;
    FlashAccess* f = g_env->flash_;
    if (f == nullptr || address < f->Base() || address - f->Base() >= f->Chip().Size()) {
        return EFI_NOT_FOUND;
    }
    *d = {};
    d->BaseAddress = f->Base();
    d->Length = f->Chip().Size();
    d->GcdMemoryType = 1;  // memory-mapped I/O
    return EFI_SUCCESS;
}

// A buffer that touches SMRAM is denied, which keeps a caller from having a handler read or write
// SMM memory on its behalf. Null is tested before the overlap, and each answer is recorded except
// EFI_NOT_READY, which has no environment to record it in.
EFI_STATUS EFIAPI SmmEnvironment::ValidateBuffer(const VOID* buffer, UINTN size) {
    if (g_env == nullptr) return EFI_NOT_READY;
    EFI_STATUS s = EFI_SUCCESS;
    if (buffer == nullptr) {
        s = EFI_INVALID_PARAMETER;
    } else if (g_env->smram_.Overlaps(buffer, size)) {
        s = EFI_ACCESS_DENIED;
    }
    g_env->validations_.push_back(s);
    return s;
}

}  // namespace board
