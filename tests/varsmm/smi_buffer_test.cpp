// The communication-buffer format of the variable SMI and its size rules.
#include <cstring>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

using Client = board::VariableSmiClient;

// Copies the bytes instead of casting the pointer, as the offset need not be aligned (the
// misaligned test reads at 4). The caller must make sure that 8 bytes exist at the offset.
uint64_t U64(const Bytes& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
// Overwrites in place and never grows the vector, so the request must already reach 8 bytes past
// the offset.
void Put64(Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

class SmiBufferTest : public DriverTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(Start(), EFI_SUCCESS);
        ASSERT_EQ(Set("Var", kVendor, kNvBsRt, {1, 2, 3, 4, 5}), EFI_SUCCESS);
    }
    // Each char becomes one UTF-16 unit, which is right for ASCII names only. "Var" with its
    // terminator takes 8 bytes, so a request is 48 + 8 + dataSize bytes long. The attributes go in
    // as 0, so a nonzero value at offset 24 afterwards comes from the handler.
    Bytes GetRequest(uint64_t function, const std::string& name, size_t dataSize) {
        return Client::VariableRequest(function, std::u16string(name.begin(), name.end()), kVendor,
                                       0, Bytes(dataSize, 0));
    }
};

TEST_F(SmiBufferTest, SizeQueryReturnsTheNeededSizeAndAttributes) {
    Bytes b = Smi().Raw(GetRequest(SMI_VAR_GET_VARIABLE, "Var", 0));
    EXPECT_EQ(U64(b, 0), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(U64(b, 40), 5u);
    EXPECT_EQ(b[24], kNvBsRt);
    // With room for 8 bytes the reply lowers the data size to the real 5. The data begins at 56,
    // after the 48-byte header and the 8-byte name.
    b = Smi().Raw(GetRequest(SMI_VAR_GET_VARIABLE, "Var", 8));
    EXPECT_EQ(U64(b, 0), EFI_SUCCESS);
    EXPECT_EQ(U64(b, 40), 5u);
    EXPECT_EQ(Bytes(b.begin() + 56, b.begin() + 61), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(SmiBufferTest, MisalignedBufferIsServedFromTheNextBoundary) {
    Bytes b(4, 0xEE);
    Bytes get = GetRequest(SMI_VAR_GET_VARIABLE, "Var", 5);
    b.insert(b.end(), get.begin(), get.end());
    b = Smi().Raw(b, 4);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes(4, 0xEE));
    EXPECT_EQ(U64(b, 4), EFI_SUCCESS);
    EXPECT_EQ(b[4 + 56], 1);
    // Fewer than 8 bytes after the boundary: ignored.
    Bytes small = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Smi().Raw(small, 4), small);
    // Fewer bytes than the skip to the boundary (3 bytes, 1 past one): ignored, and nothing
    // behind the buffer is read or written, not even the request that happens to lie there.
    std::vector<uint64_t> block(16, 0xA5A5A5A5A5A5A5A5ull);
    block[1] = SMI_VAR_EXIT_BOOT_SERVICES;
    const std::vector<uint64_t> before = block;
    UINTN size = 3;
    EXPECT_EQ(
        Env().RaiseSmi(VARIABLE_SMI_GUID, reinterpret_cast<uint8_t*>(block.data()) + 1, &size),
        EFI_SUCCESS);
    EXPECT_EQ(block, before);
}

TEST_F(SmiBufferTest, SizeRulesRefuseMalformedRequests) {
    // Starts from a fresh, valid request each time, so a row tests just its own change. The result
    // is the first 8 bytes, where the status replaces the function code.
    auto mutate = [&](uint64_t function, size_t data, auto change) {
        Bytes b = GetRequest(function, "Var", data);
        change(b);
        return U64(Smi().Raw(b), 0);
    };
    for (uint64_t f : {SMI_VAR_GET_VARIABLE, SMI_VAR_SET_VARIABLE}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(mutate(f, 5, [](Bytes& b) { Put64(b, 40, 4); }), EFI_INVALID_PARAMETER);
        EXPECT_EQ(mutate(f, 5, [](Bytes& b) { b.push_back(0); }), EFI_INVALID_PARAMETER);
        EXPECT_EQ(mutate(f, 5,
                         [](Bytes& b) {
                             // 7 + 6 is still 61 - 48 = 13, so the sizes add up and the refusal
                             // has to come from the name size.
                             Put64(b, 32, 7);
                             Put64(b, 40, 6);
                         }),
                  EFI_INVALID_PARAMETER);
        // Offset 54 is 48 + 6, the low byte of the terminator of "Var".
        EXPECT_EQ(mutate(f, 5, [](Bytes& b) { b[54] = 'x'; }),
                  EFI_INVALID_PARAMETER);  // unterminated
        // Adding this size to the 48 header bytes wraps around to 47, so a plain sum would look
        // small enough.
        EXPECT_EQ(mutate(f, 5, [](Bytes& b) { Put64(b, 32, ~0ull); }), EFI_INVALID_PARAMETER);
        EXPECT_EQ(mutate(f, 0,
                         [](Bytes& b) {
                             b.resize(48);
                             Put64(b, 32, 0);
                         }),
                  EFI_INVALID_PARAMETER);
    }
    // The query wants exactly 40 bytes: the same request is refused with 8 bytes too many and
    // served once it is cut to 40.
    Bytes query(48, 0);
    Put64(query, 0, SMI_VAR_QUERY_VARIABLE_INFO);
    query[8] = kNvBsRt;
    EXPECT_EQ(U64(Smi().Raw(query), 0), EFI_INVALID_PARAMETER);
    query.resize(40);
    EXPECT_EQ(U64(Smi().Raw(query), 0), EFI_SUCCESS);
    Bytes ebs(16, 0);
    Put64(ebs, 0, SMI_VAR_EXIT_BOOT_SERVICES);
    EXPECT_EQ(U64(Smi().Raw(ebs), 0), EFI_INVALID_PARAMETER);
    Bytes unknown(64, 0);
    Put64(unknown, 0, 0xC000000000000006ull);
    EXPECT_EQ(U64(Smi().Raw(unknown), 0), EFI_INVALID_PARAMETER);
}

TEST_F(SmiBufferTest, GetNextVariableNameCopiesBackNameSizeAndGuid) {
    std::u16string name;
    EFI_GUID guid{};
    uint64_t size = 4;  // too small for "Var"
    EXPECT_EQ(Smi().GetNextVariableName(&name, &guid, &size), EFI_BUFFER_TOO_SMALL);
    // The needed size counts the terminator: four UTF-16 units, 8 bytes.
    EXPECT_EQ(size, 8u);
    size = 8;
    EXPECT_EQ(Smi().GetNextVariableName(&name, &guid, &size), EFI_SUCCESS);
    EXPECT_EQ(name, u"Var");
    EXPECT_EQ(std::memcmp(&guid, &kVendor, 16), 0);
    // The name must be terminated inside the announced size.
    Bytes b(32 + 4, 'A');
    Put64(b, 0, SMI_VAR_GET_NEXT_VARIABLE_NAME);
    Put64(b, 8, 4);
    EXPECT_EQ(U64(Smi().Raw(b), 0), EFI_INVALID_PARAMETER);
    Put64(b, 8, 6);
    EXPECT_EQ(U64(Smi().Raw(b), 0), EFI_INVALID_PARAMETER);
}

TEST_F(SmiBufferTest, BuffersOverlappingSmramAreIgnored) {
    // The first address leaves exactly 64 bytes up to the end of SMRAM. The second starts 24 bytes
    // before the end and its 0x1000 bytes run out past it, so a check of the far end alone would
    // miss it.
    uint8_t* inside = Env().GetSmram().Base() + Env().GetSmram().Size() - 64;
    Bytes get = GetRequest(SMI_VAR_GET_VARIABLE, "Var", 5);
    for (uint8_t* at : {inside, inside + 40}) {  // inside, and running past the end
        // The 8 bytes belong to the SMRAM the driver uses, so they are saved here and put back
        // after each round.
        Bytes before(at, at + 8);
        std::memcpy(at, get.data(), 8);
        UINTN size = at == inside ? 64 : 0x1000;
        EXPECT_EQ(Env().RaiseSmi(VARIABLE_SMI_GUID, at, &size), EFI_SUCCESS);
        EXPECT_EQ(U64(Bytes(at, at + 8), 0), SMI_VAR_GET_VARIABLE);  // untouched
        std::memcpy(at, before.data(), 8);
    }
    EXPECT_EQ(Env().Validations().back(), EFI_ACCESS_DENIED);
}

using SmiNoValidationTest = DriverTest;

// Runs on the plain DriverTest fixture, because SmiBufferTest already starts the driver with
// default options in SetUp.
TEST_F(SmiNoValidationTest, WithoutBufferValidationEveryRequestIsIgnored) {
    board::SmmOptions o;
    o.bufferValidation = false;
    ASSERT_EQ(Start(o), EFI_SUCCESS);
    Bytes ebs(8, 0);
    Put64(ebs, 0, SMI_VAR_EXIT_BOOT_SERVICES);
    // The first 8 bytes still hold the function code, which shows that no status was written.
    EXPECT_EQ(U64(Smi().Raw(ebs), 0), SMI_VAR_EXIT_BOOT_SERVICES);
}

TEST_F(SmiBufferTest, NoWriteLandsOutsideTheBuffer) {
    // A large variable read through a buffer that is exactly as large as announced, inside a
    // block whose tail is a canary.
    ASSERT_EQ(Set("Big", kVendor, kNvBsRt, Bytes(3000, 0x5A)), EFI_SUCCESS);
    Bytes req = GetRequest(SMI_VAR_GET_VARIABLE, "Big", 3000);
    // Elements of 8 bytes keep the base aligned, so the handler starts at the first byte. The
    // request takes 48 + 8 + 3000 = 3056 bytes and the block 398 * 8 = 3184, which leaves 128
    // canary bytes.
    std::vector<uint64_t> block(req.size() / 8 + 16, 0xA5A5A5A5A5A5A5A5ull);
    auto* base = reinterpret_cast<uint8_t*>(block.data());
    std::memcpy(base, req.data(), req.size());
    UINTN size = req.size();
    Env().RaiseSmi(VARIABLE_SMI_GUID, base, &size);
    EXPECT_EQ(U64(Bytes(base, base + 8), 0), EFI_SUCCESS);
    for (size_t i = req.size(); i < block.size() * 8; ++i) ASSERT_EQ(base[i], 0xA5) << i;
}

TEST_F(SmiBufferTest, RequestsGiveBackEverySmramBufferTheyTake) {
    // The baseline is taken after SetUp, so what the driver holds for good is not counted as a
    // leak.
    const size_t live = Env().GetSmram().LiveAllocations();
    const size_t bytes = Env().GetSmram().LiveBytes();
    for (int i = 0; i < 50; ++i) {
        Bytes d;
        std::u16string name;
        EFI_GUID guid{};
        uint64_t m, r, v;
        Set("Var", kVendor, kNvBsRt, Bytes(10 + i, static_cast<uint8_t>(i)));
        Get("Var", kVendor, &d);
        Get("Missing", kVendor, &d);
        Smi().GetNextVariableName(&name, &guid);
        Smi().QueryVariableInfo(kNvBsRt, &m, &r, &v);
        // The delete makes the next round's Set create the variable again, so both creating and
        // deleting are repeated with data from 10 to 59 bytes, next to the not-found path of
        // "Missing".
        Smi().Raw(GetRequest(SMI_VAR_SET_VARIABLE, "Var", 3));  // attributes 0: a delete
    }
    EXPECT_EQ(Env().GetSmram().LiveAllocations(), live);
    EXPECT_EQ(Env().GetSmram().LiveBytes(), bytes);
}

}  // namespace
}  // namespace varsmm_test
