// The certificate check over arbitrary bytes, in an allocation of exactly their length (so
// any read past the input is caught), and the element reader walking them flat and nested.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varsmm/cert/certificate.h"
#include "varsmm/cert/der_reader.h"

namespace {

// Descends into constructed elements with an explicit stack (the reader itself never recurses).
void Walk(const uint8_t* data, size_t size) {
    varsmm::DER_CURSOR stack[32];
    size_t depth = 0;
    stack[depth++] = {data, size};
    while (depth != 0) {
        varsmm::DER_CURSOR& c = stack[depth - 1];
        varsmm::DER_ELEMENT e;
        if (!varsmm::DerNext(&c, &e)) {
            --depth;
            continue;
        }
        if (e.Class == varsmm::DER_CLASS_UNIVERSAL && e.Tag == varsmm::DER_TAG_OID) {
            (void)varsmm::DerOidValid(e);
        }
        if (e.Constructed && depth < 32) stack[depth++] = varsmm::DerContent(e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> memory(varsmm::CERT_POOL_SIZE);
    varsmm::CERT_POOL pool{memory.data(), 0};
    auto* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(copy, data, size);
    varsmm::CERTIFICATE_RECORD record;
    if (varsmm::ParseCertificate(pool, copy, size, &record)) {
        if (record.SerialLength > varsmm::CERT_MAX_SERIAL || record.Version > 2) std::abort();
    }
    if (pool.UsedUnits != 0) std::abort();  // emptied after every certificate
    Walk(copy, size);
    std::free(copy);
    return 0;
}
