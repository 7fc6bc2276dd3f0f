// The certificate structure check on hand-built DER (each rule and its edge) and on a corpus
// made by openssl, against OpenSSL's own parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/secure_boot_keys.h"
#include "varsmm/cert/calendar.h"
#include "varsmm/cert/certificate.h"
#include "varsmm/cert/der_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the shortest definite length: one octet below 0x80, 0x81 and one octet below 0x100, else
// 0x82 and two octets, high one first. 300 bytes of content get 82 01 2C. Two octets hold at most
// 65535, and the tag has to fit in one byte.
Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out = {tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// An empty part adds nothing, and the builders below rely on this to leave out optional fields
// such as the version or the critical flag.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
Bytes Set(std::initializer_list<Bytes> parts) { return Tlv(0x31, Cat(parts)); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The content goes in as given, with no minimal form enforced, so a case can write an empty
// integer or one with leading zeros.
Bytes Int(Bytes v) { return Tlv(0x02, v); }
Bytes Bool(uint8_t v) { return Tlv(0x01, {v}); }
Bytes Oid(Bytes v) { return Tlv(0x06, v); }
Bytes Utc(const std::string& s) { return Tlv(0x17, Text(s)); }
Bytes Gen(const std::string& s) { return Tlv(0x18, Text(s)); }

const Bytes kCommonName = {0x55, 0x04, 0x03};
// Build puts the same value inside the TBS and beside the signature, so the two algorithm fields
// of a certificate agree.
const Bytes kAlgorithm = Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}),
                              Tlv(0x05, {})});
// Each attribute gets a SET of its own, so a name built from n calls has n SETs with one attribute
// in each.
Bytes Attribute(const Bytes& oid, const std::string& value) {
    return Set({Seq({Oid(oid), Tlv(0x0C, Text(value))})});
}
// The critical argument is a whole encoded BOOLEAN, not a bare value. The default is empty and
// leaves the field out, which is how DER writes FALSE. The value is wrapped in the OCTET STRING
// that every extension has around its content.
Bytes Extension(const Bytes& oid, const Bytes& value, const Bytes& critical = {}) {
    return Seq({Oid(oid), critical, Tlv(0x04, value)});
}
const Bytes kBasicConstraints = {0x55, 0x1D, 0x13};
const Bytes kKeyUsage = {0x55, 0x1D, 0x0F};

// The parts of a certificate a case changes.
struct Parts {
    Bytes version = Tlv(0xA0, Int({2}));
    Bytes serial = Int({0x01, 0x23});
    Bytes name = Seq({Attribute(kCommonName, "Board test")});
    Bytes subject;  // empty: the same as name
    Bytes validity = Seq({Utc("240101000000Z"), Utc("340101000000Z")});
    Bytes afterKey = Tlv(0xA3, Seq({Extension(kBasicConstraints, Seq({Bool(0xFF)}))}));
    Bytes signature = Tlv(0x03, {0x00, 0xAB, 0xCD});
};

Bytes Build(const Parts& p) {
    Bytes spki = Seq({Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01})}),
                      Tlv(0x03, {0x00, 0x01, 0x02})});
    const Bytes& subject = p.subject.empty() ? p.name : p.subject;
    Bytes tbs =
        Seq({p.version, p.serial, kAlgorithm, p.name, p.validity, subject, spki, p.afterKey});
    return Seq({tbs, kAlgorithm, p.signature});
}

class CertificateCheck : public ::testing::Test {
  protected:
    bool Parse(const Bytes& der, varsmm::CERTIFICATE_RECORD* record = nullptr) {
        return varsmm::ParseCertificate(pool_, der.data(), der.size(), record);
    }
    // Has to be declared before pool_, because members are initialised in that order and pool_
    // takes the address of this buffer. Resizing it later would leave the pool pointing at freed
    // memory.
    Bytes memory_ = Bytes(varsmm::CERT_POOL_SIZE);
    varsmm::CERT_POOL pool_{memory_.data(), 0};
};

