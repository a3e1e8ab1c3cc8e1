#include "source.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A temporary file holding text, read by a source.
struct piped {
    source* s = new source;
    FILE* file = std::tmpfile();
    explicit piped(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        source_init(s, fileno(file));
        lseek(s->fd, 0, SEEK_SET);
    }
    ~piped() {
        std::fclose(file);
        source_release(s);
        delete s;
    }
};

TEST(KelvastSource, EveryByteValueIsACharacter) {
    piped p(std::string("\xff\x00\x80", 3));
    EXPECT_EQ(read_char(p.s), 0xff);
    EXPECT_EQ(read_char(p.s), 0x00);
    EXPECT_EQ(read_char(p.s), 0x80);
    EXPECT_EQ(source_column(p.s), 3u);
    EXPECT_EQ(read_char(p.s), EOF);
    EXPECT_EQ(read_char(p.s), EOF);
}

TEST(KelvastSource, UnreadGivesTheByteBackAndShortensTheLine) {
    piped p("ab");
    EXPECT_EQ(read_char(p.s), 'a');
    EXPECT_EQ(read_char(p.s), 'b');
    unread_char(p.s);
    EXPECT_EQ(source_column(p.s), 1u);
    EXPECT_EQ(read_char(p.s), 'b');
    EXPECT_EQ(source_column(p.s), 2u);
}

// The line keeps counting when the input is refilled in the middle of it.
TEST(KelvastSource, LineSpansBlocks) {
    std::string text(2 * SOURCE_BLOCK + 10, 'x');
    piped p(text);
    for (size_t i = 0; i < text.size(); i++)
        ASSERT_EQ(read_char(p.s), 'x');
    unread_char(p.s);
    EXPECT_EQ(source_column(p.s), text.size() - 1);
    EXPECT_EQ(read_char(p.s), 'x');
    EXPECT_EQ(read_char(p.s), EOF);
    EXPECT_EQ(source_column(p.s), text.size());
}

// A read error is reported, not taken for the end of input.
TEST(KelvastSourceDeathTest, ReadErrorEndsTheRun) {
    source* s = new source;
    source_init(s, open(".", O_RDONLY | O_DIRECTORY));
    EXPECT_EXIT(read_char(s), testing::ExitedWithCode(1), "stdin: Is a directory");
    close(s->fd);
    source_release(s);
    delete s;
}

}  // namespace
