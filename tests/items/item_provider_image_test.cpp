// The built libhwitems32.so as its host sees it: loaded with dlopen against the stand-ins,
// and its dynamic symbol table and needed libraries checked against the contract.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "contracts/hwitems32_entry.h"
#include "items/item_test_host.h"
#include "support/sanitized_build.h"

namespace {

// Resolving the /proc/self/exe link gives the directory of the running test binary, so the library
// is looked up beside it whatever the working directory is.
std::filesystem::path ImagePath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libhwitems32.so";
}

// Captures standard output only and drops the exit status, so a tool that cannot run looks like
// one that printed nothing. Callers therefore need at least one check that fails on empty text.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Column counts from zero over whitespace-separated fields. A line with too few fields adds
// nothing, and repeated names merge in the set. For "00001000 T main", column 2 gives "main".
std::set<std::string> Words(const std::string& text, int column) {
    std::set<std::string> words;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i <= column && fields >> field; ++i) {
            if (i == column) words.insert(field);
        }
    }
    return words;
}

using ProviderImage = ItemTestHost;

TEST_F(ProviderImage, LoadsThroughDlopenAndRegistersOnProcessAttach) {
    void* image = dlopen(ImagePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    auto load = reinterpret_cast<ItemsLoadHandler>(dlsym(image, kItemsLoadHandlerName));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(GetTraces().size(), 0u) << "nothing may run before the load handler";

    EXPECT_EQ(load(image, 3, nullptr), 1);  // thread detach does nothing
    EXPECT_EQ(plimo::RegistrationCount(), 0u);
    EXPECT_EQ(load(image, kDllProcessAttach, nullptr), 1);

    const std::vector<std::string>& lines = GetTraces();
    // Compares whole lines, line end included, so a trace that merely contains the text does not
    // count.
    auto has = [&](const char* text) {
        return std::find(lines.begin(), lines.end(), std::string(text)) != lines.end();
    };
    EXPECT_TRUE(has("to initialize item 000600A0\r\n"));
    EXPECT_TRUE(has("register item 000600A0\r\n"));
    for (const std::string& line : lines) {
        if (line == "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK") continue;  // the one without a line end
        // The length test has to come first: for a line shorter than two characters, size() - 2
        // would wrap and compare would throw.
        EXPECT_TRUE(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) << line;
    }
    // An assertion rather than an expectation, because the calls below use index 1, the second
    // registration.
    ASSERT_GE(plimo::RegistrationCount(), 2u);
    ITEM_STATUS s = Get(1);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0x40u);  // "Item flag", answered by the image's own objects
    EXPECT_STREQ(InfoById(1).name, "Item flag");
}

TEST(ProviderImageSymbols, ExportsAndImportsAreExactlyTheContract) {
    if (kSanitizedBuild) GTEST_SKIP() << "imports of a sanitizer build include its runtime";
    const std::string image = ImagePath().string();
    // Without the file both nm and readelf print nothing, and the failures further down would not
    // point at the cause.
    ASSERT_TRUE(std::filesystem::exists(image)) << image;

    // A defined symbol is printed as address, type and name, hence column 2. Comparing complete
    // sets catches an extra export as well as a missing one.
    const std::set<std::string> exports = Words(RunCommand("nm -D --defined-only " + image), 2);
    EXPECT_EQ(exports, (std::set<std::string>{"DllMain", "main", "mainA", "mainW"}));

    // The hwax functions, the kernel32 subset and plimo's Register; HWAX_Cpuid is the board
    // model's hwax route for the processor's CPUID.
    const std::set<std::string> allowed = {
        "Register",           "GetPortVal",     "SetPortVal",
        "SetPortValReg",      "MapPhysToLin",   "UnmapPhysicalMemory",
        "AllocatePhysMemory", "FreePhysMemory", "SEG32_CALLBACK",
        "HWAX_ReadMSR",       "HWAX_WriteMSR",  "HWAX_Cpuid",
        "OutputDebugStringA", "Sleep",          "GetTickCount",
        "LoadLibraryA",       "GetProcAddress"};
    // Undefined symbols are listed without an address, which moves the name to column 1.
    const std::set<std::string> imports = Words(RunCommand("nm -D --undefined-only " + image), 1);
    // An empty set would pass the loop below without checking anything.
    EXPECT_FALSE(imports.empty());
    // The list is an upper bound: an import may be absent, and only the two names checked after
    // the loop are required.
    for (const std::string& name : imports) EXPECT_TRUE(allowed.count(name)) << name;
    EXPECT_TRUE(imports.count("Register"));
    EXPECT_TRUE(imports.count("OutputDebugStringA"));

    std::set<std::string> needed;
    std::istringstream dynamic(RunCommand("readelf -d " + image));
    // The unclosed "(INIT" matches the INIT entry and the INIT_ARRAY entries alike, so both ways
    // of running code at load time are caught.
    for (std::string line; std::getline(dynamic, line);) {
        // Nothing may run at load time before the host calls the load handler.
        EXPECT_EQ(line.find("(INIT"), std::string::npos) << line;
        const auto open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const auto a = line.find('[');
        const auto b = line.find(']');
        // The library name stands between brackets. In "[libhwax.so]" a is 0 and b is 11, so ten
        // characters are taken from position 1.
        if (a != std::string::npos && b > a) needed.insert(line.substr(a + 1, b - a - 1));
    }
    EXPECT_TRUE(needed.count("libplimo.so"));
    EXPECT_TRUE(needed.count("libkernel32.so"));
    for (const std::string& lib : needed) {
        // The C and C++ runtime libraries are not in this list either, so an image linked against
        // them dynamically fails here.
        EXPECT_TRUE(lib == "libplimo.so" || lib == "libhwax.so" || lib == "libkernel32.so") << lib;
    }
}

}  // namespace