TEST_F(CertificateCheck, RulesAndTheirEdges) {
    struct Case {
        const char* what;
        Parts parts;
        bool accepted;
    };
    auto with = [](auto change) {
        Parts p;
        change(p);
        return p;
    };
    Bytes twentyOne, twenty;
    for (int i = 0; i < 21; ++i) twentyOne = Cat({twentyOne, Attribute(kCommonName, "n")});
    for (int i = 0; i < 20; ++i) twenty = Cat({twenty, Attribute(kCommonName, "n")});
    Bytes manyOther;
    for (int i = 0; i < 25; ++i) manyOther = Cat({manyOther, Attribute({0x55, 0x04, 0x05}, "s")});
    auto ext = [](const Bytes& e) { return Tlv(0xA3, Seq({e})); };
    // The issuer's common name is copied into the pool in one allocation of at most 255 units.
    const size_t unitsBytes = varsmm::CERT_POOL_MAX_UNITS * varsmm::CERT_POOL_UNIT;
    auto issuerOf = [](size_t n) {
        return [n](Parts& p) {
            p.subject = p.name;
            p.name = Seq({Attribute(kCommonName, std::string(n, 'n'))});
        };
    };
    const Case cases[] = {
        {"as openssl req -x509 writes it", Parts{}, true},
        {"v1 with bytes after the key inside the TBS", with([](Parts& p) {
             p.version = {};
             p.afterKey = Int({5});
         }),
         true},
        {"v3 with a universal element after the key", with([](Parts& p) { p.afterKey = Int({5}); }),
         false},
        {"v3 without extensions", with([](Parts& p) { p.afterKey = {}; }), true},
        {"extensions in a v2 certificate", with([](Parts& p) { p.version = Tlv(0xA0, Int({1})); }),
         false},
        {"version 3 (value 3)", with([](Parts& p) { p.version = Tlv(0xA0, Int({3})); }), false},
        {"another context tag ends the TBS", with([](Parts& p) { p.afterKey = Tlv(0xA5, {}); }),
         true},
        {"21-byte serial", with([](Parts& p) { p.serial = Int(Bytes(21, 0x11)); }), false},
        {"20-byte serial with two leading zeros", with([](Parts& p) {
             p.serial = Int(Cat({{0, 0}, Bytes(18, 0x11)}));
         }),
         true},
        {"empty serial", with([](Parts& p) { p.serial = Int({}); }), false},
        {"UTCTime of 12 characters", with([](Parts& p) {
             p.validity = Seq({Utc("24010100000Z"), Utc("340101000000Z")});
         }),
         false},
        {"UTCTime without Z", with([](Parts& p) {
             p.validity = Seq({Utc("2401010000001"), Utc("340101000000Z")});
         }),
         false},
        {"UTCTime 1950 counts as 0", with([](Parts& p) {
             p.validity = Seq({Utc("500101000000Z"), Utc("340101000000Z")});
         }),
         true},
        {"month 13", with([](Parts& p) {
             p.validity = Seq({Utc("241301000000Z"), Utc("340101000000Z")});
         }),
         false},
        {"GeneralizedTime", with([](Parts& p) {
             p.validity = Seq({Utc("240101000000Z"), Gen("21060208062816Z")});
         }),
         true},
        {"GeneralizedTime with fractions", with([](Parts& p) {
             p.validity = Seq({Utc("240101000000Z"), Gen("21060208062816.5Z")});
         }),
         false},
        {"GeneralizedTime too short", with([](Parts& p) {
             p.validity = Seq({Utc("240101000000Z"), Gen("2106020806Z")});
         }),
         false},
        {"critical TRUE", with([&](Parts& p) {
             p.afterKey = ext(Extension(kBasicConstraints, Seq({}), Bool(0xFF)));
         }),
         true},
        {"critical FALSE written out", with([&](Parts& p) {
             p.afterKey = ext(Extension(kBasicConstraints, Seq({}), Bool(0x00)));
         }),
         false},
        {"a BOOLEAN of value 0x01", with([&](Parts& p) {
             p.afterKey = ext(Extension(kBasicConstraints, Seq({}), Bool(0x01)));
         }),
         false},
        {"basic constraints empty",
         with([&](Parts& p) { p.afterKey = ext(Extension(kBasicConstraints, Seq({}))); }), true},
        {"basic constraints CA and a path length", with([&](Parts& p) {
             p.afterKey = ext(Extension(kBasicConstraints, Seq({Bool(0xFF), Int({0})})));
         }),
         true},
        {"basic constraints path length only",
         with([&](Parts& p) { p.afterKey = ext(Extension(kBasicConstraints, Seq({Int({1})}))); }),
         true},
        {"basic constraints in the wrong order", with([&](Parts& p) {
             p.afterKey = ext(Extension(kBasicConstraints, Seq({Int({1}), Bool(0xFF)})));
         }),
         false},
        {"basic constraints not a SEQUENCE",
         with([&](Parts& p) { p.afterKey = ext(Extension(kBasicConstraints, Int({1}))); }), false},
        {"key usage bits", with([&](Parts& p) {
             p.afterKey = ext(Extension(kKeyUsage, Tlv(0x03, {0x07, 0x80})));
         }),
         true},
        {"key usage empty",
         with([&](Parts& p) { p.afterKey = ext(Extension(kKeyUsage, Tlv(0x03, {}))); }), false},
        {"20 recognised name attributes", with([&](Parts& p) { p.name = Tlv(0x30, twenty); }),
         true},
        {"21 recognised name attributes", with([&](Parts& p) { p.name = Tlv(0x30, twentyOne); }),
         false},
        {"25 other attributes", with([&](Parts& p) { p.name = Tlv(0x30, manyOther); }), true},
        {"a name value of 255 pool units", with(issuerOf(unitsBytes)), true},
        {"a name value one byte longer", with(issuerOf(unitsBytes + 1)), false},
        {"a name element that is no SET", with([&](Parts& p) {
             p.name = Seq({Seq({Oid(kCommonName), Tlv(0x0C, {})})});
         }),
         false},
        {"signature with unused bits", with([](Parts& p) {
             p.signature = Tlv(0x03, {0x01, 0xAB});
         }),
         false},
        {"empty signature", with([](Parts& p) { p.signature = Tlv(0x03, {}); }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(Build(c.parts)), c.accepted) << c.what;
    }
    // The outer SEQUENCE written in the high-tag form (3F 10) is no SEQUENCE.
    Bytes highTag = Build(Parts{});
    ASSERT_TRUE(Parse(highTag));
    highTag[0] = 0x10;
    highTag.insert(highTag.begin(), 0x3F);
    EXPECT_FALSE(Parse(highTag));
}

TEST_F(CertificateCheck, WhatTheRecordHolds) {
    Parts p;
    p.serial = Int({0, 0, 0x12, 0x34});
    p.validity = Seq({Utc("491231235959Z"), Gen("21060207062816Z")});
    varsmm::CERTIFICATE_RECORD r{};
    ASSERT_TRUE(Parse(Build(p), &r));
    EXPECT_EQ(r.Version, 2u);
    EXPECT_EQ(Bytes(r.Serial, r.Serial + r.SerialLength), (Bytes{0x12, 0x34}));
    UINT64 y2049 = 0;
    ASSERT_TRUE(varsmm::CalendarToSeconds({2049, 12, 31, 23, 59, 59}, &y2049));
    EXPECT_EQ(r.NotBefore, y2049);
    EXPECT_EQ(r.NotAfter, 4294967296ull);  // 2106-02-07 06:28:16 is 2^32 seconds
    EXPECT_EQ(r.BasicConstraints, varsmm::CERT_BASIC_CONSTRAINTS_PRESENT |
                                      varsmm::CERT_BASIC_CONSTRAINTS_CA);
    EXPECT_EQ(r.Subject.Count, 1u);

    // UTCTime 50 is 1950, before 1970: it counts as 0.
    p.validity = Seq({Utc("500101000000Z"), Utc("340101000000Z")});
    ASSERT_TRUE(Parse(Build(p), &r));
    EXPECT_EQ(r.NotBefore, 0u);
}

// 128-byte units, at most 255 of them at a time, 512 in all until the pool is emptied.
TEST(CertPool, UnitsAndLimits) {
    Bytes memory(varsmm::CERT_POOL_SIZE);
    varsmm::CERT_POOL pool{memory.data(), 0};
    constexpr size_t kUnit = varsmm::CERT_POOL_UNIT;
    struct Step {
        size_t size;
        bool served;
        size_t usedAfter;  // units
    };
    const Step steps[] = {
        {0, false, 0},
        {255 * kUnit + 1, false, 0},  // 256 units in one allocation
        {255 * kUnit, true, 255},
        {1, true, 256},  // a byte takes a whole unit
        {255 * kUnit, true, 511},
        {2 * kUnit, false, 511},  // one unit left
        {kUnit, true, 512},
        {1, false, 512},
    };
    for (const Step& s : steps) {
        void* p = varsmm::CertPoolAllocate(pool, s.size);
        EXPECT_EQ(p != nullptr, s.served) << s.size;
        EXPECT_EQ(pool.UsedUnits, s.usedAfter) << s.size;
    }
    varsmm::CertPoolReset(pool);
    EXPECT_NE(varsmm::CertPoolAllocate(pool, 255 * kUnit), nullptr);
}

TEST(Calendar, DaysAndLeapYears) {
    struct Case {
        varsmm::CALENDAR_TIME t;
        bool valid;
        UINT64 seconds;
    };
    // The seconds follow from whole days. For 2000-03-01 there are 30 years of 365 days, 7 leap
    // days before 2000, then 31 + 29 days: 11017 days, times 86400 is 951868800. A second of 60 is
    // accepted and runs into the next minute, so the last entry of 2024 equals 2025-01-01
    // 00:00:00.
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0}, true, 0},
        {{2000, 3, 1, 0, 0, 0}, true, 951868800},      // 2000 is a leap year
        {{2023, 2, 29, 0, 0, 0}, true, 1677628800},    // counted as 1 March
        {{2023, 3, 1, 0, 0, 0}, true, 1677628800},
        {{2100, 3, 1, 0, 0, 0}, true, 4107542400},     // 2100 is not
        {{2106, 2, 7, 6, 28, 16}, true, 4294967296},   // past 32 bits
        {{2024, 12, 31, 23, 59, 60}, true, 1735689600},  // leap second
        {{1969, 12, 31, 23, 59, 59}, false, 0},
        {{2024, 0, 1, 0, 0, 0}, false, 0},
        {{2024, 1, 32, 0, 0, 0}, false, 0},
        {{2024, 1, 1, 24, 0, 0}, false, 0},
        {{2024, 1, 1, 0, 60, 0}, false, 0},
        {{2024, 1, 1, 0, 0, 61}, false, 0},
    };
    for (const Case& c : cases) {
        UINT64 s = 0;
        EXPECT_EQ(varsmm::CalendarToSeconds(c.t, &s), c.valid) << c.t.Year << "-" << c.t.Month;
        // The result is compared for valid times only, so the zeros in the refused cases say
        // nothing about what the function leaves in s.
        if (c.valid) {
            EXPECT_EQ(s, c.seconds) << c.t.Year << "-" << c.t.Month << "-" << c.t.Day;
        }
    }
}

