#include "support/secure_boot_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bsp_test {

namespace {

// Nothing is escaped, so s must not contain a single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The SignedData inside a ContentInfo: the content of its [0] element.
Bytes StripContentInfo(const Bytes& der) {
    // Reads one DER header at an offset, returning the content length and storing where the
    // content starts. A length byte below 0x80 is the length itself; otherwise its low seven bits
    // count the big-endian length bytes that follow. For 30 82 05 10, two bytes follow, the length
    // is 0x510 = 1296, and the content starts 4 bytes in. Truncated input throws from at().
    auto header = [&](size_t at, size_t* content) {
        size_t n = der.at(at + 1);
        size_t length = n, skip = 2;
        if (n & 0x80) {
            length = 0;
            for (size_t i = 0; i < (n & 0x7F); ++i) length = (length << 8) | der.at(at + 2 + i);
            skip += n & 0x7F;
        }
        *content = at + skip;
        return length;
    };
    size_t c = 0;
    header(0, &c);                       // ContentInfo SEQUENCE
    size_t oidLength = header(c, &c);    // contentType OID
    // The call above moved c from the OID's tag to its content, so adding the length lands just
    // past the OID. With a 4-byte outer header and a 9-byte OID, c goes from 4 to 6 and the [0]
    // element is at 15.
    size_t explicitAt = c + oidLength;   // [0]
    size_t inner = 0;
    size_t length = header(explicitAt, &inner);
    return Bytes(der.begin() + inner, der.begin() + inner + length);
}

}  // namespace

