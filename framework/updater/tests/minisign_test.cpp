// Minisign public keys and signatures made by the minisign command, checked by our verifier.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater_fixtures.h"

namespace velmora {
namespace {

// Keys are made once for the whole suite and shared by every test through the static pointers.
// Teardown deletes them before the directory they were made in.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    keys_ = new MinisignKeys(make_minisign_keys(dir_->path(), "good"));
    // A second, separate key pair signs with a key the verifier is not configured with.
    other_keys_ = new MinisignKeys(make_minisign_keys(dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete other_keys_;
    delete keys_;
    delete dir_;
  }

  // Signatures are made over files, so each message is written into the suite's directory first.
  static std::filesystem::path message_file(const std::string& name, std::string_view content) {
    std::filesystem::path file = dir_->path() / name;
    write_file(file, content);
    return file;
  }

  static MinisignPublicKey key() {
    auto key = parse_minisign_public_key(keys_->pubkey);
    EXPECT_TRUE(key.ok()) << key.error();
    // On a parse failure the EXPECT has already failed the test; a default key lets the caller go
    // on.
    return key ? key.value() : MinisignPublicKey{};
  }

  static inline TempDir* dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_keys_ = nullptr;
};

TEST_F(Minisign, PublicKeyTextHasTheConfiguredForm) {
  EXPECT_EQ(keys_->pubkey.size(), 152u);
  auto first = parse_minisign_public_key(keys_->pubkey);
  auto second = parse_minisign_public_key(other_keys_->pubkey);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  // Separate key pairs must carry different key ids, or the id check could not tell them apart.
  EXPECT_NE(first.value().key_id, second.value().key_id);
}

TEST_F(Minisign, RejectsMalformedPublicKeys) {
  std::string file = read_file(keys_->public_file);
  std::string key_line = file.substr(file.find('\n') + 1);
  // The cases are empty text, non-Base64 text, the key line alone, a file whose key line is too
  // short, and a 42-byte key line without the "Ed" tag.
  for (const std::string& text :
       {std::string(""), std::string("not base64!"),
        base64(key_line),  // the key line alone, without the comment
        base64("untrusted comment: x\nRWQ=\n"),
        base64("untrusted comment: x\n" + base64(std::string(42, 'x')) + "\n")}) {
    EXPECT_FALSE(parse_minisign_public_key(text).ok()) << text;
  }
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    // to_string(legacy) appends "0" or "1", so each form signs content of its own.
    std::string content = "package bytes \x01\x02" + std::to_string(legacy);
    auto file = message_file(legacy ? "legacy.bin" : "hashed.bin", content);
    std::string signature = minisign_signature(*keys_, file, legacy);
    // The two algorithms are told apart by the signature line's tag.
    std::string sig_text = read_file(file.string() + ".minisig");
    EXPECT_NE(sig_text.find(legacy ? "\nRW" : "\nRU"), std::string::npos) << sig_text;
    auto verified = verify_minisign(key(), content, signature);
    EXPECT_TRUE(verified.ok()) << (verified ? "" : verified.error());
  }
}

TEST_F(Minisign, RejectsWhatDoesNotVerify) {
  std::string content = "the real package";
  auto file = message_file("real.bin", content);
  std::string good = minisign_signature(*keys_, file);
  std::string legacy = minisign_signature(*keys_, message_file("real-legacy.bin", content), true);
  std::string foreign = minisign_signature(*other_keys_, message_file("foreign.bin", content));

  std::string sig_text = read_file(file.string() + ".minisig");
  std::string forged_comment = sig_text;
  // 18 is the length of "\ntrusted comment: ", so "forged " lands at the start of the comment text
  // and the signature line stays untouched.
  forged_comment.insert(forged_comment.find("\ntrusted comment: ") + 18, "forged ");
  std::size_t line = sig_text.find('\n') + 1;
  std::size_t line_end = sig_text.find('\n', line);
  std::string raw = unbase64(sig_text.substr(line, line_end - line));
  // The decoded signature line's first two bytes are its algorithm tag, and "XX" matches neither
  // form.
  raw.replace(0, 2, "XX");
  std::string unknown_algorithm =
      sig_text.substr(0, line) + base64(raw) + sig_text.substr(line_end);

  struct Case {
    const char* what;
    std::string message;
    std::string signature;
    const char* error;
  };
  // The legacy case changes one byte, the capital T. The missing-signature case keeps the file up
  // to the line feed before its last line, that is, its first three lines.
  const Case cases[] = {
      {"changed package", content + "!", good, "does not match the package"},
      {"changed package, legacy", "The real package", legacy, "does not match the package"},
      {"other key", content, foreign, "not with the configured key"},
      {"forged trusted comment", content, base64(forged_comment), "trusted comment"},
      {"unknown algorithm", content, base64(unknown_algorithm), "unknown algorithm"},
      {"not base64", content, "%%%", "not Base64"},
      {"not a signature file", content, base64("hello\n"), "not a minisign signature file"},
      {"missing global signature", content,
       base64(sig_text.substr(0, sig_text.rfind('\n', sig_text.size() - 2) + 1)),
       "not a minisign signature file"},
  };
  for (const Case& c : cases) {
    auto verified = verify_minisign(key(), c.message, c.signature);
    ASSERT_FALSE(verified.ok()) << c.what;
    EXPECT_NE(verified.error().find(c.error), std::string::npos)
        << c.what << ": " << verified.error();
  }
}

// The file's text with its first line, the untrusted comment, replaced by one whose Base64
// holds a "/" at index 31: "untrusted comment: xx???" is "dW50cnVzdGVkIGNvbW1lbnQ6IHh4Pz8/".
// Neither format signs that comment, so the text still verifies.
std::string with_slash_at_31(const std::string& file_text) {
  // The substring starts at the first line feed, so that line feed and everything after it are
  // kept.
  return "untrusted comment: xx???" + file_text.substr(file_text.find('\n'));
}

// A text changed in any byte must not decode to the same file: a byte above 127 in place of a
// character, a padding character too many or too few, also in a line of the file.
TEST_F(Minisign, ChangedBase64TextsAreRefused) {
  std::string content = "the package";
  auto file = message_file("strict.bin", content);
  minisign_signature(*keys_, file);
  std::string sig_file = with_slash_at_31(read_file(file.string() + ".minisig"));
  std::string key_file = with_slash_at_31(read_file(keys_->public_file));
  std::string signature = base64(sig_file);
  std::string pubkey = base64(key_file);
  ASSERT_EQ(signature[31], '/');
  ASSERT_EQ(pubkey[31], '/');
  ASSERT_TRUE(verify_minisign(key(), content, signature).ok());
  ASSERT_TRUE(parse_minisign_public_key(pubkey).ok());

  // The global signature's 64 bytes take 88 Base64 characters ending in "==", since 64 leaves 1
  // byte over a multiple of 3. Erasing both "=" before the final line feed leaves text that must
  // be refused.
  std::string global_unpadded = sig_file;
  ASSERT_EQ(global_unpadded.substr(global_unpadded.size() - 3), "==\n");
  global_unpadded.erase(global_unpadded.size() - 3, 2);
  std::string key_line_padded = key_file;
  // The key line's 42 bytes fill 56 characters with no padding, so one "=" before the final line
  // feed is one padding character too many.
  key_line_padded.insert(key_line_padded.size() - 1, "=");
  auto byte_above_127 = [](std::string text) {
    // 0xAF differs from '/' (0x2F) only in the top bit, so a decoder that ignored that bit would
    // read the same text.
    text[31] = '\xAF';
    return text;
  };

  struct Case {
    const char* what;
    std::string signature;
    const char* error;
  };
  const Case signature_cases[] = {
      {"byte above 127", byte_above_127(signature), "not Base64"},
      {"padding too many", signature + "=", "not Base64"},
      {"global signature unpadded", base64(global_unpadded), "not a minisign signature file"},
  };
  for (const Case& c : signature_cases) {
    auto verified = verify_minisign(key(), content, c.signature);
    ASSERT_FALSE(verified.ok()) << c.what;
    EXPECT_NE(verified.error().find(c.error), std::string::npos)
        << c.what << ": " << verified.error();
  }
  // The configured text ends in padding, so dropping its last character leaves it wrongly padded.
  ASSERT_EQ(keys_->pubkey.back(), '=');
  const Case key_cases[] = {
      {"byte above 127", byte_above_127(pubkey), "not Base64"},
      {"padding missing", keys_->pubkey.substr(0, keys_->pubkey.size() - 1), "not Base64"},
      {"padding too many", pubkey + "=", "not Base64"},
      {"key line padded", base64(key_line_padded), "not a minisign Ed25519 key"},
  };
  for (const Case& c : key_cases) {
    // The key cases carry the key text in the signature field.
    auto parsed = parse_minisign_public_key(c.signature);
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.what << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace velmora