TEST(DerReader, ElementsAndLengths) {
    struct Case {
        const char* what;
        Bytes der;
        bool ok;
        UINT32 tag;
        size_t length;
        bool constructed = false;
    };
    const Case cases[] = {
        {"short form", {0x04, 0x02, 1, 2}, true, 4, 2},
        {"long form of a short length", {0x04, 0x81, 0x02, 1, 2}, true, 4, 2},
        {"four length octets", {0x04, 0x84, 0, 0, 0, 1, 9}, true, 4, 1},
        {"five length octets", {0x04, 0x85, 0, 0, 0, 0, 1, 9}, false, 0, 0},
        {"length 0xFF", {0x04, 0xFF, 1}, false, 0, 0},
        {"indefinite form reads as empty", {0x30, 0x80}, true, 16, 0, true},
        {"content past the input", {0x04, 0x03, 1, 2}, false, 0, 0},
        {"length octets past the input", {0x04, 0x82, 0x01}, false, 0, 0},
        {"no length", {0x04}, false, 0, 0},
        {"high tag number", {0x9F, 0x81, 0x01, 0x00}, true, 129, 0},
        {"the first high tag number", {0x9F, 0x1F, 0x00}, true, 31, 0},
        {"a SEQUENCE in the high-tag form", {0x3F, 0x10, 0x00}, false, 0, 0},
        {"tag 30 in the high-tag form", {0x9F, 0x1E, 0x00}, false, 0, 0},
        {"a high tag number with a leading zero octet",
         {0x9F, 0x80, 0x81, 0x01, 0x00},
         false,
         0,
         0},
        {"high tag number in four octets", {0xBF, 0x81, 0x81, 0x81, 0x01, 0x00}, true,
         (1u << 21) | (1u << 14) | (1u << 7) | 1u, 0, true},
        {"high tag number cut off", {0x9F, 0x81}, false, 0, 0},
        {"high tag number beyond 28 bits", {0x9F, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00}, false, 0, 0},
        {"BOOLEAN TRUE", {0x01, 0x01, 0xFF}, true, 1, 1},
        {"BOOLEAN 0x01", {0x01, 0x01, 0x01}, false, 0, 0},
        {"BOOLEAN of two bytes", {0x01, 0x02, 0x00, 0x00}, false, 0, 0},
    };
    for (const Case& c : cases) {
        varsmm::DER_CURSOR cursor{c.der.data(), c.der.size()};
        varsmm::DER_ELEMENT e{};
        bool read = varsmm::DerNext(&cursor, &e);
        EXPECT_EQ(read, c.ok) << c.what;
        if (!read || !c.ok) continue;
        EXPECT_EQ(e.Tag, c.tag) << c.what;
        EXPECT_EQ(e.Length, c.length) << c.what;
        EXPECT_EQ(e.Constructed, c.constructed) << c.what;
    }
    // A cursor with nothing left reads nothing, wherever it points.
    const UINT8 after[] = {0x04, 0x00};
    varsmm::DER_CURSOR done{after, 0};
    varsmm::DER_ELEMENT e{};
    EXPECT_FALSE(varsmm::DerNext(&done, &e));
}

