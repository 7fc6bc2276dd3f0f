// Every size rule of the variable SMI at its edges (one below, at, one above) for every
// function, and requests whose buffer the caller changes while the handler serves them. Each
// request ends where an inaccessible page begins, so a read or write past the buffer faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

using Client = board::VariableSmiClient;
// Serve returns this marker instead of a handler status, so "ignored" can stand in the same column
// as the real results.
constexpr EFI_STATUS kIgnored = 0x1234;  // the handler left the buffer as it was

uint64_t U64(const uint8_t* b) {
    uint64_t v;
    std::memcpy(&v, b, 8);
    return v;
}
void Put64(Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// A request placed so that it ends (to within the 8-byte alignment) at a page that faults.
class GuardedBuffer {
  public:
    // Maps whole pages for the request plus one guard page. With 4096-byte pages a 61-byte request
    // needs a room of 64, so 8192 bytes are mapped and the request starts at 8192 - 4096 - 64 =
    // 4032. It ends at 4093, three bytes before the guard page. The rounding to 8 keeps the start
    // aligned; otherwise the handler would serve from a later boundary.
    explicit GuardedBuffer(const Bytes& request) : length_(request.size()) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t room = (length_ + 7) / 8 * 8;
        mapped_ = (room + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(
            ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(base_ + mapped_ - page, page, PROT_NONE);
        at_ = base_ + mapped_ - page - room;
        std::memcpy(at_, request.data(), length_);
    }
    // Releases the data pages and the guard page together. The object owns the mapping and is
    // handed on by reference, since a copy would unmap the same range again.
    ~GuardedBuffer() { ::munmap(base_, mapped_); }
    uint8_t* At() const { return at_; }
    size_t Length() const { return length_; }

  private:
    size_t length_, mapped_;
    uint8_t* base_;
    uint8_t* at_;
};

// The announced name size and the real name bytes are separate arguments, so a row can make them
// disagree. The layout is function at 0, name size at 8, GUID at 16 and name from 32.
Bytes NameRequest(uint64_t function, size_t nameSize, const Bytes& name) {
    Bytes b(32 + name.size(), 0);
    Put64(b, 0, function);
    Put64(b, 8, nameSize);
    std::memcpy(b.data() + 16, &kVendor, 16);
    // An empty vector may return a null data pointer, which memcpy must not get even for 0 bytes.
    if (!name.empty()) std::memcpy(b.data() + 32, name.data(), name.size());
    return b;
}

// "Var" as UTF-16 with its terminator: 8 bytes.
const Bytes kVarName = {'V', 0, 'a', 0, 'r', 0, 0, 0};

class SmiEdges : public DriverTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(Start(), EFI_SUCCESS);
        ASSERT_EQ(Set("Var", kVendor, kNvBsRt, {1, 2, 3, 4, 5}), EFI_SUCCESS);
    }
    // A Get/SetVariable request for "Var" with 5 data bytes (61 bytes), then the sizes set.
    static Bytes Variable(uint64_t function, uint64_t nameSize, uint64_t dataSize,
                          size_t length = 61) {
        // 61 is 48 header bytes, 8 for "Var" and 5 of data. The data differs from the 1 to 5
        // stored by SetUp, so a write can be told from the old value.
        Bytes b = Client::VariableRequest(function, u"Var", kVendor, kNvBsRt, {5, 4, 3, 2, 1});
        b.resize(length, 0);
        // A request cut below 48 bytes has no complete size fields, and writing them would run
        // past the vector. The 16-byte row therefore goes out without them.
        if (b.size() >= 48) {
            Put64(b, 32, nameSize);
            Put64(b, 40, dataSize);
        }
        return b;
    }
    // Compares the whole buffer with a copy taken before the SMI. Equal bytes mean that the
    // request was ignored; otherwise the first 8 bytes are read as the status. The SMI itself must
    // report success in both cases.
    EFI_STATUS Serve(GuardedBuffer& buffer) {
        const Bytes before(buffer.At(), buffer.At() + buffer.Length());
        UINTN size = buffer.Length();
        EXPECT_EQ(Env().RaiseSmi(VARIABLE_SMI_GUID, buffer.At(), &size), EFI_SUCCESS);
        if (Bytes(buffer.At(), buffer.At() + buffer.Length()) == before) return kIgnored;
        // A status needs 8 bytes; a shorter buffer that changed was written past its end.
        return buffer.Length() < 8 ? EFI_ABORTED : U64(buffer.At());
    }
};

