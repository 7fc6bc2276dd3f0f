#include "tests/varsmm/driver_fixture.h"

#include <algorithm>

#include "board/firmware/smm/smm_variables.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm_test {

Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

namespace {

Bytes BuildImage(const std::vector<ImageVariable>& variables, size_t size, bool header) {
    Bytes image(size, 0xFF);
    if (header) varsmm::CreateStoreHeader(image.data(), size);
    varsmm::NVRAM_CONTEXT ctx{};
    varsmm::NvramContextInit(ctx, varsmm::VARSMM_ENV{});
    varsmm::NVRAM_STORE store{};
    store.Image = image.data();
    store.Size = size;
    store.Ops = varsmm::MemoryStoreOps(ctx);
    store.DataOffset =
        header ? static_cast<UINT32>(varsmm::HeaderDataOffset(image.data(), size)) : 0;
    varsmm::OpenStore(store);
    for (const ImageVariable& v : variables) {
        std::u16string n(v.name.begin(), v.name.end());
        varsmm::NVAR_AUTH_INFO auth{};
        auth.ExtAttributes = static_cast<UINT8>(v.attributes & 0x30);
        auth.Value = v.authValue;
        std::copy(v.keyDigest.begin(), v.keyDigest.end(), auth.KeyDigest);
        EXPECT_EQ(varsmm::AppendVariable(ctx, store,
                                         {n.c_str(), v.guid, v.attributes, v.data.data(),
                                          v.data.size(), v.authenticated ? &auth : nullptr}),
                  EFI_SUCCESS)
            << v.name;
    }
    return image;
}

}  // namespace

Bytes StoreImage(const std::vector<ImageVariable>& variables, size_t size) {
    return BuildImage(variables, size, false);
}

Bytes VolumeImage(const std::vector<ImageVariable>& variables, size_t size) {
    return BuildImage(variables, size, true);
}

DriverTest::DriverTest() {
    board::Machine::SetCurrent(&machine_);
    superIo_.Attach(machine_.Ports());
}

// The client was built on the environment and goes first. The machine stays current until both are
// gone, and is then cleared because machine_ is about to be destroyed.
DriverTest::~DriverTest() {
    client_.reset();
    env_.reset();
    board::Machine::SetCurrent(nullptr);
}

// Both resets come first because assigning env_ directly would construct the new environment while
// the old one still lived. References from an earlier Prepare or Env() are dead after this.
board::SmmEnvironment& DriverTest::Prepare(board::SmmOptions options) {
    client_.reset();
    env_.reset();
    env_ = std::make_unique<board::SmmEnvironment>(&flash_, options);
    client_ = std::make_unique<board::VariableSmiClient>(*env_);
    return *env_;
}

EFI_STATUS DriverTest::Start(board::SmmOptions options) {
    // The options count only when no environment exists yet; after Prepare they are ignored.
    if (env_ == nullptr) Prepare(options);
#ifdef BSP_VARSMM_EFI
    // This tree built the firmware image: the tests drive it as the board's loader runs it.
    std::string error;
    EFI_STATUS s = env_->DispatchImage(board::SmmVariables::EfiImagePath(), {}, &error);
    EXPECT_TRUE(error.empty()) << error;
    return s;
#else
    return env_->Dispatch(VarsmmDriverEntry);
#endif
}

SMM_VARIABLE_PROTOCOL* DriverTest::Variables() {
    return static_cast<SMM_VARIABLE_PROTOCOL*>(env_->LocateSmmProtocol(SMM_VARIABLE_PROTOCOL_GUID));
}

SMM_VARIABLE_PROTOCOL* DriverTest::CheckedVariables() {
    return static_cast<SMM_VARIABLE_PROTOCOL*>(env_->LocateSmmProtocol(VARIABLE_SMI_GUID));
}

NVRAM_UPDATE_PROTOCOL* DriverTest::Update() {
    return static_cast<NVRAM_UPDATE_PROTOCOL*>(env_->LocateSmmProtocol(NVRAM_UPDATE_PROTOCOL_GUID));
}

EFI_STATUS DriverTest::Set(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                           const Bytes& data) {
    return client_->SetVariable(std::u16string(name.begin(), name.end()), guid, attributes, data);
}

EFI_STATUS DriverTest::Get(const std::string& name, const EFI_GUID& guid, Bytes* data,
                           uint32_t* attributes) {
    std::u16string n(name.begin(), name.end());
    Bytes probe;
    // Offering 0 bytes makes an existing variable answer EFI_BUFFER_TOO_SMALL, and the probe's
    // size is then the size to ask for. Any other status, such as EFI_NOT_FOUND, is returned with
    // *data unchanged.
    EFI_STATUS s = client_->GetVariable(n, guid, attributes, &probe, 0);
    if (s != EFI_BUFFER_TOO_SMALL) return s;
    return client_->GetVariable(n, guid, attributes, data, probe.size());
}

EFI_STATUS DriverTest::ProtocolSet(const std::string& name, const EFI_GUID& guid,
                                   uint32_t attributes, const Bytes& data) {
    std::u16string n(name.begin(), name.end());
    return Variables()->SmmSetVariable(n.c_str(), &guid, attributes, data.size(),
                                       data.empty() ? nullptr : data.data());
}

std::vector<std::u16string> DriverTest::GetNames() {
    std::vector<std::u16string> out;
    std::u16string name;
    EFI_GUID guid{};
    // name and guid are the cursor: each call replaces them with the next pair. The limit of 1000
    // stops an enumeration that never ends.
    for (int i = 0; i < 1000 && client_->GetNextVariableName(&name, &guid) == EFI_SUCCESS; ++i) {
        out.push_back(name);
    }
    return out;
}

Bytes DriverTest::NvramAreas() const {
    // The areas are adjacent, 0x30000 bytes each, so one copy of 0x60000 bytes covers both.
    const uint8_t* p = chip_.GetBytes() + 0x500000;
    return Bytes(p, p + 0x60000);
}

}  // namespace varsmm_test