TEST(DerReader, ObjectIdentifiers) {
    struct Case {
        Bytes content;
        bool ok;
    };
    Bytes twenty = {0x2A}, twentyOne = {0x2A};
    for (int i = 0; i < 18; ++i) twenty.push_back(1);
    for (int i = 0; i < 19; ++i) twentyOne.push_back(1);
    // Sub-identifiers of 1 + 9 * 7 = 64 bits and of 65 bits.
    Bytes bits64 = {0x81}, bits65 = {0x83};
    for (Bytes* b : {&bits64, &bits65}) {
        b->insert(b->end(), 8, 0xFF);
        b->push_back(0x7F);
    }
    const Case cases[] = {
        {{0x55, 0x04, 0x03}, true},       {{}, false},
        {{0x55, 0x84}, false},            // last sub-identifier unfinished
        {twenty, true},                   {twentyOne, false},
        {Bytes(10, 0xFF), false},         // a sub-identifier beyond 64 bits
        {bits64, true},                   {bits65, false},
    };
    for (const Case& c : cases) {
        Bytes der = Oid(c.content);
        varsmm::DER_CURSOR cursor{der.data(), der.size()};
        varsmm::DER_ELEMENT e{};
        ASSERT_TRUE(varsmm::DerNext(&cursor, &e));
        EXPECT_EQ(varsmm::DerOidValid(e), c.ok) << c.content.size();
    }
}