bool RunCommand(const std::string& command, std::string* log) {
    std::string output;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return false;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
    // The pipe is read to its end first, because pclose closes it before waiting and a command
    // still writing would hit a broken pipe. The result is a wait status, so only its comparison
    // with zero is used.
    int rc = pclose(p);
    if (log != nullptr) *log = output;
    if (rc != 0) ADD_FAILURE() << command << "\n" << output;
    return rc == 0;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBinary(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

KeyWorkshop::KeyWorkshop() = default;

void KeyWorkshop::MakeKey(const std::string& name, const std::string& issuer, bool ca) {
    std::string key = Path(name + ".key"), crt = Path(name + ".crt");
    std::string ext = Path(name + ".ext");
    std::ofstream(ext) << (ca ? "basicConstraints=critical,CA:TRUE\n"
                              : "basicConstraints=CA:FALSE\n")
                       << "subjectKeyIdentifier=hash\n";
    std::string subject = Quote("/CN=" + name + " test key/O=Board test/");
    if (issuer.empty()) {
        RunCommand("openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj " +
                   subject + " -keyout " + key + " -out " + crt);
    } else {
        // An issued certificate takes two steps: a request made with a new key, then the issuer's
        // signature over it, which is where the extension file comes in.
        std::string csr = Path(name + ".csr");
        RunCommand("openssl req -new -newkey rsa:2048 -nodes -subj " + subject + " -keyout " +
                   key + " -out " + csr);
        // The counter gives each certificate issued in this workshop its own serial number. Auth
        // advances the same counter, so the serials can have gaps.
        RunCommand("openssl x509 -req -in " + csr + " -CA " + Path(issuer + ".crt") +
                   " -CAkey " + Path(issuer + ".key") + " -set_serial " +
                   std::to_string(100 + files_++) + " -days 3650 -sha256 -extfile " + ext +
                   " -out " + crt);
    }
    RunCommand("openssl x509 -in " + crt + " -outform DER -out " + Path(name + ".der"));
}

Bytes KeyWorkshop::CertificateDer(const std::string& name) const {
    return ReadBinary(Path(name + ".der"));
}

Bytes KeyWorkshop::Modulus(const std::string& name) const {
    std::string file = Path(name + ".modulus");
    RunCommand("openssl rsa -in " + Path(name + ".key") + " -noout -modulus -out " + file);
    std::ifstream in(file);
    std::string text;
    in >> text;  // Modulus=<hex>
    text = text.substr(text.find('=') + 1);
    Bytes modulus;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        modulus.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return modulus;
}

Bytes KeyWorkshop::CertList(const std::string& name, const std::string& owner) const {
    std::string esl = Path(name + ".esl");
    RunCommand("cert-to-efi-sig-list -g " + owner + " " + Path(name + ".crt") + " " + esl);
    return ReadBinary(esl);
}

Bytes KeyWorkshop::Auth(const std::string& var, const Bytes& payload, const std::string& signer,
                        const SignOptions& o) const {
    // A fresh number for each call keeps one payload's files from overwriting another's; files_ is
    // mutable so that this const method can advance it.
    std::string base = Path("payload" + std::to_string(files_++));
    WriteBinary(base + ".esl", payload);
    // The signature covers the time stamp and the attributes as well as the payload, so the pass
    // that writes the bundle and the pass that attaches the signature must share these options.
    std::string common = std::string("sign-efi-sig-list ") + (o.append ? "-a " : "") +
                         (o.vendor.empty() ? "" : "-g " + o.vendor + " ") + "-t " + Quote(o.time) +
                         " ";
    std::string tail = var + " " + base + ".esl " + base + ".auth";
    // The tool's own signing is enough only for these defaults; any other choice goes through
    // openssl below.
    bool plain = o.digest == "sha256" && !o.signedAttributes && !o.contentInfo && o.chain.empty();
    if (plain) {
        RunCommand(common + "-c " + Path(signer + ".crt") + " -k " + Path(signer + ".key") + " " +
                   tail);
        return ReadBinary(base + ".auth");
    }
    // Detached signing: the bundle sign-efi-sig-list would sign, signed by openssl cms.
    RunCommand(common + "-o " + var + " " + base + ".esl " + base + ".bundle");
    std::string certfile;
    if (!o.chain.empty()) {
        std::string chain = base + ".chain";
        std::string cat = "cat";
        for (const std::string& c : o.chain) cat += " " + Path(c + ".crt");
        RunCommand(cat + " > " + chain);
        certfile = " -certfile " + chain;
    }
    // The -binary flag keeps openssl from translating line ends, which would change the signed
    // bytes. Without -nodetach the signature does not carry the bundle inside it.
    RunCommand("openssl cms -sign -binary -in " + base + ".bundle -signer " +
               Path(signer + ".crt") + " -inkey " + Path(signer + ".key") + " -md " + o.digest +
               (o.signedAttributes ? "" : " -noattr") + certfile + " -outform DER -out " + base +
               ".p7");
    // openssl cms wraps its SignedData in a ContentInfo. Unless the caller wants that wrapper, the
    // file is rewritten without it under the same name, so the next command is the same either
    // way.
    if (!o.contentInfo) WriteBinary(base + ".p7", StripContentInfo(ReadBinary(base + ".p7")));
    RunCommand(common + "-i " + base + ".p7 " + tail);
    return ReadBinary(base + ".auth");
}

// Each digest must be 32 bytes and the owner a 36-character GUID text; digest sizes are not
// checked, and a wrong one would make the sizes in the header untrue.
Bytes Sha256List(const std::vector<Bytes>& digests, const std::string& owner) {
    // EFI_CERT_SHA256_GUID C1C41626-504C-4092-ACA9-41F936934328, little-endian fields.
    Bytes list = {0x26, 0x16, 0xC4, 0xC1, 0x4C, 0x50, 0x92, 0x40,
                  0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28};
    uint32_t signatureSize = 16 + 32;
    // The 28 header bytes are the 16-byte type GUID and three 32-bit fields. Two digests give 28 +
    // 2 * 48 = 124.
    uint32_t listSize = 28 + signatureSize * static_cast<uint32_t>(digests.size());
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(listSize);
    // The signature header size is zero, so the entries follow the list header directly.
    put32(0);
    put32(signatureSize);
    // The owner GUID in its byte layout.
    auto hex = [&](size_t at) {
        return static_cast<uint8_t>(std::stoi(owner.substr(at, 2), nullptr, 16));
    };
    // The first three GUID fields are stored low byte first and the rest in text order, so
    // 00112233-4455-6677-... begins 33 22 11 00 55 44 77 66. The offsets step over the dashes at
    // 8, 13, 18 and 23.
    Bytes ownerBytes = {hex(6),  hex(4),  hex(2),  hex(0),  hex(11), hex(9),  hex(16), hex(14),
                        hex(19), hex(21), hex(24), hex(26), hex(28), hex(30), hex(32), hex(34)};
    for (const Bytes& d : digests) {
        list.insert(list.end(), ownerBytes.begin(), ownerBytes.end());
        list.insert(list.end(), d.begin(), d.end());
    }
    return list;
}

}  // namespace bsp_test
