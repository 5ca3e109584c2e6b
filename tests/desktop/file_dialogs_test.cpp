/*
 * Checks how JSON filter lists are parsed, how raw path bytes become text, and what the three
 * dialog calls answer and grant. A dialog test scripts the replies in the fake app, makes the
 * calls, then compares the JSON handed to the callback with the requests and file grants the fake
 * recorded. Replies are used up in call order, so the order of the calls in a test has to match
 * its scripted list.
 */
#include <gtest/gtest.h>

#include "desktop/file_dialogs.h"
#include "support/fake_desktop_app.h"

namespace orven {
namespace {

using nlohmann::json;

TEST(ReadFileFilters, KeepsEverythingAsSentAndRefusesOtherShapes)
{
    auto filters = read_file_filters(json::parse(R"([["CSV", ["csv", ".CSV", "csv"]], ["All", []]])"));
    ASSERT_TRUE(filters);
    // Letter case, the leading dot and the repeated extension all survive, and an empty extension
    // list still makes a filter.
    EXPECT_EQ(*filters, (std::vector<FileFilter> { { "CSV", { "csv", ".CSV", "csv" } }, { "All", {} } }));
    EXPECT_TRUE(read_file_filters(json::array())->empty());

    // An entry has to be a pair of a string and an array of strings. The samples break this in
    // turn: an object outside, an object inside, one element, three elements, a numeric name, a
    // bare string as the list, a number in the list.
    for (const char* bad : { R"({"name": "CSV"})", R"([{"name": "CSV", "extensions": []}])", R"([["CSV"]])",
             R"([["CSV", ["csv"], "x"]])", R"([[1, ["csv"]]])", R"([["CSV", "csv"]])", R"([["CSV", [1]]])" })
        EXPECT_FALSE(read_file_filters(json::parse(bad))) << bad;
}

TEST(PathToText, InvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(path_to_text("/tmp/r\xC3\xA9sum\xC3\xA9.csv"), "/tmp/r\xC3\xA9sum\xC3\xA9.csv");
    // The byte FF cannot occur in UTF-8, so it alone turns into U+FFFD, encoded EF BF BD, and the
    // text around it stays.
    EXPECT_EQ(path_to_text("/tmp/bad\xFF.csv"), "/tmp/bad\xEF\xBF\xBD.csv");
}

struct Answers {
    std::vector<json> values;
    DialogAnswer collect()
    {
        // The callback keeps a pointer to this object, so it has to outlive the dialogs it is
        // passed to.
        return [this](json v) { values.push_back(std::move(v)); };
    }
};

TEST(FileDialogs, PickFileGrantsOnlyThePickedFile)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    app->dialog_answers = { "/home/u/data.csv", std::nullopt };
    Answers answers;
    pick_file(app, { { "CSV", { "csv" } } }, answers.collect());
    pick_file(app, {}, answers.collect());
    pick_file(app, {}, answers.collect());   // the service drops this one
    // A cancelled dialog and a dropped one both answer null, so a caller gets one answer for each
    // call and cannot tell the two apart.
    EXPECT_EQ(answers.values, (std::vector<json> { "/home/u/data.csv", nullptr, nullptr }));
    EXPECT_EQ(app->asset_files, std::vector<std::string> { "/home/u/data.csv" });
    ASSERT_EQ(app->dialogs.size(), 3u);
    EXPECT_EQ(app->dialogs[0].kind, FileDialogRequest::Kind::OpenFile);
    EXPECT_EQ(app->dialogs[0].filters, (std::vector<FileFilter> { { "CSV", { "csv" } } }));
}

TEST(FileDialogs, FolderAndSavePathGrantNothing)
{
    auto app = std::make_shared<test::FakeDesktopApp>();
    app->dialog_answers = { "/home/u/exports", "/home/u/exports/q1.csv" };
    Answers answers;
    pick_folder(app, answers.collect());
    pick_save_path(app, "", {}, answers.collect());
    EXPECT_EQ(answers.values, (std::vector<json> { "/home/u/exports", "/home/u/exports/q1.csv" }));
    EXPECT_TRUE(app->asset_files.empty());
    EXPECT_EQ(app->dialogs[0].kind, FileDialogRequest::Kind::Folder);
    EXPECT_EQ(app->dialogs[1].kind, FileDialogRequest::Kind::SaveFile);
    // The name field is set even when it is empty.
    EXPECT_EQ(app->dialogs[1].file_name, std::optional<std::string>(""));
    // The query takes no app, so the chosen path is remembered outside it. The folder picked just
    // before does not count as a save path.
    EXPECT_TRUE(is_user_chosen_save_path("/home/u/exports/q1.csv"));
    EXPECT_FALSE(is_user_chosen_save_path("/home/u/exports"));
}

} // namespace
} // namespace orven
