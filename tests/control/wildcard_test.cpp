#include <gtest/gtest.h>

#include "control/control_xml.h"

namespace tavo {
namespace {

struct Case {
  const char* name;
  const char* pattern;
  bool matches;
};
void PrintTo(const Case& c, std::ostream* os) { *os << "'" << c.name << "' '" << c.pattern << "'"; }

class MatchWildcardTest : public ::testing::TestWithParam<Case> {};

TEST_P(MatchWildcardTest, Matches) {
  const Case& c = GetParam();
  EXPECT_EQ(CControlXml::MatchWildcard(c.name, c.pattern), c.matches)
      << "name '" << c.name << "' pattern '" << c.pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchWildcardTest,
    ::testing::Values(
        // Stars and question marks, letters without regard to case.
        Case{"ABC.CAB", "*.cab", true}, Case{"abc.cab", "a?c.cab", true},
        Case{"abbc.cab", "a?c.cab", false}, Case{"abc.cab", "*", true},
        Case{"", "*", true}, Case{"abc", "abc*", true}, Case{"abc", "*abc", true},
        Case{"abc", "a*b*c", true}, Case{"ac", "a*b*c", false},
        Case{"aXbYc", "a*b?c", true}, Case{"aXbYbc", "a*b?c", false},
        Case{"abXbYc", "a*b?c", true}, Case{"abc.cabx", "*.cab", false},
        Case{"x.cab.cab", "*.cab", true}, Case{"ab", "a?b", false},
        Case{"data\\sub\\x.mdb", "*x.mdb", true},
        // Whole name only.
        Case{"abc", "ab", false}, Case{"ab", "abc", false},
        // Empty pattern.
        Case{"", "", true}, Case{"a", "", false},
        // Sets and ranges.
        Case{"Bx.cab", "[a-c]x.cab", true}, Case{"dx.cab", "[a-c]x.cab", false},
        Case{"b1", "[abc][0-9]", true}, Case{"B", "[xyzb]", true},
        Case{"e", "[a-c-e]", true}, Case{"!", "[!a]", true},
        Case{"#", "[-0]", true}, Case{"1", "[-0]", false},
        Case{"a", "[]", false}, Case{"", "[]", false},
        // A range spans the characters as written; a character matches it in either case.
        Case{"_", "[A-z]", true}, Case{"^", "[A-z]", true}, Case{"[", "[A-z]", true},
        Case{"@", "[A-z]", false}, Case{"{", "[A-z]", false}, Case{"q", "[A-Z]", true},
        Case{"Q", "[a-z]", true}, Case{"_", "[a-z]", false},
        Case{"m", "[a-Z]", false},  // from a down to Z: empty
        Case{"`", "[Z-a]", true}, Case{"y", "[Z-a]", false}, Case{"A", "[Z-a]", true},
        // The failing forms: '-' before ']' and a set without its ']'.
        Case{"a", "[a-]", false}, Case{"-", "[-]", false}, Case{"a", "[abc", false},
        Case{"a", "*[a", false},
        // Either separator stands for both.
        Case{"root/logs/a.log", "*\\logs\\*.log", true},
        Case{"root\\logs\\a.log", "*/logs/*.log", true},
        // '?' and a set take one character, however many bytes it has.
        Case{"B\xc3\xbc" "cher.cab", "B?cher.cab", true},
        Case{"B\xc3\xbc" "cher.cab", "B??cher.cab", false},
        Case{"\xc3\xa4.cab", "[\xc3\xa4\xc3\xb6\xc3\xbc].cab", true},
        // Bytes that are not UTF-8 (a Latin-1 name) are themselves, one character each.
        Case{"Datentr\xe4ger", "Datentr\xf6ger", false},
        Case{"Datentr\xe4ger", "Datentr\xe4ger", true},
        Case{"Datentr\xe4ger", "Datentr?ger", true},
        Case{"\xc3\xb6", "[\xc3\xa0-\xc3\xbf]", true}, Case{"z", "[\xc3\xa0-\xc3\xbf]", false},
        // Case folding is ASCII only.
        Case{"\xc3\x84", "\xc3\xa4", false}, Case{"\xc3\xa4", "\xc3\xa4", true}));

}  // namespace
}  // namespace tavo
