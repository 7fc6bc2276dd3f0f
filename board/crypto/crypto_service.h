#pragma once
// Floors: crypto/ stands on firmware/. The crypto service is one of the platform services of
// "the SMM environment that varsmm runs in (system table, protocols, HOB list, ..., a crypto
// service on OpenSSL)": it installs itself into that environment (crypto_part.cpp), and
// firmware/ names nothing of crypto/.
//
// The platform's SMM crypto service on OpenSSL 3: PKCS#7 verification of detached content
// given its digest (bare SignedData or ContentInfo, with or without signed attributes, signer
// chains through embedded intermediates to a trusted certificate), the digest-algorithm,
// signer, identity and modulus operations, SHA-256/384/512 and RSA-2048 PKCS#1 v1.5.
//
// Buffer ownership: the caller's buffers stay the caller's. A result handed back through the
// data pointer (signer certificate, identity digest, modulus) lives in a buffer this service
// owns; it is valid until the next call into the service and the caller never frees it.
//
// Every call is recorded; a test can make one operation fail.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uefi/crypto_service.h"

namespace board {

class SmmEnvironment;

class CryptoService {
  public:
    struct Call {
        std::string function;  // "Verify", "Pkcs7", "Hash"
        int operation;         // the PKCS#7 operation, 0 for the others
        bool trusted;          // a trusted certificate was passed
        EFI_STATUS status;
    };
    // Which call fails with EFI_DEVICE_ERROR: a function, and for "Pkcs7" an operation (0: any).
    struct Fault {
        std::string function;
        int operation = 0;
    };

    CryptoService();
    ~CryptoService();
    CryptoService(const CryptoService&) = delete;
    CryptoService& operator=(const CryptoService&) = delete;

    // Installs the protocol into the environment.
    EFI_STATUS Install(SmmEnvironment& env);
    CRYPTO_SERVICE_PROTOCOL* Protocol() { return &table_.protocol; }

    const std::vector<Call>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    void SetFault(std::optional<Fault> fault) { fault_ = std::move(fault); }

  private:
    static EFI_STATUS EFIAPI VerifyEntry(CRYPTO_SERVICE_PROTOCOL*, const CRYPTO_DESCRIPTOR*,
                                         const CRYPTO_DESCRIPTOR*, const VOID*, UINTN, UINT32);
    static EFI_STATUS EFIAPI Pkcs7Entry(CRYPTO_SERVICE_PROTOCOL*, const VOID*, UINTN, const VOID*,
                                        UINTN, VOID**, UINTN*, UINT8, UINT32);
    static EFI_STATUS EFIAPI HashEntry(CRYPTO_SERVICE_PROTOCOL*, const EFI_GUID*, UINTN,
                                       const VOID* const*, const UINTN*, UINT8*);
    static CryptoService* Self(CRYPTO_SERVICE_PROTOCOL* p);

    bool Faulted(const std::string& function, int operation) const;
    EFI_STATUS Record(const std::string& function, int operation, bool trusted, EFI_STATUS s);

    struct Table {
        CRYPTO_SERVICE_PROTOCOL protocol;  // first: the protocol pointer finds the service
        CryptoService* self;
    };
    Table table_;
    std::vector<Call> calls_;
    std::optional<Fault> fault_;
    std::vector<uint8_t> result_;  // the buffer results are handed back in
};

}  // namespace board
