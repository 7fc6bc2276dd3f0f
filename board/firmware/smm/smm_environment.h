#pragma once
// The SMM environment a driver image is dispatched into: the SMM system table over a
// simulated SMRAM region (pools, pages, protocols, notifications, configuration tables, SMI
// handlers), the SMM base protocol, the UEFI system table with boot services, the boot-time
// runtime services and the boot-time half of the variable stack, the HOB list with the
// NVRAM_HOB, the DXE services' memory-space descriptor of the flash, buffer validation, the
// status-code protocol, the settings provider, the firmware volumes, and the flash access
// protocol of the board's flash chip.
//
// The tables' functions take no context, as on the platform; they act on the environment
// most recently constructed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/firmware/flash_access.h"
#include "board/firmware/smm/boot_variable_stack.h"
#include "board/firmware/smm/settings_provider.h"
#include "board/firmware/smm/smram.h"
#include "board/pe/pe_loader.h"
#include "uefi/dxe_services.h"
#include "uefi/smm_system_table.h"
#include "uefi/variable_protocols.h"

namespace board {

class Machine;

// {6E057ECF-FA99-4F39-95BC-59F9921D17E4}: installed when the pre-boot phase ends.
inline constexpr EFI_GUID PREBOOT_END_GUID = {
    0x6E057ECF, 0xFA99, 0x4F39, {0x95, 0xBC, 0x59, 0xF9, 0x92, 0x1D, 0x17, 0xE4}};

struct SmmOptions {
    bool nvramHob = true;
    uint64_t mainArea = FlashChip::kWindowBase + 0x500000;
    uint64_t backupArea = FlashChip::kWindowBase + 0x530000;
    uint32_t storeSize = 0x30000;
    uint32_t modeFlags = 0;
    bool bufferValidation = true;
    bool smmRuntimeTable = true;
    bool settingsProvider = true;
    size_t smramSize = Smram::kDefaultSize;
};

class SmmEnvironment {
  public:
    // flash may be null: no flash access protocol, no memory-space range. Port accesses go to
    // machine, or to the current machine when it is null.
    explicit SmmEnvironment(FlashAccess* flash, SmmOptions options = {},
                            Machine* machine = nullptr);
    ~SmmEnvironment();
    SmmEnvironment(const SmmEnvironment&) = delete;
    SmmEnvironment& operator=(const SmmEnvironment&) = delete;

    static SmmEnvironment* Current();

    // Runs a driver's entry point as the SMM core dispatches it.
    EFI_STATUS Dispatch(EFI_IMAGE_ENTRY_POINT entry);
    // Loads a driver image and dispatches it: a PE image (an EFI driver) is loaded into SMRAM
    // and started at the entry point of its header; a shared object is opened and started at
    // its exported entryName.
    EFI_STATUS DispatchImage(const std::string& path, const std::string& entryName,
                             std::string* error);

    // SmiManage for the handlers registered under handlerType.
    EFI_STATUS RaiseSmi(const EFI_GUID& handlerType, void* buffer, UINTN* size);
    bool HasSmiHandler(const EFI_GUID& handlerType) const;
    // Installs the protocol whose notifications mark the event.
    void SignalReadyToLock();
    void SignalPreBootEnd();

    // Installs an SMM protocol from outside (a platform driver dispatched before or after the
    // variable driver); its notifications run at once.
    EFI_STATUS InstallSmmProtocol(const EFI_GUID& guid, VOID* iface);
    VOID* LocateSmmProtocol(const EFI_GUID& guid) const;
    VOID* SmmConfigurationTable(const EFI_GUID& guid) const;
    // Installs (or, with null, removes) an SMM configuration table from outside.
    void SetSmmConfigurationTable(const EFI_GUID& guid, VOID* table);
    size_t ProtocolCount(const EFI_GUID& guid) const;

    EFI_SMM_SYSTEM_TABLE2* Smst() { return &smst_; }
    EFI_SYSTEM_TABLE* SystemTable() { return &system_; }
    EFI_RUNTIME_SERVICES* SmmRuntimeServices() { return &smmRuntime_; }
    EFI_RUNTIME_SERVICES* BootRuntimeServices() { return bootStack_->RuntimeServices(); }
    Smram& GetSmram() { return smram_; }
    StatusCodeSink& StatusCodes() { return statusCodes_; }
    FirmwareVolumes& Volumes() { return volumes_; }
    SettingsProviderStandIn& Settings() { return settings_; }
    BootVariableStack& BootStack() { return *bootStack_; }
    FlashAccess* Flash() { return flash_; }
    const SmmOptions& GetOptions() const { return options_; }
    uint8_t* NvramHob() { return options_.nvramHob ? hobs_.data() : nullptr; }
    // Validation answers of the buffer validation protocol, in order.
    const std::vector<EFI_STATUS>& Validations() const { return validations_; }
    // Runs before every SMM pool allocation with its number (1, 2, ... from now on): what
    // another processor may do while a driver serves a request, such as changing the
    // caller's communication buffer between two of the driver's reads. Null removes it.
    void SetPoolAllocationHook(std::function<void(unsigned)> hook) {
        poolHook_ = std::move(hook);
        poolAllocations_ = 0;
    }

