/*
 * Starts a companion process and exchanges lines with it: Open waits for the ready line that
 * carries the items, each call sends text and reads up to its answer, and Finish asks for the save
 * and waits for the exit. All reading goes through Next, which sets trace lines aside and turns an
 * error line or an early end of output into a failure. Answers are matched to calls by order
 * alone, so the answers to one send have to be read before the next exchange.
 */
#include "tools/core/items/item_session.h"

#include <algorithm>

#include "board/profile/state_directory.h"
#include "tools/core/items/companion_wire.h"
#include "tools/core/loadable_code.h"

namespace bsp::core {

std::unique_ptr<ItemSession> ItemSession::Open(const SessionOptions& options, std::string& error) {
    const std::filesystem::path board =
        board::ResolveStateDirectory(options.board.empty() ? nullptr : options.board.c_str(), error);
    if (board.empty()) return nullptr;
    std::error_code ec;
    // Read before the companion starts, because CreatedBoard later compares against it. The link
    // itself is looked at, so a link to a missing target counts as existing.
    const bool boardExisted = std::filesystem::exists(std::filesystem::symlink_status(board, ec));
    const std::filesystem::path program = FindCompanion(error);
    if (program.empty()) return nullptr;
    std::vector<std::string> args = {"--board", board.string()};
    if (options.image) {
        // The image is native code the companion runs: the same checks as any loaded code.
        std::string problem;
        // An empty result is a refusal with its reason in problem; otherwise the returned text,
        // not the option's own path, goes to the companion.
        const std::string image = CheckLoadableFile(options.image->string(), problem);
        if (image.empty()) {
            error = "the item provider image: " + problem;
            return nullptr;
        }
        args.insert(args.end(), {"--image", image});
    }
    if (options.write) args.push_back("--write");
    std::unique_ptr<CompanionProcess> process =
        CompanionProcess::Start(program, args, CompanionTimeLimit(), error);
    if (!process) return nullptr;
    std::unique_ptr<ItemSession> session(new ItemSession(std::move(process)));
    session->board_ = board;
    session->boardExisted_ = boardExisted;
    // Traces that come before the ready line are those of the load, so they go to loadTrace_ and
    // to no answer.
    const std::optional<CompanionLine> ready = session->Next(session->loadTrace_, error);
    if (!ready) return nullptr;
    if (ready->kind != CompanionLine::Kind::kReady) {
        error = session->Failure("the item companion answered before it was ready");
        return nullptr;
    }
    session->items_ = ready->items;
    return session;
}

bool ItemSession::CreatedBoard() const {
    std::error_code ec;
    // Looks at the disk on each call, so the result can turn from false to true while the session
    // runs.
    return !boardExisted_ && std::filesystem::exists(board_, ec);
}

// The pointer leads into items_, which Open fills once, so it holds as long as the session does.
// An unknown id gives null.
const ItemInfo* ItemSession::Find(uint32_t id) const {
    for (const ItemInfo& info : items_) {
        if (info.id == id) return &info;
    }
    return nullptr;
}

std::string ItemSession::Failure(std::string error) const {
    const std::string& stderrText = process_->ErrorOutput();
    if (!stderrText.empty()) error += "; it wrote: " + Excerpt(stderrText);
    return error;
}

std::optional<CompanionLine> ItemSession::Next(std::vector<std::string>& trace, std::string& error) {
    for (;;) {
        const std::optional<std::string> text = process_->ReadLine(error);
        if (!text) {
            // A missing line with an empty error is the end of the output; with a filled one it is
            // a failed read, whose reason goes back unchanged.
            if (error.empty()) {
                // The end of its output without the answer: whatever it says, a failure.
                std::string why;
                const std::optional<int> code = process_->Wait(why);
                error = code ? Failure("the item companion ended without an answer (exit code " +
                                       std::to_string(*code) + ")")
                             : Failure("the item companion closed its output without an answer; " + why);
            }
            return std::nullopt;
        }
        std::optional<CompanionLine> line = ReadCompanionLine(*text, error);
        if (!line) return std::nullopt;
        if (line->kind == CompanionLine::Kind::kTrace) {
            trace.push_back(std::move(line->text));
            continue;
        }
        // An error line takes the place of the answer and ends the wait with the companion's own
        // words.
        if (line->kind == CompanionLine::Kind::kError) {
            error = line->text;
            return std::nullopt;
        }
        return line;
    }
}

std::optional<ItemAnswer> ItemSession::Call(const std::string& call, std::string& error) {
    if (!process_->Send(call, error)) return std::nullopt;
    return Answer(error);
}

std::optional<ItemAnswer> ItemSession::Answer(std::string& error) {
    std::vector<std::string> trace;
    std::optional<CompanionLine> line = Next(trace, error);
    if (!line) return std::nullopt;
    if (line->kind != CompanionLine::Kind::kAnswer) {
        error = "the item companion sent something else than the answer to a call";
        return std::nullopt;
    }
    // Next gathered these after the previous answer was read, so they belong to this call.
    line->answer.trace = std::move(trace);
    return line->answer;
}

std::optional<ItemAnswer> ItemSession::Get(uint32_t id, uint32_t input, std::string& error) {
    return Call(GetCall(id, input), error);
}

std::optional<ItemAnswer> ItemSession::Set(uint32_t id, uint32_t value, uint32_t operation,
                                           std::string& error) {
    return Call(SetCall(id, value, operation), error);
}

std::optional<ItemAnswer> ItemSession::SetBlock(uint32_t id, const std::vector<int32_t>& words,
                                                uint32_t operation, std::string& error) {
    return Call(SetBlockCall(id, words, operation), error);
}

std::optional<std::vector<ItemAnswer>> ItemSession::CallAll(const std::vector<Request>& calls,
                                                            std::string& error) {
    // The calls of one send stay well below a pipe's buffer, so the companion never waits
    // for its answers to be read while bsp waits for it to take more calls.
    constexpr size_t kCallsPerSend = 128;
    std::vector<ItemAnswer> answers;
    // With 300 calls the sends hold 128, 128 and 44, and each send's answers are read before the
    // next one. The answer at index i therefore belongs to calls[i].
    for (size_t first = 0; first < calls.size(); first += kCallsPerSend) {
        const size_t end = std::min(calls.size(), first + kCallsPerSend);
        std::string text;
        for (size_t i = first; i < end; ++i) {
            const Request& c = calls[i];
            text += c.setValue ? SetCall(c.id, *c.setValue, 0) : GetCall(c.id, 0);
        }
        if (!process_->Send(text, error)) return std::nullopt;
        for (size_t i = first; i < end; ++i) {
            std::optional<ItemAnswer> answer = Answer(error);
            // One lost answer fails the whole list, and the answers gathered so far are dropped.
            if (!answer) return std::nullopt;
            answers.push_back(std::move(*answer));
        }
    }
    return answers;
}

// Success needs both the saved line and exit code 0, checked in that order: a companion that
// confirms the save and then exits with another code still counts as failed. Traces sent during
// the save are not kept.
bool ItemSession::Finish(std::string& error) {
    if (!process_->Send(FinishCall(), error)) return false;
    std::vector<std::string> trace;
    const std::optional<CompanionLine> line = Next(trace, error);
    if (!line) return false;
    if (line->kind != CompanionLine::Kind::kSaved) {
        error = "the item companion did not confirm that it saved the board";
        return false;
    }
    const std::optional<int> code = process_->Wait(error);
    if (!code) return false;
    if (*code != 0) {
        error = Failure("the item companion failed (exit code " + std::to_string(*code) + ")");
        return false;
    }
    return true;
}

}  // namespace bsp::core
