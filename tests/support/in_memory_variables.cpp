/*
 * Keeps firmware variables in a map keyed by GUID and name, and puts that map in place of a
 * board's variable services while a guard object lives. The guard notes the services it found,
 * seeds its own store, and then plugs it in. Its destructor puts the noted pointer back, so the
 * board must outlive the guard, and nested guards must end in reverse order.
 */
#include "support/in_memory_variables.h"

#include "board/firmware/platform_firmware.h"
#include "board/firmware/setup_variables.h"

namespace bsp_test {

namespace efi = board::efi;

uint64_t InMemoryVariables::GetVariable(const std::u16string& name, const board::Guid& guid,
                                        uint32_t* attributes, std::vector<uint8_t>* data) {
    auto it = variables_.find({guid, name});
    if (it == variables_.end()) return efi::kNotFound;
    if (attributes) *attributes = it->second.attributes;
    if (data) *data = it->second.data;
    return efi::kSuccess;
}

uint64_t InMemoryVariables::SetVariable(const std::u16string& name, const board::Guid& guid,
                                        uint32_t attributes, const std::vector<uint8_t>& data) {
    if (name.empty()) return efi::kInvalidParameter;
    // Empty data never gets stored: it erases the entry, and erasing a missing one gives
    // kNotFound.
    if (data.empty()) return variables_.erase({guid, name}) ? efi::kSuccess : efi::kNotFound;
    variables_[{guid, name}] = Variable{attributes, data};
    return efi::kSuccess;
}

std::vector<uint8_t>* InMemoryVariables::Data(const std::u16string& name,
                                              const board::Guid& guid) {
    auto it = variables_.find({guid, name});
    // The pointer reaches into the map, so writes through it change the stored bytes directly, and
    // it dangles once the variable is erased.
    return it == variables_.end() ? nullptr : &it->second.data;
}

InMemoryVariablesOnBoard::InMemoryVariablesOnBoard(board::Board& board)
    : board_(board), previous_(&board::PlatformFirmware::Of(board)->Variables()) {
    board::SeedSetupVariables(store_);
    board::PlatformFirmware::Of(board_)->SetVariableServices(&store_);
}

InMemoryVariablesOnBoard::~InMemoryVariablesOnBoard() {
    board::PlatformFirmware::Of(board_)->SetVariableServices(previous_);
}

}  // namespace bsp_test
