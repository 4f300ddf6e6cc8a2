// The settings file agent_sozlama.json: reading at start and by POST /printer, writing.
#pragma once

#include <filesystem>

#include "agent/agent_context.h"
#include "base_names.h"

namespace pardex {

inline constexpr const char* kSettingsFileName = "agent_sozlama.json";

// The settings object, keys in file order; an empty object on any failure.
Json load_settings(const std::filesystem::path& data_dir);

// Writes the object as the whole settings file (pyjson text, ensure-ascii off).
Status save_settings(AgentContext& context, const Json& settings);

}  // namespace pardex
