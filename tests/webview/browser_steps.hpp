#pragma once
// Steps on the browser page of a driven zelvo, as a person takes them: its panel and helpers,
// opening the page, and visiting an address typed in the bar.
#include <string>
#include <string_view>

namespace zelvo::testing {

// What every browser step starts with: the browser tab's panel and helpers on it.
inline constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.browser"]');
    const q = (selector) => tab()?.querySelector(selector) ?? null;
    const failure = () => tab()?.querySelector('[role="alert"]') ?? null;
    const enter = (field, value) => {
      field.value = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const titles = () => [...tab().querySelectorAll('[data-browser="tab-title"]')].map((title) => title.textContent);
    const activeTitle = () => q('[aria-current="page"] [data-browser="tab-title"]')?.textContent;
    // Types `address` in the bar and goes there.
    const go = async (address) => {
      enter(q('[data-browser="address"]'), address);
      (await waitFor(() => !q('[data-browser="go"]').disabled && q('[data-browser="go"]'))).click();
    };
    // Goes to `address` and waits for the active tab to show `title`.
    const visit = async (address, title) => {
      await go(address);
      await waitFor(() => activeTitle() === title || failure());
      if (failure()) throw new Error(failure().textContent);
    };
)";

// Answers the titles of the tabs once the visit shows `title`.
inline std::string visit(std::string_view address, std::string_view title) {
    return "await visit('" + std::string(address) + "', '" + std::string(title) + "'); return titles();";
}

// Skips the first-run tour and opens the browser page with its first tab shown.
inline constexpr std::string_view open_page = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.browser"]'))).click();
    await waitFor(() => q('[data-browser="address"]') || q('[data-browser="unsupported"]') || failure());
    if (!q('[data-browser="address"]')) throw new Error(tab().textContent);
    await waitFor(() => activeTitle() !== undefined);
    return { tabs: titles() };)";

}  // namespace zelvo::testing
