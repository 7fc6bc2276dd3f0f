// The file layer under the state directory and the image commands, on the platform's own form
// of it (the Linux trees run it natively, the mingw trees under wine): the checks every input
// gets before a byte is read, whole reads, replaced outputs, and the mapped and copied views of
// a file, whose changes never reach the file.
#include <gtest/gtest.h>

#include <fstream>

#include "board/machine/mapped_bytes.h"
#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"
#include "support/board_fixture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void CloseDescriptor(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int OpenForWriting(const fs::path& file) {
#ifdef _WIN32
    return _wopen(file.c_str(), _O_RDWR | _O_BINARY);
#else
    return ::open(file.c_str(), O_RDWR);
#endif
}

Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 12));
    return b;
}

void Write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each way in (whole read, mapping) refuses the same inputs with the same message, which names
// the file.
TEST(FileIo, InputsAreCheckedBeforeAByteIsRead) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "image.bin";
    Write(file, Pattern(5000));
    struct Case {
        fs::path path;
        uint64_t maxBytes;
        const char* message;
    };
    const Case cases[] = {
        {file, 4999, "is 5000 bytes; at most 4999 are accepted here"},
        {tmp.Path(), 1u << 20, "is a directory, not a regular file"},
        {tmp.Path() / "missing.bin", 1u << 20, "cannot open"},
    };
    for (const Case& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(board::ReadRegularFile(c.path, c.maxBytes, out, error)) << c.message;
        EXPECT_TRUE(Contains(error, c.message)) << error;
        EXPECT_TRUE(Contains(error, c.path.string())) << error;
        board::MappedFile mapped;
        std::string mapError;
        EXPECT_FALSE(mapped.Open(c.path, c.maxBytes, mapError)) << c.message;
        EXPECT_EQ(mapError, error);
    }
    Bytes out;
    std::string error;
    ASSERT_TRUE(board::ReadRegularFile(file, 5000, out, error)) << error;
    EXPECT_EQ(out, Pattern(5000));
}

// An output is replaced whole; what a later read finds is the new content and nothing is left
// beside it. The comparison with a file reads it through, to its length.
TEST(FileIo, OutputsAreReplacedWholeAndComparedByteForByte) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "state.bin";
    Write(file, Pattern(300000, 7));
    const Bytes next = Pattern(200000, 9);
    ASSERT_EQ(board::WriteFileAtomically(file, next), "");
    Bytes out;
    std::string error;
    ASSERT_TRUE(board::ReadRegularFile(file, 1u << 20, out, error)) << error;
    EXPECT_EQ(out, next);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 1);

    EXPECT_TRUE(board::FileHoldsExactly(file, next.data(), next.size()));
    Bytes changed = next;
    changed[150001] ^= 1;  // past the first piece the comparison reads
    EXPECT_FALSE(board::FileHoldsExactly(file, changed.data(), changed.size()));
    EXPECT_FALSE(board::FileHoldsExactly(file, next.data(), next.size() - 1));
    EXPECT_FALSE(board::FileHoldsExactly(tmp.Path(), next.data(), 0));

    EXPECT_NE(board::WriteFileAtomically(tmp.Path(), next), "");  // a directory is no output
}

// A mapped input reads as the file; writes to it stay in this process.
TEST(FileIo, AMappedInputIsTheFileAndItsChangesStayInMemory) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "capsule.bin";
    const Bytes bytes = Pattern(70000, 3);
    Write(file, bytes);
    board::MappedFile mapped;
    std::string error;
    ASSERT_TRUE(mapped.Open(file, 1u << 20, error)) << error;
    ASSERT_EQ(mapped.Size(), bytes.size());
    EXPECT_EQ(Bytes(mapped.Data(), mapped.Data() + mapped.Size()), bytes);
    mapped.Data()[69999] ^= 0xFF;
    EXPECT_TRUE(board::FileHoldsExactly(file, bytes.data(), bytes.size()));

    const fs::path empty = tmp.Path() / "empty.bin";
    Write(empty, {});
    ASSERT_TRUE(mapped.Open(empty, 1u << 20, error)) << error;
    EXPECT_EQ(mapped.Size(), 0u);

    // A part alone: its bytes are the file's, the others zeros; a part past the end is cut
    // there, and one that starts past it reads nothing.
    using Part = board::MappedFile::Part;
    struct PartCase {
        board::MappedFile::PartOf partOf;
        size_t from, to;  // the bytes read
    } parts[] = {
        {[](uint64_t) { return Part{1000, 4096}; }, 1000, 5096},
        {[](uint64_t size) { return Part{size - 10, 4096}; }, 69990, 70000},
        {[](uint64_t size) { return Part{size + 1, 10}; }, 0, 0},
    };
    for (const PartCase& c : parts) {
        SCOPED_TRACE(c.from);
        ASSERT_TRUE(mapped.Open(file, 1u << 20, error, c.partOf)) << error;
        ASSERT_EQ(mapped.Size(), bytes.size());
        Bytes expected(bytes.size(), 0);
        std::copy(bytes.begin() + c.from, bytes.begin() + c.to, expected.begin() + c.from);
        EXPECT_EQ(Bytes(mapped.Data(), mapped.Data() + mapped.Size()), expected);
    }
}

