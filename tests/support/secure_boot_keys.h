#pragma once
// Keys, certificates, signature lists and signed variable payloads made with the standard
// open tools (openssl, and efitools' cert-to-efi-sig-list and sign-efi-sig-list) in a
// temporary directory, the way a person enrols their own keys.
#include <cstdint>
#include <string>
#include <vector>

#include "support/board_fixture.h"

namespace bsp_test {

using Bytes = std::vector<uint8_t>;

inline constexpr char kKeyOwner[] = "11111111-2222-3333-4444-555555555555";

struct SignOptions {
    bool append = false;
    std::string time = "2024-01-01 00:00:00";  // the descriptor's time stamp
    std::string digest = "sha256";             // sha256, sha384, sha512
    bool signedAttributes = false;             // signed with openssl cms and its attributes
    bool contentInfo = false;                  // keep the ContentInfo openssl cms writes
    std::vector<std::string> chain;            // intermediates embedded in the signature
    std::string vendor;  // the variable's GUID when sign-efi-sig-list does not know the name
};

class KeyWorkshop {
  public:
    KeyWorkshop();
    KeyWorkshop(const KeyWorkshop&) = delete;
    KeyWorkshop& operator=(const KeyWorkshop&) = delete;

    // Every file lives in a directory of the workshop's own, removed with it.
    std::string Path(const std::string& file) const { return (dir_.Path() / file).string(); }
    // An RSA-2048 key and certificate: self-signed when issuer is empty, else issued by it.
    void MakeKey(const std::string& name, const std::string& issuer = "", bool ca = true);
    Bytes CertificateDer(const std::string& name) const;
    // The RSA modulus of the key, big-endian (256 bytes for RSA-2048).
    Bytes Modulus(const std::string& name) const;
    // cert-to-efi-sig-list of the certificate.
    Bytes CertList(const std::string& name, const std::string& owner = kKeyOwner) const;
    // A variable's .auth file content: sign-efi-sig-list over payload, signed by signer.
    Bytes Auth(const std::string& var, const Bytes& payload, const std::string& signer,
               const SignOptions& options = {}) const;

  private:
    TempDir dir_;
    mutable int files_ = 0;
};

// An EFI_CERT_SHA256 signature list of the given 32-byte digests.
Bytes Sha256List(const std::vector<Bytes>& digests, const std::string& owner = kKeyOwner);
// Runs a shell command; false (with its output in *log) when it fails.
bool RunCommand(const std::string& command, std::string* log = nullptr);
Bytes ReadBinary(const std::string& path);
void WriteBinary(const std::string& path, const Bytes& bytes);

}  // namespace bsp_test
