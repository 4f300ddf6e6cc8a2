// Reading agent_sozlama.json and what the agent's start takes from it: extra origins and the
// selected printer. Anything but a readable UTF-8 JSON object reads as {}.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/agent_start.h"
#include "pardex/pyjson.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace pardex {
namespace {

using testing::TempDir;

// Expected allowed_origins: every DEFAULT_ORIGINS entry first, then the extras in their given
// order. The rows therefore check that file origins are appended after the defaults and never
// replace or reorder them; with no extras it is the defaults alone.
std::vector<std::string> with_defaults(std::vector<std::string> extra) {
  std::vector<std::string> all(DEFAULT_ORIGINS.begin(), DEFAULT_ORIGINS.end());
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// One row of the table: the file text written before loading, or none; the expected text of the
// loaded JSON; and what the start should take from it.
struct SettingsCase {
  const char* what;
  std::optional<std::string> file;  // none: no settings file
  std::string loaded;               // pyjson text of load_settings
  std::vector<std::string> extra_origins;
  std::optional<std::string> printer;
};

// Each row runs both load_settings and build_agent_context. Every unreadable form collapses to {}.
// A readable object keeps its key order and is reformatted (1.50 becomes 1.5). Only string
// elements of an "origins" array count. A printer that is not a string gives none, while an empty
// string stays "".
TEST(LoadSettings, FileFormsAndWhatTheStartTakesFromThem) {
  const SettingsCase cases[] = {
      {"no file", std::nullopt, "{}", {}, std::nullopt},
      {"empty file", "", "{}", {}, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"printer\": \"P\"}", "{}", {}, std::nullopt},
      {"array", "[\"printer\", \"P\"]", "{}", {}, std::nullopt},
      {"string", "\"P\"", "{}", {}, std::nullopt},
      {"not JSON", "{\"printer\": ", "{}", {}, std::nullopt},
      {"not UTF-8", "{\"printer\": \"\xC3\x28\"}", "{}", {}, std::nullopt},
      {"keys keep file order",
       "{\"z\": 1.50, \"printer\": \"Kassa 1\", \"a\": [true, null]}",
       "{\"z\": 1.5, \"printer\": \"Kassa 1\", \"a\": [true, null]}",
       {},
       "Kassa 1"},
      {"origins with mixed elements",
       "{\"origins\": [\"https://A.example\", 5, null, \"http://b.lan:*\", {}]}",
       "{\"origins\": [\"https://A.example\", 5, null, \"http://b.lan:*\", {}]}",
       {"https://A.example", "http://b.lan:*"},
       std::nullopt},
      {"origins taken unchanged, empty and repeated ones too",
       "{\"origins\": [\" x \", \"\", \" x \"]}",
       "{\"origins\": [\" x \", \"\", \" x \"]}",
       {" x ", "", " x "},
       std::nullopt},
      {"origins as a single string",
       "{\"origins\": \"https://a.example\"}",
       "{\"origins\": \"https://a.example\"}",
       {},
       std::nullopt},
      {"printer a number", "{\"printer\": 5}", "{\"printer\": 5}", {}, std::nullopt},
      {"printer null", "{\"printer\": null}", "{\"printer\": null}", {}, std::nullopt},
      {"printer empty", "{\"printer\": \"\"}", "{\"printer\": \"\"}", {}, ""},
      {"printer non-ASCII",
       "{\"printer\": \"\xD0\xA7\xD0\xB5\xD0\xBA\"}",
       "{\"printer\": \"\xD0\xA7\xD0\xB5\xD0\xBA\"}",
       {},
       "\xD0\xA7\xD0\xB5\xD0\xBA"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each row, so a row with no file never sees the file an earlier row
    // wrote.
    TempDir dir;
    if (c.file) dir.write(kSettingsFileName, *c.file);
    const Json settings = load_settings(dir.path());
    // Compared as text, so both key order and number form are checked, not just equality of
    // values.
    EXPECT_EQ(pyjson::dumps(settings, false), c.loaded) << c.what;
    const AgentContextPtr context = build_agent_context(dir.path(), settings, nullptr);
    // The context must keep the directory it was given, exactly.
    EXPECT_EQ(context->data_dir, dir.path()) << c.what;
    EXPECT_EQ(context->allowed_origins, with_defaults(c.extra_origins)) << c.what;
    EXPECT_EQ(current_printer(*context), c.printer) << c.what;
  }
}

// Both a directory at the settings path and a data directory that does not exist load as {} rather
// than failing.
TEST(LoadSettings, DirectoryInPlaceOfTheFileReadsAsEmpty) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / kSettingsFileName);
  EXPECT_EQ(pyjson::dumps(load_settings(dir.path()), false), "{}");
  EXPECT_EQ(pyjson::dumps(load_settings(dir.path() / "missing-dir"), false), "{}");
}

}  // namespace
}  // namespace pardex
