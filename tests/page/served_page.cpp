#include "served_page.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace bsp_test {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

HttpAnswer Parse(const std::string& raw) {
    HttpAnswer a;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return a;
    a.status = std::stoi(raw.substr(9, 3));
    size_t at = raw.find("\r\n") + 2;
    while (at < end) {
        const size_t line = raw.find("\r\n", at);
        const std::string header = raw.substr(at, line - at);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            a.headers.emplace(Lower(header.substr(0, colon)), value);
        }
        at = line + 2;
    }
    a.body = raw.substr(end + 4);
    return a;
}

}  // namespace

std::string HttpAnswer::Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

ServedPage::ServedPage() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string board = Board().string();
    const char* argv[] = {BSP_TOOL_PATH, "--board", board.c_str(), "serve", nullptr};
    if (posix_spawn(&pid_, BSP_TOOL_PATH, &actions, nullptr, const_cast<char**>(argv), environ) !=
        0)
        throw std::runtime_error("cannot start bsp serve");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
    if (!std::regex_match(line, m, url))
        throw std::runtime_error("bsp serve printed '" + line + "'");
    port_ = std::stoi(m[1]);
    token_ = m[2];
}

ServedPage::~ServedPage() {
    if (pid_ > 0) {
        int status = 0;
        StopMilliseconds(status);
    }
}

long ServedPage::StopMilliseconds(int& exitStatus) {
    const auto start = std::chrono::steady_clock::now();
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
}

int ServedPage::Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

HttpAnswer ServedPage::Send(const std::string& request) const {
    const int fd = Connect();
    if (fd < 0) return {};
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // a refusal may close the connection before the body is read
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        raw.append(buffer, static_cast<size_t>(n));
    close(fd);
    return Parse(raw);
}

HttpAnswer ServedPage::Get(const std::string& path) const {
    return Send("GET " + path + " HTTP/1.1\r\nHost: " + Host() + "\r\nCookie: " + Cookie() +
                "\r\n\r\n");
}

HttpAnswer ServedPage::Post(const std::string& path, const std::string& json) const {
    return Send(
        "POST " + path + " HTTP/1.1\r\nHost: " + Host() + "\r\nCookie: " + Cookie() +
        "\r\nOrigin: " + Origin() +
        "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(json.size()) + "\r\n\r\n" + json);
}

std::string BoardSetting(const std::filesystem::path& board, const std::string& name) {
    const std::string command =
        std::string(BSP_TOOL_PATH) + " --board '" + board.string() + "' board show --json";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return "";
    for (const nlohmann::json& s : doc["settings"]) {
        if (s["name"] == name) return s["value"].dump();
    }
    return "";
}

}  // namespace bsp_test
