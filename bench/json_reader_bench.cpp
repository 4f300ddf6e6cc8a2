// Our JSON reader beside nlohmann's parser (ordered_json and json) on the same inputs: a nesting
// bomb, an object with 100,000 distinct keys, an array of a million numbers and a typical
// receipt body. Our reader stops a nesting bomb at its 128th level; nlohmann's reads it to the
// end and then fails at the end of the input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "json/json_reader.h"
#include "velmora/json.h"

namespace {

std::string nesting_bomb() {
  return std::string(100000, '[');
}

std::string many_keys() {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) text += ", ";
    text += "\"key" + std::to_string(i) + "\": " + std::to_string(i);
  }
  return text + "}";
}

std::string million_numbers() {
  std::mt19937_64 rng(7);
  std::string text = "[";
  for (int i = 0; i < 1000000; ++i) {
    if (i > 0) text += ",";
    if (i % 2 == 0) {
      text += std::to_string(static_cast<std::int64_t>(rng() >> 20) - (std::int64_t{1} << 43));
    } else {
      text += std::to_string(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
    }
  }
  return text + "]";
}

// An offline receipt as the page sends it: an id beside the receipt body, about 2 KB.
std::string receipt_body() {
  std::string items;
  const char* names[] = {"Non ‘Obi’", "Sut 1 l",  "Qatiq",       "Shakar 1 kg", "Choy ko‘k",
                         "Guruch",    "Yog‘ 1 l", "Tuxum 10 ta", "Pishloq",     "Olma"};
  for (int i = 0; i < 10; ++i) {
    if (i > 0) items += ", ";
    items += R"({"nomi": ")" + std::string(names[i]) + R"(", "soni": )" + std::to_string(i + 1) +
             R"(, "narxi": )" + std::to_string(4500 + 250 * i) + R"(.5, "chegirma": 0.0, )" +
             R"("mxik": "0610100100100000)" + std::to_string(i) +
             R"(", "qqs": 12, "birlik": "dona"})";
  }
  return R"({"id": "k1-20261212-000123", "body": {"kassa": "Kassa №1", "kassir": "Dilnoza",)"
         R"( "vaqt": 1765300123.456789, "mahsulotlar": [)" +
         items +
         R"(], "jami": 61875.0, "naqd": 70000, "karta": 0, "qaytim": 8125.0,)"
         R"( "izoh": "To‘lov qabul qilindi\nRahmat!", "chop_etildi": false, "mijoz": null}})";
}

void run_ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto result = pardex::parse_json(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

template <class NlohmannJson>
void run_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // Without exceptions: a failed parse gives a discarded value.
    auto value = NlohmannJson::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

const std::string& input(int which) {
  static const std::string inputs[] = {nesting_bomb(), many_keys(), million_numbers(),
                                       receipt_body()};
  return inputs[which];
}

enum Input { kNestingBomb, kManyKeys, kMillionNumbers, kReceipt };

void register_all() {
  const struct {
    Input input;
    const char* name;
  } cases[] = {{kNestingBomb, "nesting_bomb"},
               {kManyKeys, "keys_100000"},
               {kMillionNumbers, "numbers_1000000"},
               {kReceipt, "receipt_body"}};
  for (const auto& c : cases) {
    const std::string& text = input(c.input);
    benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), [&text](
                                                                              benchmark::State& s) {
      run_ours(s, text);
    })->Unit(benchmark::kMicrosecond);
    auto* ordered = benchmark::RegisterBenchmark(
        (std::string(c.name) + "/nlohmann_ordered_json").c_str(),
        [&text](benchmark::State& s) { run_nlohmann<nlohmann::ordered_json>(s, text); });
    ordered->Unit(benchmark::kMicrosecond);
    // nlohmann's ordered object searches its keys linearly: one pass takes seconds.
    if (c.input == kManyKeys) ordered->Iterations(1);
    benchmark::RegisterBenchmark(
        (std::string(c.name) + "/nlohmann_json").c_str(),
        [&text](benchmark::State& s) { run_nlohmann<nlohmann::json>(s, text); })
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The reader must accept every input except the bomb, or the comparison means nothing.
  for (Input which : {kManyKeys, kMillionNumbers, kReceipt}) {
    auto result = pardex::parse_json(input(which));
    if (!result.ok()) {
      std::fprintf(stderr, "input %d not read: %s\n", static_cast<int>(which),
                   result.error().c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "nesting bomb: %s\n",
               pardex::parse_json(input(kNestingBomb)).error().c_str());
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
