/*
 * Checks the two ways of writing a file for the user: save_bytes_as, which takes a raw body and
 * describes it in headers, and save_copy_to, which copies an existing file to a path chosen
 * earlier. The header parsers are tried first on their own, then the whole calls run on a fake app
 * with scripted dialog answers and a temporary folder. Order matters in both: headers are checked
 * before a dialog opens, and the source and destination are checked before a folder is created.
 * Failed system calls come back as the system's text with its error number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

#include "desktop/file_dialogs.h"
#include "desktop/save_files.h"
#include "support/fake_desktop_app.h"
#include "support/temp_dir.h"
#include "support/capabilities.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(SizeHeader, Table)
{
    // One plus sign and leading zeros are accepted, while spaces, a minus sign and hex are not.
    // 18446744073709551616 is 2^64 and no longer fits 64 bits, so it counts as invalid. One less
    // still fits and fails only on the comparison with 12. The message shows the parsed number, so
    // "+007" is reported as 7.
    const std::pair<const char*, const char*> cases[] = {
        // header, expected error (empty: accepted) for a 12-byte body
        { "12", "" },
        { "+12", "" },
        { "0012", "" },
        { "", "save_bytes_as: missing or invalid x-orven-size header" },
        { "+", "save_bytes_as: missing or invalid x-orven-size header" },
        { " 12", "save_bytes_as: missing or invalid x-orven-size header" },
        { "12 ", "save_bytes_as: missing or invalid x-orven-size header" },
        { "-12", "save_bytes_as: missing or invalid x-orven-size header" },
        { "0x0C", "save_bytes_as: missing or invalid x-orven-size header" },
        { "++12", "save_bytes_as: missing or invalid x-orven-size header" },
        { "18446744073709551616", "save_bytes_as: missing or invalid x-orven-size header" },
        { "18446744073709551615", "save_bytes_as: expected 18446744073709551615 bytes but received 12; nothing was written" },
        { "+007", "save_bytes_as: expected 7 bytes but received 12; nothing was written" },
    };
    for (auto [header, error] : cases) {
        auto result = parse_size_header(header, 12);
        EXPECT_EQ(result ? "" : result.error().message, error) << header;
    }
}

TEST(PercentDecode, Table)
{
    // A plus sign stays a plus sign, unlike in form encoding, and hex digits may be in either
    // case.
    const std::pair<const char*, const char*> decoded[] = {
        { "report%20Q1.csv", "report Q1.csv" },
        { "a+b.csv", "a+b.csv" },
        { "%E2%82%AC.csv", "\xE2\x82\xAC.csv" },
        { "%e2%82%ac", "\xE2\x82\xAC" },
        { "", "" },
    };
    for (auto [in, out] : decoded) {
        auto result = percent_decode(in);
        ASSERT_TRUE(result) << in << ": " << result.error().message;
        EXPECT_EQ(*result, out);
    }
    // An escape cut short and one with a wrong digit give different errors. The index counts
    // decoded bytes: "ab%C3%28" becomes 61 62 C3 28, where C3 at index 2 lacks its continuation
    // byte. ED A0 80 would encode a surrogate, so ED is refused after one byte. Text that merely
    // ends inside a character is called incomplete.
    const std::pair<const char*, const char*> refused[] = {
        { "100%", "bad percent escape" },
        { "100%4", "bad percent escape" },
        { "%zz", "invalid digit found in string" },
        { "%FF", "invalid utf-8 sequence of 1 bytes from index 0" },
        { "ab%C3%28", "invalid utf-8 sequence of 1 bytes from index 2" },
        { "%E2%82%28", "invalid utf-8 sequence of 2 bytes from index 0" },
        { "%F0%9F%98%28", "invalid utf-8 sequence of 3 bytes from index 0" },
        { "%ED%A0%80", "invalid utf-8 sequence of 1 bytes from index 0" },
        { "x%E2%82", "incomplete utf-8 byte sequence from index 1" },
    };
    for (auto [in, error] : refused) {
        auto result = percent_decode(in);
        ASSERT_FALSE(result) << in;
        EXPECT_EQ(result.error().message, error) << in;
    }
}

TEST(DecodeHeaderValue, FiltersAreAnEncodedJsonArray)
{
    // An empty filter header means no filters, the same as an encoded empty array, and is not a
    // JSON error.
    auto empty = decode_header_value("", "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->first.empty());
    EXPECT_TRUE(empty->second.empty());
    EXPECT_TRUE(decode_header_value("x", "%5B%5D")->second.empty());

    // Decodes to the array with a space before it and a line feed after it. Whitespace around the
    // JSON is allowed, but a second value after it is not.
    auto two = decode_header_value("q1.csv", "%20%5B%5B%22CSV%22%2C%5B%22csv%22%5D%5D%5D%0A");
    ASSERT_TRUE(two) << two.error().message;
    EXPECT_EQ(two->second, (std::vector<FileFilter> { { "CSV", { "csv" } } }));

    EXPECT_FALSE(decode_header_value("x", "%7B%7D"));          // an object
    EXPECT_FALSE(decode_header_value("x", "%5B%5D%5B%5D"));    // trailing text
    EXPECT_EQ(decode_header_value("x", "%5").error().message, "bad percent escape");
}

// Gives each test an empty folder and a fake app with no scripted answers. A test has to set
// dialog_answers before a save that is meant to reach the disk.
class SaveBytesAs : public testing::Test {
protected:

    // An empty optional stands for a call that brought no raw body, which differs from a body of
    // zero bytes.
    std::expected<json, std::string> save(std::optional<std::string> body, std::map<std::string, std::string> headers)
    {
        return save_bytes_as(app, std::move(body), headers);
    }

    static std::string read(const fs::path& path)
    {
        // Binary mode returns NUL and newline bytes just as they were written.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    test::TempDir tmp { "orven-save" };
    fs::path dir = tmp.path();
    std::shared_ptr<test::FakeDesktopApp> app = std::make_shared<test::FakeDesktopApp>();
};

TEST_F(SaveBytesAs, HeaderErrorsAnswerBeforeAnyDialogOpens)
{
    // The header is in turn absent, followed by a control character, and well-formed but different
    // from the five bytes of "hello". The last three have a correct size, so the error comes from
    // decoding the name.
    const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
        { {}, "save_bytes_as: missing or invalid x-orven-size header" },
        { { { "x-orven-size", "5\x01" } }, "save_bytes_as: missing or invalid x-orven-size header" },
        { { { "x-orven-size", "007" } }, "save_bytes_as: expected 7 bytes but received 5; nothing was written" },
        { { { "x-orven-size", "5" }, { "x-orven-name", "100%" } }, "bad percent escape" },
        { { { "x-orven-size", "5" }, { "x-orven-name", "%zz" } }, "invalid digit found in string" },
        { { { "x-orven-size", "5" }, { "x-orven-name", "%FF" } }, "invalid utf-8 sequence of 1 bytes from index 0" },
    };
    for (const auto& [headers, error] : cases) {
        auto answer = save("hello", headers);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
    // The size of 0 would fit an empty body, so the refusal can only come from the body being
    // absent.
    auto json_call = save(std::nullopt, { { "x-orven-size", "0" } });
    EXPECT_EQ(json_call.error(), "save_bytes_as expects a raw binary body");
    auto object_filters = save("hello", { { "x-orven-size", "5" }, { "x-orven-filters", "%7B%7D" } });
    EXPECT_FALSE(object_filters);
    // No request was recorded for any of these calls, so a user is not asked for a place when the
    // save cannot go ahead.
    EXPECT_TRUE(app->dialogs.empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveBytesAs, WritesExactlyTheBodyWhereTheUserChose)
{
    auto target = dir / "report Q1.csv";
    fs::path existing = dir / "old.csv";
    std::ofstream(existing) << "a much longer previous content";
    // One answer for each of the three saves below: a new file, an existing one, and a cancelled
    // dialog.
    app->dialog_answers = { target.string(), existing.string(), std::nullopt };

    // The explicit length of 6 keeps the NUL in the middle. Without it the string would end after
    // "a,b" and no longer match the size header.
    auto first = save(std::string("a,b\0c\n", 6), { { "x-orven-size", "6" }, { "x-orven-name", "report%20Q1.csv" },
                                                      { "x-orven-filters", "%5B%5B%22CSV%22%2C%5B%22csv%22%5D%5D%5D" } });
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->dump(), json({ { "path", target.string() }, { "bytes", 6 } }).dump());
    EXPECT_EQ(read(target), std::string("a,b\0c\n", 6));
    EXPECT_EQ(app->dialogs[0].file_name, std::optional<std::string>("report Q1.csv"));
    EXPECT_EQ(app->dialogs[0].filters, (std::vector<FileFilter> { { "CSV", { "csv" } } }));

    // A name that arrives as raw bytes instead of percent escapes does not fail the save; the
    // dialog just opens with an empty name. The zero-byte body still counts as a save and empties
    // the old file.
    auto empty = save("", { { "x-orven-size", "0" }, { "x-orven-name", "caf\xC3\xA9.csv" } });   // raw non-ASCII: unusable
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)["bytes"], 0);
    EXPECT_EQ(read(existing), "");
    EXPECT_EQ(app->dialogs[1].file_name, std::optional<std::string>(""));

    auto cancelled = save("abc", { { "x-orven-size", "3" } });
    ASSERT_TRUE(cancelled);
    // Cancelling is a success with a null value, not an error.
    EXPECT_TRUE(cancelled->is_null());
    // Only the new file and the old one exist, so neither the cancelled save nor the finished ones
    // left anything else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

TEST_F(SaveBytesAs, UnwritableDestinationAnswersTheSystemText)
{
    std::ofstream(dir / "plain") << "a file, not a folder";
    // The parent of the chosen path is a plain file, so the path cannot be opened, whatever rights
    // the test runs with.
    app->dialog_answers = { (dir / "plain" / "out.csv").string() };
    auto not_a_folder = save("abc", { { "x-orven-size", "3" } });
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error(), "Not a directory (os error 20)");

    auto locked = dir / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Root may write in spite of the permission bits, so the check would mean nothing without
        // this. The block ends its lifetime before the folder's rights are restored.
        test::WithoutFileOverride as_a_user;
        ASSERT_TRUE(as_a_user.ok());
        // With AT_EACCESS the check uses the thread's effective rights, as
        // the write will; plain access() would restore root's.
        ASSERT_NE(::faccessat(AT_FDCWD, locked.c_str(), W_OK, AT_EACCESS), 0) << "the folder must be unwritable for the check to mean anything";
        app->dialog_answers = { (locked / "out.csv").string() };
        auto answer = save("abc", { { "x-orven-size", "3" } });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Permission denied (os error 13)");
    }
    // Gives the owner write access again, so that the folder does not stay read-only in the
    // temporary tree.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SaveBytesAs, FullDeviceIsAFailureNotASuccess)
{
    ASSERT_TRUE(fs::exists("/dev/full"));
    // This device opens normally and fails only when data is written. Three bytes can sit in a
    // stream's buffer until it is flushed, so a success may be reported only after the flush has
    // worked.
    app->dialog_answers = { "/dev/full" };
    auto answer = save("abc", { { "x-orven-size", "3" } });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No space left on device (os error 28)");
}

class SaveCopyTo : public SaveBytesAs {
protected:
    // Makes dest a path the user has chosen by running a real save dialog with that answer, then
    // returns it as text. Without this step save_copy_to refuses the path.
    std::string chosen(const fs::path& dest)
    {
        app->dialog_answers = { dest.string() };
        pick_save_path(app, "x.csv", {}, [](json) { });
        return dest.string();
    }
};

TEST_F(SaveCopyTo, CopiesAnExportToAChosenPathCreatingFolders)
{
    auto src = dir / "export.csv";
    std::ofstream(src) << "x,y\n1,2\n";
    // Neither "new" nor "deeper" exists yet, so the copy has to create both.
    auto dest = chosen(dir / "new" / "deeper" / "copy.csv");
    auto answer = save_copy_to(src.string(), dest);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, dest);
    EXPECT_EQ(read(dest), "x,y\n1,2\n");

    // The temporary stream is closed at the end of this statement, so the new text is in the file
    // before it is copied.
    std::ofstream(src) << "v2";   // an existing destination is overwritten
    // No second dialog is run, so one choice serves for more than one copy. The shorter text also
    // shows that nothing of the old content remains.
    ASSERT_TRUE(save_copy_to(src.string(), dest));
    EXPECT_EQ(read(dest), "v2");
}

TEST_F(SaveCopyTo, RefusalsTouchNothing)
{
    auto missing = (dir / "missing.csv").string();
    auto dest = chosen(dir / "sub" / "out.csv");
    EXPECT_EQ(save_copy_to(missing, dest).error().message, "Export not found: " + missing);
    // The destination was chosen and would be accepted, but the absent source is noticed before
    // its folder is made.
    EXPECT_FALSE(fs::exists(dir / "sub"));

    auto src = dir / "export.csv";
    std::ofstream(src) << "data";
    auto unchosen = (dir / "elsewhere" / "out.csv").string();
    // The source is good here, so the refusal rests on the destination alone.
    EXPECT_EQ(save_copy_to(src.string(), unchosen).error().message,
        "save_copy_to: " + unchosen + " was not chosen in a save dialog");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    EXPECT_EQ(save_copy_to(dir.string(), dest).error().message, "Is a directory (os error 21)");
    // Reading this device has no end, so the copy must be refused by file type before it starts.
    EXPECT_EQ(save_copy_to("/dev/zero", dest).error().message, "save_copy_to: /dev/zero is not a regular file");
    // Checked again at the end, since the directory and the device got past the test for a missing
    // source and still must not create the folder.
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

} // namespace
} // namespace orven