// The flash array backed by a file: it holds the file's bytes, matches the file until a byte
// really changes, and the file itself never changes.
TEST(FileIo, AFileBackedArrayMatchesItsFileUntilAByteChanges) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "flash.bin";
    const Bytes bytes = Pattern(3 * 4096 + 100, 5);
    Write(file, bytes);
    board::MappedBytes array(bytes.size());
    EXPECT_FALSE(array.MatchesFile()) << "no file mapped yet";
    uint64_t size = 0;
    std::string error;
    const int fd = board::OpenRegularFile(file, 1u << 20, size, error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_TRUE(array.MapFile(fd, error)) << error;
    CloseDescriptor(fd);  // the array keeps a descriptor of its own
    EXPECT_EQ(Bytes(array.Data(), array.Data() + array.Size()), bytes);
    EXPECT_TRUE(array.MatchesFile());

    array.Data()[4096 + 1] = bytes[4096 + 1];  // written, but the same byte
    EXPECT_TRUE(array.MatchesFile());
    array.Data()[2 * 4096 + 7] ^= 0x40;
    EXPECT_FALSE(array.MatchesFile());
    array.Data()[2 * 4096 + 7] ^= 0x40;
    EXPECT_TRUE(array.MatchesFile());
    array.Data()[bytes.size() - 1] ^= 1;
    EXPECT_FALSE(array.MatchesFile());
    EXPECT_TRUE(board::FileHoldsExactly(file, bytes.data(), bytes.size()));
}

// The file behind the array brought up to date by the changes made to the array, written in
// their order; a change made to the array otherwise is not explained by them, and nothing is
// written then.
TEST(FileIo, AFileBackedArrayIsBroughtUpToDateByItsChanges) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "flash.bin";
    Write(file, Pattern(3 * 4096 + 100, 8));
    board::MappedBytes array(3 * 4096 + 100);
    uint64_t size = 0;
    std::string error;
    const int readFd = board::OpenRegularFile(file, 1u << 20, size, error);
    ASSERT_GE(readFd, 0) << error;
    ASSERT_TRUE(array.MapFile(readFd, error)) << error;
    CloseDescriptor(readFd);

    std::vector<board::ArrayChange> changes;
    auto program = [&](size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), array.Data() + at);
        changes.push_back({at, bytes.size(), bytes, 0});
    };
    program(10, {0x00, 0x01});
    std::fill(array.Data() + 4096, array.Data() + 2 * 4096, uint8_t{0xFF});  // an erase
    changes.push_back({4096, 4096, {}, 0xFF});
    program(4096 + 5, {0x12});
    program(3 * 4096 + 99, {0x34});  // the last byte
    const int fd = OpenForWriting(file);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(array.WriteChanges(fd, changes, error), board::MappedBytes::CatchUp::kDone) << error;
    EXPECT_TRUE(board::FileHoldsExactly(file, array.Data(), array.Size()));
    EXPECT_TRUE(array.MatchesFile());

    const Bytes before(array.Data(), array.Data() + array.Size());
    array.Data()[2 * 4096 + 1] ^= 0x01;  // not through a change
    EXPECT_EQ(array.WriteChanges(fd, {}, error), board::MappedBytes::CatchUp::kNotExplained);
    program(7, {0x77});
    EXPECT_EQ(array.WriteChanges(fd, {changes.back()}, error),
              board::MappedBytes::CatchUp::kNotExplained);
    EXPECT_TRUE(board::FileHoldsExactly(file, before.data(), before.size())) << "nothing written";
    CloseDescriptor(fd);
}

}  // namespace
