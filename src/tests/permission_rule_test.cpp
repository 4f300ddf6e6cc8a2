// The trusted-origin permission rule as a table over page address and request class.
#include <gtest/gtest.h>

#include "permission_rule.h"

using namespace shell;
using framework::Error;
using framework::PermissionAnswer;
using framework::PermissionClass;

namespace {

struct Case {
  const char* address;
  PermissionAnswer answer;
};

const Case kCases[] = {
    {"https://velmora.uz/", PermissionAnswer::Allow},
    {"https://velmora.uz", PermissionAnswer::Allow},
    {"https://kassa.velmora.uz/sotuv?x=1#y", PermissionAnswer::Allow},
    {"https://a.b.c.kassa.velmora.uz/", PermissionAnswer::Allow},
    {"https://kassa.velmora.uz:8443/", PermissionAnswer::Allow},
    {"https://user:secret@kassa.velmora.uz/", PermissionAnswer::Allow},
    {"HTTPS://KASSA.Velmora.UZ/Path", PermissionAnswer::Allow},
    {"https://%4Bassa.velmora.uz/", PermissionAnswer::Allow},
    {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.velmora.uz/",
     PermissionAnswer::Allow},
    {"http://velmora.uz/", PermissionAnswer::Undecided},
    {"http://kassa.velmora.uz/", PermissionAnswer::Undecided},
    {"wss://kassa.velmora.uz/", PermissionAnswer::Undecided},
    {"https://velmora.uz./", PermissionAnswer::Undecided},
    {"https://kassa.velmora.uz./", PermissionAnswer::Undecided},
    {"https://evilvelmora.uz/", PermissionAnswer::Undecided},
    {"https://velmora.uz.evil.com/", PermissionAnswer::Undecided},
    {"https://velmora.uzz/", PermissionAnswer::Undecided},
    {"https://uz/", PermissionAnswer::Undecided},
    {"https://127.0.0.1/", PermissionAnswer::Undecided},
    {"https://[::1]/", PermissionAnswer::Undecided},
    {"about:blank", PermissionAnswer::Undecided},
    {"data:text/html,<p>velmora.uz</p>", PermissionAnswer::Undecided},
    {"file:///home/kassa/velmora.uz", PermissionAnswer::Undecided},
    {"https://", PermissionAnswer::Undecided},
    {"https://bad host.velmora.uz/", PermissionAnswer::Undecided},
    {"velmora.uz", PermissionAnswer::Undecided},
    {"", PermissionAnswer::Undecided},
    {"not a url", PermissionAnswer::Undecided},
};

const PermissionClass kClassified[] = {
    PermissionClass::Microphone,
    PermissionClass::Camera,
    PermissionClass::Geolocation,
    PermissionClass::Notifications,
    PermissionClass::OtherSensors,
    PermissionClass::ClipboardRead,
    PermissionClass::MultipleAutomaticDownloads,
    PermissionClass::FileReadWrite,
    PermissionClass::Autoplay,
    PermissionClass::LocalFonts,
    PermissionClass::MidiSystemExclusiveMessages,
    PermissionClass::WindowManagement,
};

}  // namespace

TEST(PermissionRuleTest, UnclassifiedRequestsFollowThePageAddress) {
  for (const auto& c : kCases) {
    int reads = 0;
    auto answer = decide_trusted_origin_permission(PermissionClass::Unclassified, [&] {
      ++reads;
      return framework::Result<std::string>(std::string(c.address));
    });
    EXPECT_EQ(answer, c.answer) << c.address;
    EXPECT_EQ(reads, 1) << c.address;
  }
}

TEST(PermissionRuleTest, ClassifiedRequestsNeverReadTheAddress) {
  for (auto type : kClassified) {
    for (const auto& c : kCases) {
      int reads = 0;
      auto answer = decide_trusted_origin_permission(type, [&] {
        ++reads;
        return framework::Result<std::string>(std::string(c.address));
      });
      EXPECT_EQ(answer, PermissionAnswer::Undecided) << c.address;
      EXPECT_EQ(reads, 0);
    }
  }
}

TEST(PermissionRuleTest, AFailedAddressReadIsUndecided) {
  auto answer = decide_trusted_origin_permission(PermissionClass::Unclassified, [] {
    return framework::Result<std::string>(Error{"the reply channel was closed"});
  });
  EXPECT_EQ(answer, PermissionAnswer::Undecided);
}
