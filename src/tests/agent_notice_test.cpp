// The warning bar's script text: the message's JSON string literal and the placeholder.
#include <gtest/gtest.h>

#include "agent_notice.h"
#include "bar_texts.h"

using namespace shell;

TEST(JsonStringLiteralTest, EscapesOnlyWhatJsonNeeds) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x1b[0m", "\"\\u001b[0m\""},
      {"/ \x7f", "\"/ \x7f\""},
      {"o\xE2\x80\x98sha \xC2\xAB\xE2\x86\x92\xC2\xBB",
       "\"o\xE2\x80\x98sha \xC2\xAB\xE2\x86\x92\xC2\xBB\""},
      {"</script><b>", "\"</script><b>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_literal(c.text), c.literal) << c.literal;
}

TEST(BannerScriptTest, CarriesTheMessageOfTheValueInPlaceOfThePlaceholder) {
  const std::string_view placeholder = "__TEXT__";
  auto first = BANNER_SCRIPT.find(placeholder);
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(BANNER_SCRIPT.find(placeholder, first + 1), std::string_view::npos);

  for (auto [value, message] : {std::pair{std::uint8_t{1}, bar_texts::OLD_AGENT},
                                std::pair{std::uint8_t{2}, bar_texts::PORT_BUSY}}) {
    auto script = banner_script_for(value);
    ASSERT_TRUE(script);
    // The rest of the script is left as it is; the message goes in as one JSON string.
    std::string expected(BANNER_SCRIPT);
    expected.replace(first, placeholder.size(), bar_texts::as_json(message));
    EXPECT_EQ(*script, expected) << int(value);
  }
  EXPECT_EQ(banner_script_for(0), std::nullopt);
  EXPECT_EQ(banner_script_for(3), std::nullopt);
}