// Certificates as openssl makes them, with and without each extension, and damaged copies:
// whatever OpenSSL reads, the check reads too; whatever is cut short, neither reads.
TEST_F(CertificateCheck, AgreesWithOpenSslOnAGeneratedCorpus) {
    bsp_test::KeyWorkshop keys;
    const std::vector<std::string> configs = {
        "",
        "-addext basicConstraints=critical,CA:TRUE",
        "-addext basicConstraints=CA:FALSE",
        "-addext basicConstraints=critical,CA:TRUE,pathlen:2",
        "-addext keyUsage=critical,digitalSignature,keyCertSign",
        "-addext extendedKeyUsage=codeSigning",
        "-addext subjectAltName=email:a@example.com",
        "-addext 'nameConstraints=permitted;DNS:example.com'",
        "-addext crlDistributionPoints=URI:http://example.com/crl",
    };
    std::vector<Bytes> corpus;
    int n = 0;
    for (const std::string& config : configs) {
        std::string crt = keys.Path("c" + std::to_string(n) + ".der");
        // The increment comes after both paths are built, so certificate and key share a number,
        // while the subject below counts from one: c0.der holds Corpus 1.
        std::string key = keys.Path("c" + std::to_string(n++) + ".key");
        // Each config replaces the default extensions, so a certificate without any exists too.
        ASSERT_TRUE(bsp_test::RunCommand(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -outform DER -config "
            "/dev/null -subj '/CN=Corpus " + std::to_string(n) +
            "/O=Board/OU=Test/C=DE/ST=Land/L=Town/emailAddress=x@example.com/DC=example' " +
            config + " -keyout " + key + " -out " + crt));
        corpus.push_back(bsp_test::ReadBinary(crt));
    }
    // Each call overwrites the same probe file and takes just the exit status of openssl as the
    // verdict. The -noout option keeps the certificate from being printed, and the error text of
    // the expected failures is dropped.
    auto opensslReads = [&](const Bytes& der) {
        std::string path = keys.Path("probe.der");
        bsp_test::WriteBinary(path, der);
        return std::system(("openssl x509 -inform DER -noout -in " + path + " 2>/dev/null").c_str()) == 0;
    };
    for (size_t i = 0; i < corpus.size(); ++i) {
        const Bytes& der = corpus[i];
        SCOPED_TRACE(configs[i]);
        ASSERT_TRUE(opensslReads(der));
        EXPECT_TRUE(Parse(der));
        // Cut short anywhere: neither reads it.
        for (size_t cut = 1; cut < der.size(); cut += 97) {
            // The cuts fall at 1, 98, 195 and so on, a sample that keeps the number of openssl
            // runs small, and stay below the full size, so the intact certificate is never among
            // them.
            Bytes part(der.begin(), der.begin() + cut);
            EXPECT_FALSE(Parse(part)) << "cut at " << cut;
            EXPECT_FALSE(opensslReads(part)) << "cut at " << cut;
        }
        // An outer length claiming more than there is.
        Bytes longer = der;
        // The outer header is 30 82 and two length octets, so index 3 is the low octet of the
        // length; one more there claims a byte the input does not have.
        longer[3] = static_cast<uint8_t>(longer[3] + 1);
        EXPECT_FALSE(Parse(longer));
        EXPECT_FALSE(opensslReads(longer));
        // Trailing bytes after the certificate are not part of it for either reader.
        Bytes trailing = der;
        trailing.push_back(0);
        EXPECT_TRUE(Parse(trailing));
        // The outer length in a longer form than it needs: both read it.
        ASSERT_EQ(der[1], 0x82);
        // Copying from index 2 reuses the two length octets, which is why the form 0x82 is
        // asserted first. With a zero in front the value stays the same: 82 03 20 becomes 83 00 03
        // 20, both 800.
        Bytes wide = {0x30, 0x83, 0x00};
        wide.insert(wide.end(), der.begin() + 2, der.end());
        EXPECT_TRUE(opensslReads(wide));
        EXPECT_TRUE(Parse(wide));
    }
    // Where the two differ by design: OpenSSL reads a critical flag written out as FALSE (a
    // DER default that must be left out) and a BOOLEAN of value 0x01 (DER allows only 0xFF);
    // the check refuses both.
    const Bytes& critical = corpus[1];
    // A critical flag and CA:TRUE have the same encoding. The flag comes before the extension's
    // value, so the first match is the critical flag and not the CA flag.
    const Bytes flag = {0x01, 0x01, 0xFF};
    auto at = std::search(critical.begin(), critical.end(), flag.begin(), flag.end());
    ASSERT_NE(at, critical.end());
    for (uint8_t value : {0x00, 0x01}) {
        Bytes changed = critical;
        // Index 2 of the match is the value octet, so every length stays right and only the
        // BOOLEAN changes. The signature no longer fits the content, but neither reader verifies
        // it here.
        changed[static_cast<size_t>(at - critical.begin()) + 2] = value;
        EXPECT_TRUE(opensslReads(changed)) << int(value);
        EXPECT_FALSE(Parse(changed)) << int(value);
    }
}

}  // namespace
