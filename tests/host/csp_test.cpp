/*
 * Checks how script hashes are merged into a page's content security policy. The first test uses
 * the configured policy and its frozen directives, the second small policies that each show one
 * merging rule.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "host/csp.h"

using orven::host::policy_for_page;

TEST(PagePolicy, HashesJoinScriptSrcAndFrozenStyleSrcStaysAsWritten)
{
    std::string_view hashes[] = { "'sha256-AAA='", "'sha256-BBB='" };
    auto out = policy_for_page(orven::config::content_security_policy, orven::config::csp_frozen_directives, hashes);
    EXPECT_NE(out.find("script-src 'self' 'unsafe-eval' blob: 'sha256-AAA=' 'sha256-BBB='"), std::string::npos) << out;
    // The semicolons on both sides prove that nothing was added to the frozen directive.
    EXPECT_NE(out.find("; style-src 'self' 'unsafe-inline';"), std::string::npos) << out;
    EXPECT_TRUE(out.starts_with("default-src 'self'; ")) << out;
    EXPECT_TRUE(out.ends_with("form-action 'self'")) << out;
}

TEST(PagePolicy, SelfIsAddedOnceAndMissingDirectiveIsCreated)
{
    std::string_view frozen[] = { "style-src" };
    std::string_view hashes[] = { "'sha256-X='" };
    // 'self' is added only where it is absent, and ahead of the hashes. Without a script-src a new
    // one goes at the end; an existing 'none' is kept in front.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "script-src blob:", "script-src blob: 'self' 'sha256-X='" },
        { "script-src 'self'", "script-src 'self' 'sha256-X='" },
        { "default-src 'none'", "default-src 'none'; script-src 'self' 'sha256-X='" },
        { "style-src 'self'; script-src 'none'", "style-src 'self'; script-src 'none' 'self' 'sha256-X='" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy_for_page(c.in, frozen, hashes), c.out) << c.in;
}
