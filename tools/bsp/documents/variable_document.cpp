/*
 * Builds the JSON that identifies a variable, and extends the same object with its attributes and
 * contents when the value is wanted.
 */
#include "tools/bsp/documents/variable_document.h"

#include "tools/core/guid_text.h"
#include "tools/core/hex_bytes.h"
#include "tools/core/variable_names.h"

namespace bsp {

cli::Json VariableJson(const EFI_GUID& guid, const std::string& name) {
    return {{"id", core::VariableId(guid, name)}, {"guid", core::GuidText(guid)}, {"name", name}};
}

cli::Json VariableValueJson(const EFI_GUID& guid, const std::string& name, uint32_t attributes,
                            const std::vector<uint8_t>& data) {
    cli::Json out = VariableJson(guid, name);
    out["attributes"] = core::AttributeNames(attributes);
    // The size counts the bytes of the value, not the characters of the hex text below.
    out["size"] = data.size();
    out["data"] = core::HexString(data);
    return out;
}

}  // namespace bsp
