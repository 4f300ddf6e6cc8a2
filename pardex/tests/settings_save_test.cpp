// Writing the settings file: its exact text, the data directory, error texts, and a reader
// running beside the writer that never meets a half-written file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform_error_texts.h"
#include "store/settings.h"
#include "temp_dir.h"

namespace pardex {
namespace {

using testing::file_text;

// Checks the exact bytes save_settings writes: one line, ", " and ": " separators, keys in
// insertion order, 1.5 and null as written, non-ASCII text kept unescaped. It also checks that the
// missing parents are created.
TEST(SaveSettings, WritesOneLineOfTextIntoNewParents) {
  testing::TempDir temp;
  AgentContext context;
  // A non-ASCII component and two missing levels below the temporary directory, so the save has to
  // create the whole chain.
  context.data_dir = temp.path() / std::filesystem::path(u8"Ғайрат") / "b" / "pardex";
  Json settings = Json::object();
  settings["origins"] = Json::array({"https://a.velmora.uz", "http://x:*"});
  settings["x"] = 1.5;
  settings["printer"] = "Kassa ‘1’ 😀";
  settings["n"] = nullptr;

  Status saved = save_settings(context, settings);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(file_text(context.data_dir / kSettingsFileName),
            "{\"origins\": [\"https://a.velmora.uz\", \"http://x:*\"], \"x\": 1.5, "
            "\"printer\": \"Kassa ‘1’ 😀\", \"n\": null}");
  // Nothing but the settings file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(context.data_dir),
                          std::filesystem::directory_iterator()),
            1);
}

// Each case loads a file, sets printer and saves. An existing printer key is replaced where it
// stood, and a new one goes last. In the third case the duplicate "x" keys load as one key holding
// the last value, 2, and the irregular spacing is not kept.
TEST(SaveSettings, RewriteKeepsTheOtherKeysInTheirPlaces) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"{\"origins\": [\"https://b.uz\"], \"x\": 1}",
       "{\"origins\": [\"https://b.uz\"], \"x\": 1, \"printer\": \"P2\"}"},
      {"{\"printer\": \"A\", \"origins\": [\"https://b.uz\"]}",
       "{\"printer\": \"P2\", \"origins\": [\"https://b.uz\"]}"},
      {"{\"printer\":null,  \"x\" : 1.50, \"x\": 2}", "{\"printer\": \"P2\", \"x\": 2}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    testing::TempDir temp;
    AgentContext context;
    context.data_dir = temp.path();
    // Written directly, not through save_settings, so irregular spacing and duplicate keys reach
    // load_settings.
    std::ofstream(temp.path() / kSettingsFileName, std::ios::binary) << c.before;
    Json settings = load_settings(temp.path());
    settings["printer"] = "P2";
    Status saved = save_settings(context, settings);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(file_text(temp.path() / kSettingsFileName), c.after);
  }
}

// Two ways the save can fail. Each must fail with a text from the system and leave nothing stray
// behind.
TEST(SaveSettings, FailuresCarryTheSystemsErrorText) {
  testing::TempDir temp;
  AgentContext context;
  // The data directory would have to live inside a regular file.
  std::ofstream(temp.path() / "file", std::ios::binary) << "x";
  // Creating this directory has to fail, because one of its parents is a regular file.
  context.data_dir = temp.path() / "file" / "pardex";
  Status saved = save_settings(context, Json::object());
  ASSERT_FALSE(saved.ok());
  testing::expect_directory_inside_a_file_text(saved.error());

  // A directory stands where the settings file should be: the old entry stays untouched and
  // no temporary file remains.
  context.data_dir = temp.path() / "data";
  std::filesystem::create_directories(context.data_dir / kSettingsFileName);
  saved = save_settings(context, Json::object());
  ASSERT_FALSE(saved.ok());
  // The error ends with the system's own error code.
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(context.data_dir / kSettingsFileName));
  // One entry: only the blocking directory, with no temporary file from the failed save left next
  // to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(context.data_dir),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SaveSettings, ConcurrentReaderSeesOldOrNewSettingsNeverPartOfThem) {
  testing::TempDir temp;
  AgentContext context;
  context.data_dir = temp.path();
  // Large enough that writing the file takes many system calls' worth of time.
  Json first = Json::object();
  first["origins"] = Json::array();
  // 2000 origins make the file tens of kilobytes.
  for (int i = 0; i < 2000; ++i)
    first["origins"].push_back("https://kassa" + std::to_string(i) + ".velmora.uz");
  first["printer"] = "Birinchi";
  Json second = first;
  second["printer"] = "Ikkinchi";
  // Saved before the reader starts, so a load that finds no file or an empty one counts as bad
  // rather than as a valid old state.
  ASSERT_TRUE(save_settings(context, first).ok());

  std::atomic<bool> writing{true};
  std::atomic<int> bad_loads{0};
  std::atomic<int> loads{0};
  std::thread reader([&] {
    while (writing) {
      Json seen = load_settings(temp.path());
      // A partial or missing file would load as {} or as some other object, neither of which
      // equals first or second.
      if (seen != first && seen != second) ++bad_loads;
      ++loads;
    }
  });
  int failed_saves = 0;
  std::string last_error;
  // 300 saves alternate the two objects. i = 299 is odd and saves first, so first is the final
  // state checked after the reader stops.
  for (int i = 0; i < 300; ++i) {
    Status saved = save_settings(context, i % 2 == 0 ? second : first);
    if (!saved) {
      ++failed_saves;
      last_error = saved.error();
    }
  }
  // The reader is stopped only after the last save returns, so every save ran while the reader was
  // loading.
  writing = false;
  reader.join();
  EXPECT_EQ(failed_saves, 0) << last_error;
  EXPECT_EQ(bad_loads, 0) << "of " << loads << " loads";
  // At least one load is needed; otherwise a zero bad_loads count proves nothing.
  EXPECT_GT(loads, 0);
  EXPECT_TRUE(load_settings(temp.path()) == first);
}

}  // namespace
}  // namespace pardex
