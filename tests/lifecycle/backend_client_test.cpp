#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lifecycle/backend_client.h"
#include "core/data_dir.h"
#include "support/temp_dir.h"

using namespace orven;

namespace {

TEST(ParsePort, Table)
{
    struct Case {
        std::optional<std::string_view> text;
        std::uint16_t port;
    };
    const Case cases[] = {
        { std::nullopt, 8000 },
        { "", 8000 },
        { " \t\n ", 8000 },
        { "  8001\n", 8001 },
        { "+8001", 8001 },
        { "0008001", 8001 },
        { "\u00A08001\u3000", 8001 },
        { "65535", 65535 },
        { "65536", 8000 },
        { "-1", 8000 },
        { "80a", 8000 },
        { "+", 8000 },
        { "-", 8000 },
        { "++80", 8000 },
        { "8 0", 8000 },
        { "0", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_port(c.text), c.port) << (c.text ? std::string(*c.text) : "<unset>");
}

TEST(StatusLine, StandardAndUnknown)
{
    EXPECT_EQ(status_line(200), "200 OK");
    EXPECT_EQ(status_line(404), "404 Not Found");
    EXPECT_EQ(status_line(503), "503 Service Unavailable");
    EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

TEST(HeaderValue, ControlCharactersAreRefused)
{
    EXPECT_TRUE(valid_header_value("abc\tdef"));
    EXPECT_FALSE(valid_header_value("abc\ndef"));
    EXPECT_FALSE(valid_header_value(std::string("a\0b", 3)));
    EXPECT_FALSE(valid_header_value("a\x7f"));
}

class TokenFile : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        std::filesystem::create_directories(resolve_data_dir());
    }

    void write(const std::string& text)
    {
        std::ofstream(resolve_data_dir() / "server.token", std::ios::binary) << text;
    }
    test::TempDir m_tmp { "orven-token" };
    std::filesystem::path m_root = m_tmp.path();
};

TEST_F(TokenFile, TrimmedBlankOrMissing)
{
    EXPECT_EQ(read_backend_token(), std::nullopt);
    write("  s3cr3t-token \r\n");
    EXPECT_EQ(read_backend_token(), "s3cr3t-token");
    write(" \n\t\n");
    EXPECT_EQ(read_backend_token(), std::nullopt);
    write("bad\xff utf8");
    EXPECT_EQ(read_backend_token(), std::nullopt);
    // Written after the first read: the next read sees it.
    write("later");
    EXPECT_EQ(read_backend_token(), "later");
}

} // namespace
