#include "tools/core/variable_services.h"

namespace bsp::core {

VariableListing ListVariables(RunningBoard& board) {
    VariableListing listing;
    VariableRef next{};
    while ((listing.end = board.Client().GetNextVariableName(&next.name, &next.guid)) ==
           EFI_SUCCESS) {
        listing.variables.push_back(next);
    }
    return listing;
}

VariableValue GetVariable(RunningBoard& board, const VariableName& name) {
    VariableValue v;
    v.status = board.Client().GetVariable(name.name, name.guid, &v.attributes, &v.data, 0);
    if (v.status == EFI_BUFFER_TOO_SMALL) {
        v.status =
            board.Client().GetVariable(name.name, name.guid, &v.attributes, &v.data, v.data.size());
    }
    if (v.status != EFI_SUCCESS) v.data.clear();
    return v;
}

uint32_t WriteAttributes(const VariableWrite& write) {
    uint32_t attributes = kAttributeNonVolatile | kAttributeBootService | kAttributeRuntime;
    if (write.authenticated) attributes |= kAttributeTimeBased;
    if (write.kind == VariableWrite::Kind::kDelete && !write.authenticated) attributes = 0;
    if (write.attributesGiven) attributes = write.attributes;
    if (write.kind == VariableWrite::Kind::kAppend) attributes |= kAttributeAppend;
    return attributes;
}

EFI_STATUS WriteVariable(RunningBoard& board, const VariableName& name,
                         const VariableWrite& write) {
    const std::vector<uint8_t> none;
    const bool plainDelete = write.kind == VariableWrite::Kind::kDelete && !write.authenticated;
    return board.Client().SetVariable(name.name, name.guid, WriteAttributes(write),
                                      plainDelete ? none : write.data);
}

std::vector<StorageInfo> QueryStorage(RunningBoard& board, std::vector<uint32_t> attributeSets) {
    if (attributeSets.empty()) attributeSets = {0x07, 0x03, 0x06, 0x02, 0x0F, 0x27};
    std::vector<StorageInfo> out;
    for (uint32_t attributes : attributeSets) {
        StorageInfo info{attributes, EFI_SUCCESS};
        info.status = board.Client().QueryVariableInfo(
            attributes, &info.maximumStorage, &info.remainingStorage, &info.maximumVariable);
        out.push_back(info);
    }
    return out;
}

}  // namespace bsp::core
