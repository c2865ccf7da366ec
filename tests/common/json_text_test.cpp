#include "common/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process_runner.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tavo {
namespace {

struct JsonCase {
  std::string text;
  std::string json;
};

// What a reader of the program's output gets: the literal is JSON that jq reads.
bool JqReads(const test::TempDir& dir, const std::string& literal) {
  const std::string file = dir.Write("literal.json", literal);
  return std::system(
             ("jq -e 'type == \"string\"' " + QuoteArgument(file) + " >/dev/null").c_str()) == 0;
}

TEST(JsonTextTest, EveryTextBecomesAStringLiteralThatAReaderAccepts) {
  const JsonCase cases[] = {
      {"HS2._.DE.CAB", R"("HS2._.DE.CAB")"},
      {"say \"x\" \\ y", R"("say \"x\" \\ y")"},
      {"line\r\nnext\ttab", R"("line\r\nnext\ttab")"},
      {std::string("nul\0bell\x07"
                   "esc\x1b",
                   13),
       R"("nul\u0000bell\u0007esc\u001b")"},
      {"Händler Öl 日本 😀", "\"Händler Öl 日本 😀\""},
      // Bytes that are not UTF-8 keep their value as lone surrogates.
      {"H\xe4ndler", R"("H\udce4ndler")"},
      {"cut \xc3", R"("cut \udcc3")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate is no UTF-8
      {"", R"("")"},
  };
  test::TempDir dir;
  for (const JsonCase& c : cases) {
    const std::string literal = JsonString(c.text);
    EXPECT_EQ(literal, c.json) << c.text;
    EXPECT_TRUE(JqReads(dir, literal)) << literal;
  }
}

TEST(JsonTextTest, NullStandsForTheEmptyText) {
  EXPECT_EQ(JsonStringOrNull(""), "null");
  EXPECT_EQ(JsonStringOrNull("x"), R"("x")");
}

}  // namespace
}  // namespace tavo
