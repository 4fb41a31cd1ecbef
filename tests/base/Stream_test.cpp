/*
 * Checks file and memory streams against the same behaviour: block calls move exactly the bytes
 * asked for or raise xlError_t, while Read may return fewer. File tests work in a directory made
 * before and removed after each of them, and compare what is on disk once a stream has been closed
 * by leaving its scope. ErrorOf turns a raised error into text, so success and failure are checked
 * alike. The rest covers how errors are shown and raised, and direct access to a memory stream's
 * unread bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/xlError.h"
#include "base/xlStream.h"

namespace fs = std::filesystem;

namespace {
class StreamTest : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() /
              ("kova-stream-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Make(const char* name, std::size_t size, char fill = 'x') {
        std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a test opens it.
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Runs f and gives the text of the xlError_t it raises, or "" when it raises nothing.
template <typename F> std::string ErrorOf(F&& f) {
    // Only xlError_t is caught; another type of exception passes through and fails the test.
    try {
        f();
    } catch (const xlError_t& e) {
        return e.what();
    }
    return "";
}

bool HandleOpen(int handle) {
    // F_GETFD only asks for the descriptor's flags, and fails when the descriptor is not open.
    return ::fcntl(handle, F_GETFD) != -1;
}
} // namespace

TEST_F(StreamTest, ReadBlockReadsExactlyOrRaises) {
    std::string path = Make("ten", 10);
    xlFileStream_t stream(path.c_str(), 1);
    char buffer[16] = {};
    // A block of 0 bytes is valid and leaves the position alone, while a negative length raises.
    EXPECT_EQ(ErrorOf([&] { stream.ReadBlock(buffer, 0); }), "");
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(ErrorOf([&] { stream.ReadBlock(buffer, -1); }), "Read error");
    EXPECT_EQ(ErrorOf([&] { stream.ReadBlock(buffer, 4); }), "");
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    // 6 bytes left: a block of 16 is short.
    EXPECT_EQ(ErrorOf([&] { stream.ReadBlock(buffer, 16); }), "Read error");
}

TEST_F(StreamTest, FileClosesWhenTheErrorPassesThroughItsBlock) {
    std::string path = Make("short", 10);
    int handle = -1;
    std::string error = ErrorOf([&] {
        xlFileStream_t stream(path.c_str(), 1);
        // The number is copied out because the stream is gone by the time it is checked: unwinding
        // runs its destructor before the error is caught. The start value of -1 and the ASSERT
        // below keep a file that never opened from passing as closed.
        handle = stream.Handle;
        char buffer[16];
        stream.ReadBlock(buffer, 16);
    });
    EXPECT_EQ(error, "Read error");
    ASSERT_GE(handle, 0);
    EXPECT_FALSE(HandleOpen(handle));
}

TEST_F(StreamTest, GetSizeKeepsThePosition) {
    std::string path = Make("hundred", 100);
    xlFileStream_t stream(path.c_str(), 1);
    EXPECT_EQ(stream.Seek(37, 0), 37);
    EXPECT_EQ(stream.GetSize(), 100);
    EXPECT_EQ(stream.Tell(), 37);
    // The second argument picks the origin: 0 is the start, 1 the current position and 2 the end.
    // So -7 from the end of 100 gives 93, and 2 more gives 95.
    EXPECT_EQ(stream.Seek(-7, 2), 93);
    EXPECT_EQ(stream.Seek(2, 1), 95);
    EXPECT_EQ(ErrorOf([&] { stream.Seek(-200, 1); }), "Seek error");
    char buffer[10];
    // The refused seek left the position at 95, so 5 of the 10 bytes are left. At the end Read
    // returns 0 and raises nothing.
    EXPECT_EQ(stream.Read(buffer, 10), 5);
    EXPECT_EQ(stream.Read(buffer, 10), 0);
}

TEST_F(StreamTest, OpenModes) {
    std::string existing = Make("existing", 100, 'o');
    std::string missing = (dir / "missing").string();
    {
        // Mode 2 writes from the start and keeps the rest: 10 new bytes are followed by the 90 old
        // ones.
        xlFileStream_t stream(existing.c_str(), 2);
        stream.WriteBlock("0123456789", 10);
    }
    EXPECT_EQ(Contents(existing), "0123456789" + std::string(90, 'o'));
    {
        // Mode 3 reads and writes at one shared position, so after reading 2 bytes the write
        // replaces the third and fourth.
        xlFileStream_t stream(existing.c_str(), 3);
        char first[2];
        stream.ReadBlock(first, 2);
        EXPECT_EQ(std::string(first, 2), "01");
        stream.WriteBlock("ab", 2);
    }
    EXPECT_EQ(Contents(existing).substr(0, 6), "01ab45");
    {
        // Mode 0 empties an existing file, and creates a missing one as checked below.
        xlFileStream_t stream(existing.c_str(), 0);
        EXPECT_EQ(stream.GetSize(), 0);
        stream.WriteBlock("new", 3);
    }
    EXPECT_EQ(Contents(existing), "new");
    { xlFileStream_t stream(missing.c_str(), 0); }
    EXPECT_TRUE(fs::exists(missing));
    fs::remove(missing);

    // Modes 1 to 3 need an existing file. Values outside 0 to 3 are refused even when the file
    // exists.
    for (char mode : {char(1), char(2), char(3)})
        EXPECT_EQ(ErrorOf([&] { xlFileStream_t s(missing.c_str(), mode); }), "Open error");
    for (char mode : {char(4), char(-1)})
        EXPECT_EQ(ErrorOf([&] { xlFileStream_t s(existing.c_str(), mode); }), "Open error");
}

TEST_F(StreamTest, WriteBlockOnAReadOnlyFileRaises) {
    std::string path = Make("ro", 4);
    xlFileStream_t stream(path.c_str(), 1);
    EXPECT_EQ(ErrorOf([&] { stream.WriteBlock("a", 1); }), "Write error");
    // Nothing is written for a length of 0, so even a read-only file raises no error.
    EXPECT_EQ(ErrorOf([&] { stream.WriteBlock("a", 0); }), "");
}

TEST(MemoryStream, BehavesLikeAFile) {
    xlMemoryStream_t stream;
    stream.WriteBlock("abcdef", 6);
    EXPECT_EQ(stream.Tell(), 6);
    EXPECT_EQ(stream.GetSize(), 6);
    stream.Seek(2, 0);
    stream.WriteBlock("XY", 2);
    stream.Seek(8, 0); // writing past the end fills the gap with zeros
    stream.WriteBlock("Z", 1);
    // Overwriting at 2 left the size at 6. The write at 8 adds two zero bytes for offsets 6 and 7
    // and then Z, which makes 9.
    ASSERT_EQ(stream.Size(), 9u);
    EXPECT_EQ(std::memcmp(stream.Bytes(), "abXYef\0\0Z", 9), 0);

    // Three bytes before the end of 9 is offset 6, so a read of 8 gets 3 bytes.
    stream.Seek(-3, 2);
    char buffer[8];
    EXPECT_EQ(stream.Read(buffer, 8), 3);
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_EQ(ErrorOf([&] { stream.ReadBlock(buffer, 1); }), "Read error");
    EXPECT_EQ(ErrorOf([&] { stream.Seek(-1, 0); }), "Seek error");
}

TEST(MemoryStream, BorrowedBytesAreReadOnly) {
    const char bytes[] = "hello";
    // The length of 5 leaves out the literal's closing zero byte.
    xlMemoryStream_t stream(bytes, 5);
    char buffer[5];
    stream.ReadBlock(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(ErrorOf([&] { stream.WriteBlock("x", 1); }), "Write error");
    // A null pointer is accepted together with a length of 0, and reads as a stream at its end.
    xlMemoryStream_t empty(nullptr, 0);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.Read(buffer, 5), 0);
}

TEST(ShowError, GoesToTheInstalledHandler) {
    std::vector<std::string> shown;
    auto previous = xlSetShowErrorHandler([&](const char* text) { shown.push_back(text); });
    xlShowError("ファイルが壊れています");
    // Restored before the first ASSERT, which could leave the test early, since the handler refers
    // to the local vector.
    xlSetShowErrorHandler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "ファイルが壊れています");

    testing::internal::CaptureStderr();
    // With no handler set, the text goes to stderr with a newline added.
    xlSetShowErrorHandler(nullptr);
    xlShowError("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
    xlSetShowErrorHandler(previous);
}

TEST(FatalError, RaisesWithItsText) {
    EXPECT_EQ(ErrorOf([] { xlFatalError("Open error"); }), "Open error");
}

// A plain memory stream's unread bytes are handed out where they lie; a stream of another type,
// even one derived from it, hands out none.
TEST(StreamBytes, UnreadBytesOnlyOfAPlainMemoryStream) {
    const u8 data[] = {1, 2, 3, 4, 5};
    xlMemoryStream_t plain(data, sizeof data);
    // The odd start value shows that the call sets the count itself, also when it returns null.
    std::size_t count = 99;
    EXPECT_EQ(xlUnreadBytes(&plain, &count), data);
    EXPECT_EQ(count, 5u);
    plain.Seek(3, 0);
    EXPECT_EQ(xlUnreadBytes(&plain, &count), data + 3);
    EXPECT_EQ(count, 2u);
    plain.Seek(0, 2);
    // At the end the result points just past the data with a count of 0, which differs from the
    // null given for a type that isn't supported.
    EXPECT_EQ(xlUnreadBytes(&plain, &count), data + 5);
    EXPECT_EQ(count, 0u);

    struct Derived : xlMemoryStream_t {
        using xlMemoryStream_t::xlMemoryStream_t;
    } derived(data, sizeof data);
    count = 99;
    EXPECT_EQ(xlUnreadBytes(&derived, &count), nullptr);
    EXPECT_EQ(count, 0u);
}
