/*
 * Checks the rules applied to the embedded webview: which context-menu items are removed, which
 * page may read the clipboard, and how the setup steps deal with failure. Fakes stand in for the
 * menu, the permission request and the webview, and they record what was done to them. The rules
 * are tested directly first. The last test then runs harden_webview and calls the menu handler it
 * registered, which shows that the filter is really connected.
 */
#include <gtest/gtest.h>

#include "desktop/webview_hardening.h"

namespace orven {
namespace {

struct Item {
    std::string name, label;
};

class FakeMenu : public ContextMenuItems {
public:
    explicit FakeMenu(std::vector<Item> items)
        : items(std::move(items))
    {
    }
    Result<std::size_t> count() override { return items.size(); }
    Result<std::string> name(std::size_t i) override
    {
        // Lets a test make one position fail, to see what the walk does in the middle of a menu.
        if (unreadable && *unreadable == i)
            return fail("item unreadable");
        return items.at(i).name;
    }
    Result<std::string> label(std::size_t i) override { return items.at(i).label; }
    Unit remove(std::size_t i) override
    {
        // Erasing moves the later items down by one. A walk from the front would then skip the
        // item after each removed one, while a walk from the end is not disturbed.
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        return {};
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item.name);
        return out;
    }
    std::vector<Item> items;
    std::optional<std::size_t> unreadable;
};

TEST(ContextMenuFilter, RemovesPasswordItemsButNeverEditingOnes)
{
    // An item goes if its name or its label contains "password" in any letter case. Editing
    // commands are kept whatever their label says, and their names also match in any case, so
    // "selectAll" and "PASTE" stay. The label with Cyrillic text shows that other bytes around the
    // word do not hide it.
    FakeMenu menu({
        { "copy", "Copy" },
        { "passwordSuggestions", "Suggest password" },
        { "inspectElement", "Inspect Element" },
        { "selectAll", "Select All Password Fields" },
        { "managePasswords", "Manage" },
        { "custom", "Manage PASSWORDS" },
        { "PASTE", "Paste password" },
        { "other", "Пароль PASSWORD" },
        { "reload", "Reload" },
    });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(filter_context_menu(menu));
    auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(menu.names(), (std::vector<std::string> { "copy", "inspectElement", "selectAll", "PASTE", "reload" }));
    // Walked from the end; names and labels as the webview gave them.
    EXPECT_EQ(log,
        "[ORVEN] #3782: removed context-menu item name=other label=Пароль PASSWORD\n"
        "[ORVEN] #3782: removed context-menu item name=custom label=Manage PASSWORDS\n"
        "[ORVEN] #3782: removed context-menu item name=managePasswords label=Manage\n"
        "[ORVEN] #3782: removed context-menu item name=passwordSuggestions label=Suggest password\n");
}

TEST(ContextMenuFilter, AnUnreadableItemStopsTheWalkAndKeepsEarlierItems)
{
    // From the end, item 2 is removed and item 1 cannot be read, so the walk stops with that
    // error. Item 0 would match as well, but it is not reached and stays. The removal already made
    // is not undone.
    FakeMenu menu({ { "savePassword", "Save" }, { "copy", "Copy" }, { "passwordX", "" } });
    menu.unreadable = 1;
    testing::internal::CaptureStderr();
    auto result = filter_context_menu(menu);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "item unreadable");
    EXPECT_EQ(menu.names(), (std::vector<std::string> { "savePassword", "copy" }));
}

TEST(OwnPageOrigin, MatchTable)
{
    const std::pair<const char*, bool> cases[] = {
        { "orven://localhost", true },
        { "orven://localhost/", true },
        { "orven://localhost/index.html", true },
        { "orven://localhost?x=1", true },
        { "orven://localhost#top", true },
        { "http://orven.localhost/index.html", true },
        { "http://orven.localhost", true },
        { "orven://localhost:8080/index.html", false },
        { "orven://localhost.evil.example/", false },
        { "http://orven.localhost.evil.example/", false },
        { "http://orven.localhost:80/", false },
        { "https://orven.localhost/", false },
        { "ORVEN://localhost/", false },
        { "orven://LOCALHOST/", false },
        { "http://127.0.0.1:8000/", false },
        { "", false },
    };
    for (auto [uri, own] : cases)
        EXPECT_EQ(is_own_page_origin(uri), own) << uri;
}

// Answers with a fixed kind and address and notes whether allow was called.
class FakePermission : public PermissionRequest {
public:
    FakePermission(Kind kind, std::string uri)
        : m_kind(kind)
        , m_uri(std::move(uri))
    {
    }
    Result<Kind> kind() override { return m_kind; }
    Result<std::string> uri() override { return m_uri; }
    Unit allow() override
    {
        allowed = true;
        return {};
    }
    bool allowed = false;

private:
    Kind m_kind;
    std::string m_uri;
};

TEST(ClipboardPermission, AllowedOnlyForClipboardReadsOfTheOwnPage)
{
    using Kind = PermissionRequest::Kind;
    FakePermission own(Kind::ClipboardRead, "orven://localhost/index.html");
    FakePermission foreign(Kind::ClipboardRead, "https://example.com/");
    FakePermission other_kind(Kind::Other, "orven://localhost/index.html");
    // All three calls succeed, because leaving a request alone is not an error. Only the allowed
    // flags show the difference: the own page needs the clipboard kind, and the clipboard kind
    // needs the own page.
    for (auto* request : { &own, &foreign, &other_kind })
        ASSERT_TRUE(allow_own_clipboard_read(*request));
    EXPECT_TRUE(own.allowed);
    EXPECT_FALSE(foreign.allowed);
    EXPECT_FALSE(other_kind.allowed);
}

class FakeWebview : public NativeWebview {
public:
    Unit disable_password_autosave() override
    {
        calls.push_back("password");
        // Both branches have to be of type Unit, so the failure is converted explicitly.
        return autosave_error ? Unit(fail("E_NOINTERFACE")) : Unit {};
    }
    Unit disable_general_autofill() override
    {
        calls.push_back("autofill");
        return {};
    }
    Unit on_context_menu(std::function<Unit(ContextMenuItems&)> handler) override
    {
        calls.push_back("menu");
        menu = std::move(handler);
        return {};
    }
    Unit on_permission_request(std::function<Unit(PermissionRequest&)>) override
    {
        // Refuses every registration and drops the handler, so the setup has to cope with a
        // failure in its last step.
        calls.push_back("permission");
        return fail("refused");
    }
    bool autosave_error = false;
    std::vector<std::string> calls;
    std::function<Unit(ContextMenuItems&)> menu;
};

TEST(HardenWebview, EachStepRunsAndFailuresAreLogged)
{
    FakeWebview webview;
    webview.autosave_error = true;
    testing::internal::CaptureStderr();
    harden_webview(webview);
    auto log = testing::internal::GetCapturedStderr();
    // General autofill is switched off only after password autosave was.
    EXPECT_EQ(webview.calls, (std::vector<std::string> { "password", "menu", "permission" }));
    // One line for each failed step, in the order the steps ran. The menu step between them worked
    // and left no line.
    EXPECT_EQ(log,
        "[ORVEN] #3782: could not disable WebView2 autofill: E_NOINTERFACE\n"
        "[ORVEN] #3960: could not register clipboard permission handler: refused\n");
    // The handler is called after harden_webview has returned, so it must not rely on that
    // function's local variables.
    ASSERT_TRUE(webview.menu);
    FakeMenu menu(std::vector<Item> { { "savePassword", "Save password" } });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(webview.menu(menu));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(menu.items.empty());
}

} // namespace
} // namespace orven