TEST_F(SmiEdges, EverySizeRuleAtItsEdges) {
    constexpr uint64_t kGet = SMI_VAR_GET_VARIABLE, kSet = SMI_VAR_SET_VARIABLE;
    constexpr uint64_t kNext = SMI_VAR_GET_NEXT_VARIABLE_NAME, kLock = SMI_VAR_LOCK;
    Bytes query(40, 0), ebs(8, 0), unknown(8, 0);
    Put64(query, 0, SMI_VAR_QUERY_VARIABLE_INFO);
    query[8] = kNvBsRt;
    Put64(ebs, 0, SMI_VAR_EXIT_BOOT_SERVICES);
    Put64(unknown, 0, 0xC000000000000006ull);
    // Takes the bytes by value, so the original request stays intact for later rows. Growing fills
    // with zeros.
    auto resized = [](Bytes b, size_t n) {
        b.resize(n, 0);
        return b;
    };
    // A name of just its terminator. As a GetNextVariableName request it is well formed, but its 2
    // bytes cannot take "Var", which needs 8, so that row expects EFI_BUFFER_TOO_SMALL.
    const Bytes empty = {0, 0};
    // Many rows keep the sum right so that one rule alone decides. Name size 9 with data size 4
    // still gives 13 = 61 - 48 but is odd; name size 6 with data size 7 also gives 13, but the
    // name then ends in 'r'. The size ~0 - 1 is even and wraps to 46 when 48 is added, so neither
    // evenness nor a plain sum catches it. The 6-of-8 lock row is terminated at 6 and fails on its
    // size alone.
    struct Case {
        const char* what;
        Bytes request;
        EFI_STATUS status;
    } cases[] = {
        {"7-byte buffer", Bytes(7, 0xC0), kIgnored},
        {"8-byte buffer, unknown function", unknown, EFI_INVALID_PARAMETER},
        // GetVariable and SetVariable: length > 48, name size >= 2 and even, ending in 0,
        // length - 48 - name size == data size.
        {"get: 16-byte buffer", Variable(kGet, 8, 5, 16), EFI_INVALID_PARAMETER},
        {"get: length 48", Variable(kGet, 0, 0, 48), EFI_INVALID_PARAMETER},
        {"get: length 49, name size 1", Variable(kGet, 1, 0, 49), EFI_INVALID_PARAMETER},
        {"get: length 50, name size 2", Variable(kGet, 2, 0, 50), EFI_INVALID_PARAMETER},
        {"get: name size 7", Variable(kGet, 7, 6), EFI_INVALID_PARAMETER},
        {"get: name size 8", Variable(kGet, 8, 5), EFI_SUCCESS},
        {"get: name size 9", Variable(kGet, 9, 4), EFI_INVALID_PARAMETER},
        {"get: name size 6, terminator outside", Variable(kGet, 6, 7), EFI_INVALID_PARAMETER},
        {"get: data size 4", Variable(kGet, 8, 4), EFI_INVALID_PARAMETER},
        {"get: data size 6", Variable(kGet, 8, 6), EFI_INVALID_PARAMETER},
        {"get: data size 0 (size query)", Variable(kGet, 8, 0, 56), EFI_BUFFER_TOO_SMALL},
        {"get: name size past the buffer", Variable(kGet, ~0ull - 1, 0), EFI_INVALID_PARAMETER},
        {"set: length 48", Variable(kSet, 0, 0, 48), EFI_INVALID_PARAMETER},
        {"set: length 49, name size 1", Variable(kSet, 1, 0, 49), EFI_INVALID_PARAMETER},
        {"set: name size 7", Variable(kSet, 7, 6), EFI_INVALID_PARAMETER},
        {"set: name size 8", Variable(kSet, 8, 5), EFI_SUCCESS},
        {"set: name size 9", Variable(kSet, 9, 4), EFI_INVALID_PARAMETER},
        {"set: data size 4", Variable(kSet, 8, 4), EFI_INVALID_PARAMETER},
        {"set: data size 6", Variable(kSet, 8, 6), EFI_INVALID_PARAMETER},
        {"set: name size past the buffer", Variable(kSet, ~0ull - 1, 0), EFI_INVALID_PARAMETER},
        // GetNextVariableName: length > 32, name size == length - 32, >= 2, terminated.
        {"next: length 32", NameRequest(kNext, 0, {}), EFI_INVALID_PARAMETER},
        {"next: length 33, name size 1", NameRequest(kNext, 1, {0}), EFI_INVALID_PARAMETER},
        {"next: length 34, name size 2", NameRequest(kNext, 2, empty), EFI_BUFFER_TOO_SMALL},
        {"next: name size 511 of 512", NameRequest(kNext, 511, Bytes(512, 0)),
         EFI_INVALID_PARAMETER},
        {"next: name size 510 of 512", NameRequest(kNext, 510, Bytes(512, 0)),
         EFI_INVALID_PARAMETER},
        {"next: name size 512 of 512", NameRequest(kNext, 512, Bytes(512, 0)), EFI_SUCCESS},
        {"next: name size 513 of 512", NameRequest(kNext, 513, Bytes(512, 0)),
         EFI_INVALID_PARAMETER},
        {"next: unterminated", NameRequest(kNext, 8, Bytes(8, 'A')), EFI_INVALID_PARAMETER},
        // Lock: length > 32, name size == length - 32, >= 2, even, ending in 0.
        {"lock: length 32", NameRequest(kLock, 0, {}), EFI_INVALID_PARAMETER},
        {"lock: length 33, name size 1", NameRequest(kLock, 1, {0}), EFI_INVALID_PARAMETER},
        {"lock: name size 7 of 8", NameRequest(kLock, 7, kVarName), EFI_INVALID_PARAMETER},
        {"lock: name size 9 of 8", NameRequest(kLock, 9, kVarName), EFI_INVALID_PARAMETER},
        {"lock: name size 7 of 7", NameRequest(kLock, 7, resized(kVarName, 7)),
         EFI_INVALID_PARAMETER},
        {"lock: name size 6 of 6, unterminated", NameRequest(kLock, 6, resized(kVarName, 6)),
         EFI_INVALID_PARAMETER},
        {"lock: name size 6 of 8, terminated at 6",
         NameRequest(kLock, 6, {'V', 0, 0, 0, 0, 0, 0, 0}), EFI_INVALID_PARAMETER},
        {"lock: name size 8 of 8", NameRequest(kLock, 8, kVarName), EFI_SUCCESS},
        // QueryVariableInfo: exactly 40. Exit boot services: exactly 8 (last: it changes modes).
        {"query: length 39", resized(query, 39), EFI_INVALID_PARAMETER},
        {"query: length 40", query, EFI_SUCCESS},
        {"query: length 41", resized(query, 41), EFI_INVALID_PARAMETER},
        {"exit boot services: length 7", resized(ebs, 7), kIgnored},
        {"exit boot services: length 9", resized(ebs, 9), EFI_INVALID_PARAMETER},
        {"exit boot services: length 8", ebs, EFI_SUCCESS},
    };
    // Each row gets its own guarded buffer, but all share one driver. The set and lock rows change
    // its state for the rows after them, so the order of the table matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBuffer buffer(c.request);
        EXPECT_EQ(Serve(buffer), c.status);
    }
}