  private:
    struct Protocol {
        EFI_HANDLE handle;
        EFI_GUID guid;
        VOID* iface;
    };
    struct Notify {
        EFI_GUID guid;
        EFI_SMM_NOTIFY_FN fn;
    };
    struct Handler {
        EFI_GUID guid;
        EFI_SMM_HANDLER_ENTRY_POINT2 fn;
    };

    void BuildHobs();
    void BuildBootStack();
    void SyncConfigurationTables();
    EFI_STATUS InstallProtocol(EFI_HANDLE* handle, const EFI_GUID& guid, VOID* iface);

    static EFI_STATUS EFIAPI SmmInstallConfigurationTable(const EFI_SMM_SYSTEM_TABLE2*,
                                                          const EFI_GUID*, VOID*, UINTN);
    static EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE, UINTN, VOID**);
    static EFI_STATUS EFIAPI SmmFreePool(VOID*);
    static EFI_STATUS EFIAPI SmmAllocatePages(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN,
                                              EFI_PHYSICAL_ADDRESS*);
    static EFI_STATUS EFIAPI SmmFreePages(EFI_PHYSICAL_ADDRESS, UINTN);
    static EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE*, const EFI_GUID*,
                                                         EFI_INTERFACE_TYPE, VOID*);
    static EFI_STATUS EFIAPI SmmRegisterProtocolNotify(const EFI_GUID*, EFI_SMM_NOTIFY_FN, VOID**);
    static EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID*, VOID*, VOID**);
    static EFI_STATUS EFIAPI SmiManage(const EFI_GUID*, const VOID*, VOID*, UINTN*);
    static EFI_STATUS EFIAPI SmiHandlerRegister(EFI_SMM_HANDLER_ENTRY_POINT2, const EFI_GUID*,
                                                EFI_HANDLE*);
    static EFI_STATUS EFIAPI IoRead(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH, UINT64,
                                    UINTN, VOID*);
    static EFI_STATUS EFIAPI IoWrite(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH, UINT64,
                                     UINTN, VOID*);
    static EFI_STATUS EFIAPI MemAccess(const EFI_SMM_CPU_IO2_PROTOCOL*, EFI_SMM_IO_WIDTH, UINT64,
                                       UINTN, VOID*);
    static EFI_STATUS EFIAPI InSmm(const EFI_SMM_BASE2_PROTOCOL*, BOOLEAN*);
    static EFI_STATUS EFIAPI GetSmstLocation(const EFI_SMM_BASE2_PROTOCOL*,
                                             EFI_SMM_SYSTEM_TABLE2**);
    static EFI_STATUS EFIAPI BsLocateProtocol(const EFI_GUID*, VOID*, VOID**);
    static EFI_STATUS EFIAPI GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS,
                                                      EFI_GCD_MEMORY_SPACE_DESCRIPTOR*);
    static EFI_STATUS EFIAPI ValidateBuffer(const VOID*, UINTN);

    Machine* GetMachine();
    EFI_STATUS DispatchPeImage(const std::string& path, std::string* error);

    FlashAccess* flash_;
    SmmOptions options_;
    Machine* machine_;
    Smram smram_;
    StatusCodeSink statusCodes_;
    FirmwareVolumes volumes_;
    SettingsProviderStandIn settings_;
    std::unique_ptr<BootVariableStack> bootStack_;

    EFI_SMM_SYSTEM_TABLE2 smst_{};
    EFI_SMM_BASE2_PROTOCOL base2_{};
    EFI_SYSTEM_TABLE system_{};
    EFI_BOOT_SERVICES boot_{};
    EFI_RUNTIME_SERVICES smmRuntime_{};
    DXE_SERVICES dxe_{};
    BUFFER_VALIDATION_PROTOCOL validation_{};
    std::vector<uint8_t> hobs_;
    std::vector<EFI_CONFIGURATION_TABLE> systemTables_;
    std::vector<EFI_CONFIGURATION_TABLE> smmTables_;
    std::vector<Protocol> protocols_;
    std::vector<Notify> notifies_;
    std::vector<Handler> handlers_;
    std::vector<EFI_STATUS> validations_;
    std::function<void(unsigned)> poolHook_;
    unsigned poolAllocations_ = 0;
    uintptr_t nextHandle_ = 0x1000;
    uint8_t marker_ = 0;  // interface of the event protocols
    std::vector<void*> images_;
    std::vector<std::unique_ptr<pe::LoadedImage>> peImages_;
    SmmEnvironment* previous_ = nullptr;
};

}  // namespace board
