/*
 * Builds requests to the variable driver as flat little-endian byte buffers, raises the SMI and
 * reads the answer from the same bytes. The methods fill in the fields at their SMI_VAR_ offsets
 * and send the buffer through Raw. The reply carries the status where the request had its function
 * code, which is why they load their result from SMI_VAR_FUNCTION. No state is kept between
 * requests except the reference to the environment, which must outlive the client.
 */
#include "board/firmware/smm/variable_smi_client.h"

#include <cstring>

#include "board/firmware/smm/smm_environment.h"
#include "board/machine/byte_codec.h"

namespace board {

namespace {

// Copies the terminator too, so "Boot" takes 10 bytes. The vector is not grown; the caller must
// have made room.
void PutName(std::vector<uint8_t>& v, size_t at, const std::u16string& name) {
    std::memcpy(v.data() + at, name.c_str(), (name.size() + 1) * 2);
}

}  // namespace

// Works on a copy and returns it at the length sent. With 61 bytes and misalign 3 the block has 9
// words, 72 bytes, for the 64 needed.
std::vector<uint8_t> VariableSmiClient::Raw(std::vector<uint8_t> buffer, size_t misalign) {
    // An 8-byte aligned block, then the request at the asked misalignment.
    std::vector<uint64_t> storage((buffer.size() + misalign + 7) / 8 + 1);
    auto* base = reinterpret_cast<uint8_t*>(storage.data()) + misalign;
    std::memcpy(base, buffer.data(), buffer.size());
    // Passed by pointer, but whatever it holds afterwards, the full original length is copied
    // back.
    UINTN size = buffer.size();
    env_.RaiseSmi(VARIABLE_SMI_GUID, base, &size);
    std::memcpy(buffer.data(), base, buffer.size());
    return buffer;
}

// Lays out header, terminated name and data without padding. "Boot" with 4 data bytes gives a name
// size of 10, data at header + 10 and a total of header + 14.
std::vector<uint8_t> VariableSmiClient::VariableRequest(uint64_t function,
                                                        const std::u16string& name,
                                                        const EFI_GUID& guid, uint32_t attributes,
                                                        const std::vector<uint8_t>& data) {
    size_t nameBytes = (name.size() + 1) * 2;
    std::vector<uint8_t> b(SMI_VAR_VARIABLE_HEADER + nameBytes + data.size(), 0);
    StoreLe64(b, SMI_VAR_FUNCTION, function);
    std::memcpy(b.data() + SMI_VAR_VARIABLE_GUID, &guid, 16);
    StoreLe32(b, SMI_VAR_VARIABLE_ATTRIBUTES, attributes);
    StoreLe64(b, SMI_VAR_VARIABLE_NAME_SIZE, nameBytes);
    StoreLe64(b, SMI_VAR_VARIABLE_DATA_SIZE, data.size());
    PutName(b, SMI_VAR_VARIABLE_HEADER, name);
    // An empty vector may have a null data pointer, which memcpy must not get.
    if (!data.empty()) {
        std::memcpy(b.data() + SMI_VAR_VARIABLE_HEADER + nameBytes, data.data(), data.size());
    }
    return b;
}

EFI_STATUS VariableSmiClient::GetVariable(const std::u16string& name, const EFI_GUID& guid,
                                          uint32_t* attributes, std::vector<uint8_t>* data,
                                          size_t dataSize) {
    // The zero bytes reserve the room for the answer, and their count becomes the announced data
    // size.
    auto b = Raw(
        VariableRequest(SMI_VAR_GET_VARIABLE, name, guid, 0, std::vector<uint8_t>(dataSize, 0)));
    EFI_STATUS s = LoadLe64(b, SMI_VAR_FUNCTION);
    if (attributes != nullptr) *attributes = LoadLe32(b, SMI_VAR_VARIABLE_ATTRIBUTES);
    if (data != nullptr) {
        uint64_t size = LoadLe64(b, SMI_VAR_VARIABLE_DATA_SIZE);
        // The data starts behind the name as it was sent, so the offset comes from the caller's
        // name and not from the reply.
        size_t at = SMI_VAR_VARIABLE_HEADER + (name.size() + 1) * 2;
        if (s == EFI_SUCCESS) {
            data->assign(b.begin() + at, b.begin() + at + size);
        } else {
            // The caller can read the length from data->size() and ask again. Other errors end
            // here as well, with whatever the size field holds, so the status has to be looked at
            // first.
            data->assign(size, 0);  // EFI_BUFFER_TOO_SMALL: the size needed
        }
    }
    return s;
}

// The attributes go out as given even when data is empty, unlike SmmVariableProtocolServices,
// which sends 0 for a delete.
EFI_STATUS VariableSmiClient::SetVariable(const std::u16string& name, const EFI_GUID& guid,
                                          uint32_t attributes, const std::vector<uint8_t>& data) {
    return LoadLe64(Raw(VariableRequest(SMI_VAR_SET_VARIABLE, name, guid, attributes, data)),
                    SMI_VAR_FUNCTION);
}

EFI_STATUS VariableSmiClient::GetNextVariableName(std::u16string* name, EFI_GUID* guid,
                                                  uint64_t* nameSize) {
    // 512 bytes are 256 UTF-16 units, terminator included.
    uint64_t room = nameSize != nullptr && *nameSize != 0 ? *nameSize : 512;
    std::vector<uint8_t> b(SMI_VAR_NAME_HEADER + room, 0);
    StoreLe64(b, SMI_VAR_FUNCTION, SMI_VAR_GET_NEXT_VARIABLE_NAME);
    StoreLe64(b, SMI_VAR_NAME_SIZE, room);
    std::memcpy(b.data() + SMI_VAR_NAME_GUID, guid, 16);
    // A name that does not fit is left out and its area stays zero, which keeps the copy inside
    // the buffer: a room of 8 takes three characters and the terminator, so "Boot" is too long.
    if ((name->size() + 1) * 2 <= room) PutName(b, SMI_VAR_NAME_HEADER, *name);
    b = Raw(std::move(b));
    EFI_STATUS s = LoadLe64(b, SMI_VAR_FUNCTION);
    // Written back whatever the status, so that a caller whose buffer was too small can see the
    // size reported.
    if (nameSize != nullptr) *nameSize = LoadLe64(b, SMI_VAR_NAME_SIZE);
    // Name and GUID change only on success, which lets a caller pass the same two variables in
    // again to go on to the next entry.
    if (s == EFI_SUCCESS) {
        std::memcpy(guid, b.data() + SMI_VAR_NAME_GUID, 16);
        name->clear();
        // Reads low byte first, and ends at the buffer's end if no terminator comes.
        for (size_t i = SMI_VAR_NAME_HEADER; i + 1 < b.size(); i += 2) {
            char16_t c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
            if (c == 0) break;
            name->push_back(c);
        }
    }
    return s;
}

EFI_STATUS VariableSmiClient::QueryVariableInfo(uint32_t attributes, uint64_t* maximumStorage,
                                                uint64_t* remainingStorage,
                                                uint64_t* maximumVariable) {
    std::vector<uint8_t> b(SMI_VAR_QUERY_LENGTH, 0);
    StoreLe64(b, SMI_VAR_FUNCTION, SMI_VAR_QUERY_VARIABLE_INFO);
    StoreLe32(b, SMI_VAR_QUERY_ATTRIBUTES, attributes);
    b = Raw(std::move(b));
    // The figures are copied out even when the request failed; the returned status tells whether
    // they count.
    if (maximumStorage != nullptr) *maximumStorage = LoadLe64(b, SMI_VAR_QUERY_MAXIMUM_STORAGE);
    if (remainingStorage != nullptr) {
        *remainingStorage = LoadLe64(b, SMI_VAR_QUERY_REMAINING_STORAGE);
    }
    if (maximumVariable != nullptr) *maximumVariable = LoadLe64(b, SMI_VAR_QUERY_MAXIMUM_VARIABLE);
    return LoadLe64(b, SMI_VAR_FUNCTION);
}

EFI_STATUS VariableSmiClient::LockVariable(const std::u16string& name, const EFI_GUID& guid) {
    size_t nameBytes = (name.size() + 1) * 2;
    // Same layout as the next-name request, but the size is exactly that of the terminated name.
    std::vector<uint8_t> b(SMI_VAR_NAME_HEADER + nameBytes, 0);
    StoreLe64(b, SMI_VAR_FUNCTION, SMI_VAR_LOCK);
    StoreLe64(b, SMI_VAR_NAME_SIZE, nameBytes);
    std::memcpy(b.data() + SMI_VAR_NAME_GUID, &guid, 16);
    PutName(b, SMI_VAR_NAME_HEADER, name);
    return LoadLe64(Raw(std::move(b)), SMI_VAR_FUNCTION);
}

EFI_STATUS VariableSmiClient::ExitBootServices() {
    // The function code alone is the whole message. SmmVariables sends it at most once to an
    // environment, as the step into kRuntime.
    std::vector<uint8_t> b(SMI_VAR_FUNCTION + 8, 0);
    StoreLe64(b, SMI_VAR_FUNCTION, SMI_VAR_EXIT_BOOT_SERVICES);
    return LoadLe64(Raw(std::move(b)), SMI_VAR_FUNCTION);
}

}  // namespace board