// The hook stands in for a caller that writes to the buffer while the handler runs. Each row
// changes a field after the point where the handler should have taken its own copy, and the result
// must be that of the original request. In the name rows offset 52 is the 'r' of "Var" and 54 its
// terminator.
TEST_F(SmiEdges, ABufferChangedWhileItIsServedIsReadOnce) {
    struct Case {
        const char* what;
        Bytes request;
        unsigned allocation;                   // the change comes before this pool allocation
        std::function<void(uint8_t*)> change;  // done to the caller's buffer
        EFI_STATUS status;
        std::function<void(const uint8_t*)> check;
    } cases[] = {
        {"get: data size grows after the header was read", Variable(SMI_VAR_GET_VARIABLE, 8, 5),
         1,
         [](uint8_t* b) {
             // 1 << 20 is 1048576 bytes, far more than the request. If the size were read again
             // from the buffer, the copy would reach the guard page or a size check would fail.
             const uint64_t big = 1 << 20;
             std::memcpy(b + 40, &big, 8);
         },
         EFI_SUCCESS,
         [](const uint8_t* b) {
             // The handler's reply must overwrite the enlarged size with the true 5.
             EXPECT_EQ(U64(b + 40), 5u);
             EXPECT_EQ(Bytes(b + 56, b + 61), (Bytes{1, 2, 3, 4, 5}));
         }},
        {"get: name changes after it was copied", Variable(SMI_VAR_GET_VARIABLE, 8, 5), 2,
         [](uint8_t* b) { b[52] = 'z'; }, EFI_SUCCESS,
         [](const uint8_t* b) { EXPECT_EQ(Bytes(b + 56, b + 61), (Bytes{1, 2, 3, 4, 5})); }},
        {"get: name loses its terminator after it was checked",
         Variable(SMI_VAR_GET_VARIABLE, 8, 5), 2, [](uint8_t* b) { b[54] = 'x'; }, EFI_SUCCESS,
         [](const uint8_t*) {}},
        {"next: name size grows after the header was read",
         NameRequest(SMI_VAR_GET_NEXT_VARIABLE_NAME, 512, Bytes(512, 0)), 1,
         [](uint8_t* b) {
             const uint64_t big = 1 << 20;
             // Offset 8 is the name size in this layout. The reply must again be bounded by the
             // 512 bytes first announced.
             std::memcpy(b + 8, &big, 8);
         },
         EFI_SUCCESS, [](const uint8_t* b) { EXPECT_LE(U64(b + 8), 512u); }},
        {"lock: name size grows after the header was read",
         NameRequest(SMI_VAR_LOCK, 8, kVarName), 1,
         [](uint8_t* b) {
             const uint64_t big = 1 << 20;
             std::memcpy(b + 8, &big, 8);
         },
         EFI_SUCCESS, [](const uint8_t*) {}},
        // Last: it changes the value the rows above read.
        {"set: name and data sizes grow after the header was read",
         Variable(SMI_VAR_SET_VARIABLE, 8, 5), 1,
         [](uint8_t* b) {
             // Both sizes grow at once, the name size at 32 and the data size at 40, so a second
             // read of either one would show.
             const uint64_t big = 1 << 20;
             std::memcpy(b + 32, &big, 8);
             std::memcpy(b + 40, &big, 8);
         },
         EFI_SUCCESS,
         [&](const uint8_t*) {
             Bytes stored;
             // Reads the variable back with a request of its own. The stored bytes must be the
             // five from the request, neither the old 1 to 5 nor a longer value.
             EXPECT_EQ(Get("Var", kVendor, &stored), EFI_SUCCESS);
             EXPECT_EQ(stored, (Bytes{5, 4, 3, 2, 1}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBuffer buffer(c.request);
        uint8_t* at = buffer.At();
        // The pointer is taken before the SMI because the change goes into the caller's memory,
        // not into the handler's copies. The hook captures locals of this round by reference, so
        // it must not outlive the round.
        Env().SetPoolAllocationHook([&](unsigned n) {
            if (n == c.allocation) c.change(at);
        });
        // Serve takes its copy before the hook fires, so the hook's own change already makes the
        // buffer differ. A handler that wrote no status would then return the function code here,
        // which matches none of the expected values.
        const EFI_STATUS status = Serve(buffer);
        // Cleared before the check runs, as the check of the last row sends another request, whose
        // allocations would otherwise fire the change again.
        Env().SetPoolAllocationHook(nullptr);
        EXPECT_EQ(status, c.status);
        c.check(buffer.At());
    }
}

}  // namespace
}  // namespace varsmm_test
