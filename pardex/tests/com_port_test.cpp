// Serial port names: which names are COM ports, and how port lists are ordered.
#include "printing/com_port.h"

#include <gtest/gtest.h>

namespace pardex {
namespace {

TEST(IsComPort, AcceptsComWithOneToThreeDigitsOnly) {
  struct Case {
    const char* name;
    bool port;
  };
  const Case cases[] = {
      {"COM1", true},   {"COM9", true},         {"COM10", true},  {"COM255", true},
      {"COM007", true}, {"COM0", true},         {"COM", false},   {"COM1000", false},
      {"com1", false},  {"Com1", false},        {"COM1:", false}, {"COM1 ", false},
      {" COM1", false}, {"COMA", false},        {"COM1A", false}, {"LPT1", false},
      {"", false},      {"COM\xd9\xa1", false},  // Arabic-Indic digit one is not 0-9
  };
  for (const Case& c : cases) EXPECT_EQ(is_com_port(c.name), c.port) << '"' << c.name << '"';
  EXPECT_FALSE(is_com_port(std::string_view("COM1\0", 5)));
}

TEST(SortUniquePortNames, ShorterFirstThenBytewiseAndNoRepeats) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"COM10", "COM2", "COM2"}, {"COM2", "COM10"}},
      {{"COM3", "COM1", "COM20", "COM100", "COM10"}, {"COM1", "COM3", "COM10", "COM20", "COM100"}},
      {{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyS0"},
       {"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"}},
      // Upper case sorts before lower case; a byte above 127 after every ASCII byte.
      {{"b", "\xe9", "a", "B", "z"}, {"B", "a", "b", "z", "\xe9"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.given;
    sort_unique_port_names(names);
    EXPECT_EQ(names, c.expected);
  }
}

}  // namespace
}  // namespace pardex
