// The page's API over arbitrary requests: the first input byte chooses the method, the bytes up
// to the first line end are the path (with its query), the rest is the body. Every route reads
// its JSON body and its query as the server hands them over, on a board of the target's own;
// the request guard judges the same bytes as headers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/bsp/serve/page_api.h"
#include "tools/bsp/serve/request_guard.h"

namespace {

const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT"};

bsp::serve::ApiRequest RequestOf(const uint8_t* data, size_t size) {
    bsp::serve::ApiRequest r;
    r.method = kMethods[data[0] % 4];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t line = rest.find('\n');
    std::string target = rest.substr(0, line);
    r.body = line == std::string::npos ? "" : rest.substr(line + 1);
    const size_t question = target.find('?');
    r.path = target.substr(0, question);
    if (question != std::string::npos) {
        // key=value pairs joined by '&', as the HTTP layer splits them
        std::string query = target.substr(question + 1);
        for (size_t at = 0; at <= query.size();) {
            const size_t end = std::min(query.find('&', at), query.size());
            const std::string pair = query.substr(at, end - at);
            const size_t equals = pair.find('=');
            r.query.emplace(pair.substr(0, equals),
                            equals == std::string::npos ? "" : pair.substr(equals + 1));
            at = end + 1;
        }
    }
    return r;
}

// A scratch folder for the board, removed when the run ends.
struct Scratch {
    Scratch() {
        char dir[] = "/tmp/bsp-page-fuzz-XXXXXX";
        path = mkdtemp(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

bsp::serve::PageApi& Api() {
    static const Scratch kScratch;
    static bsp::serve::PageApi api((kScratch.path / "board").string(),
                                   [](const std::string&, const bsp::cli::Json&) {});
    return api;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bsp::serve::ApiRequest request = RequestOf(data, size);
    const bsp::serve::ApiResponse response = Api().Handle(request);
    if (response.status < 200 || response.status > 599 || !response.body.is_object()) std::abort();
    if (response.status >= 400 && !response.body.contains("error")) std::abort();
    static const bsp::serve::RequestGuard kGuard("00112233445566778899aabbccddeeff", 8123);
    bsp::serve::GuardedRequest guarded;
    guarded.method = request.method;
    guarded.path = request.path;
    guarded.header = [&request](const std::string& name) -> std::optional<std::string> {
        if (name == "Host") return std::string("127.0.0.1:8123");
        return request.body;
    };
    guarded.contentLength = request.body.size();
    kGuard.Judge(guarded);
    return 0;
}
