/*
 * Turns the words after the program name into a RegArguments record, in the manner of the Windows
 * reg command. ParseRegArguments clears the record and hands it to an ArgumentParser. The parser
 * picks the verb from the first word by a case-insensitive match against kVerbs, then walks the
 * rest: known switches go through TakeSwitch, and every other word is kept as an operand.
 * Afterwards CheckOperands assigns KEY and FILE by verb, and CheckCombinations rejects switches
 * that clash. Each failure leaves its reason in problem_, which Run prefixes with "Invalid
 * syntax."
 */
#include "reg_arguments.h"

#include <algorithm>
#include <set>

#include "platform/text.h"

namespace tavo {

const char* const kRegUsage =
    R"(tavo-reg: the registry (HKEY_LOCAL_MACHINE) that tavo-datasetup reads and writes.

  tavo-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f] [/reg:32 | /reg:64]
  tavo-reg query KEY [/v NAME | /ve] [/s] [/reg:32 | /reg:64]
  tavo-reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]
  tavo-reg import FILE [/reg:32 | /reg:64]
  tavo-reg export KEY FILE [/y] [/reg:32 | /reg:64]

  KEY      HKLM\path or HKEY_LOCAL_MACHINE\path; no other root is kept.
  /v NAME  the value NAME; /ve the key's default value; /va every value of the key.
           add without them creates the key only.
  /t TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ.
  /d DATA  REG_DWORD: decimal or 0x hex (0 when omitted); REG_BINARY: hex digits;
           REG_MULTI_SZ: items separated by the two characters \0.
  /f       overwrite an existing value (add) or delete without asking. tavo-reg
           never asks, so add refuses to overwrite and delete refuses without /f.
  /s       query the key with all its subkeys.
  /y       export over an existing FILE.
  /reg:32  the 32-bit view, the default, because tavo-datasetup is a 32-bit program:
           HKLM\Software\X is kept as HKLM\Software\WOW6432Node\X.
  /reg:64  the 64-bit view: key paths are used as they are.
  FILE     a .reg file ("Windows Registry Editor Version 5.00"), read as UTF-16LE
           with a byte-order mark or as UTF-8; export writes UTF-16LE with a BOM.
           An import applies the whole file or, on any error, nothing. A name's
           control characters and bytes that are not UTF-8 are written \xHH in
           value names and %HH in key names (a % before two hex digits as %25).

The store is the file named by TAVO_REGISTRY (default /var/lib/tavo/registry.db).
Exit status: 0 on success, 1 on any error.
)";

namespace {

// One command's grammar: its word, the verb it yields, the operand text shown when operands are
// missing, and the lower-case switches it accepts.
struct VerbSyntax {
  const char* name;
  RegVerb verb;
  const char* operands;
  std::set<std::string> switches;
};

const VerbSyntax kVerbs[] = {
    {"add", RegVerb::kAdd, "KEY", {"/v", "/ve", "/t", "/d", "/f", "/reg:32", "/reg:64"}},
    {"query", RegVerb::kQuery, "KEY", {"/v", "/ve", "/s", "/reg:32", "/reg:64"}},
    {"delete", RegVerb::kDelete, "KEY", {"/v", "/ve", "/va", "/f", "/reg:32", "/reg:64"}},
    {"import", RegVerb::kImport, "FILE", {"/reg:32", "/reg:64"}},
    {"export", RegVerb::kExport, "KEY FILE", {"/y", "/reg:32", "/reg:64"}},
};

// Every switch of any command; other words starting with '/' are operands, since a
// file name on this system may well begin with one.
bool IsKnownSwitch(const std::string& lower) {
  // A switch of some other command still counts as a switch here. So /s given to export is
  // rejected by TakeSwitch as not one of export's options, instead of being taken as a file name.
  return lower == "/?" || std::any_of(std::begin(kVerbs), std::end(kVerbs),
                                      [&](const auto& v) { return v.switches.count(lower) != 0; });
}

bool IsHelp(const std::string& arg) {
  return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help" || EqualsNoCase(arg, "help");
}

class ArgumentParser {
 public:
  ArgumentParser(const std::vector<std::string>& args, RegArguments& out)
      : args_(args), out_(out) {}

  bool Run(std::string& error) {
    if (args_.empty() || IsHelp(args_[0])) {
      out_.verb = RegVerb::kHelp;
      return true;
    }
    const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                   [&](const auto& v) { return EqualsNoCase(v.name, args_[0]); });
    if (verb == std::end(kVerbs)) return Fail(error, "Unknown command \"" + args_[0] + "\".");
    syntax_ = &*verb;
    out_.verb = verb->verb;

    std::vector<std::string> operands;
    // index_ is a member so that TakeOperand can move it past the word a switch consumes; the loop
    // then resumes after that word.
    for (index_ = 1; index_ < args_.size(); ++index_) {
      const std::string& arg = args_[index_];
      const std::string lower = AsciiLower(arg);
      if (!IsKnownSwitch(lower)) {
        operands.push_back(arg);
        continue;
      }
      // /? anywhere after the command ends parsing with the help verb, even when other words are
      // wrong.
      if (lower == "/?") {
        out_.verb = RegVerb::kHelp;
        return true;
      }
      if (!TakeSwitch(arg, lower)) return Fail(error, problem_);
    }
    return CheckOperands(operands) && CheckCombinations() ? true : Fail(error, problem_);
  }

 private:
  bool Fail(std::string& error, const std::string& what) {
    error = "Invalid syntax. " + what;
    return false;
  }
  bool Problem(std::string what) {
    problem_ = std::move(what);
    return false;
  }

  bool TakeSwitch(const std::string& arg, const std::string& lower) {
    if (syntax_->switches.count(lower) == 0) {
      return Problem(arg + " is not an option of " + syntax_->name + ".");
    }
    // seen_ holds the lower-cased form, so /V and /v together count as one switch given twice.
    if (!seen_.insert(lower).second) return Problem(arg + " is given twice.");
    if (lower == "/v") return TakeOperand(arg, "a value name", out_.valueName);
    if (lower == "/t") return TakeOperand(arg, "a type", out_.type);
    if (lower == "/d") return TakeOperand(arg, "the data", out_.data);
    // /ve makes valueName present but empty, which is how the default value is named; without /v
    // or /ve it stays absent.
    if (lower == "/ve") out_.valueName = "";
    if (lower == "/va") out_.allValues = true;
    if (lower == "/f") out_.force = true;
    if (lower == "/y") out_.overwriteFile = true;
    if (lower == "/s") out_.recurse = true;
    if (lower == "/reg:32") out_.view = RegView::k32;
    if (lower == "/reg:64") out_.view = RegView::k64;
    return true;
  }

  // The next word is taken as it stands even if it starts with '/', so "/d /x" sets the data to
  // "/x". The call fails when the switch is the last word.
  bool TakeOperand(const std::string& arg, const char* what, std::optional<std::string>& into) {
    if (index_ + 1 >= args_.size()) return Problem(arg + " needs " + what + ".");
    into = args_[++index_];
    return true;
  }

  bool CheckOperands(const std::vector<std::string>& operands) {
    // Only export takes two operands (KEY FILE). Import's single operand is the file, and every
    // other verb's is the key. Example: "export HKLM\X a.reg b.reg" has three operands and fails
    // on "b.reg".
    const bool twoOperands = out_.verb == RegVerb::kExport;
    const size_t wanted = twoOperands ? 2 : 1;
    if (operands.size() < wanted) {
      return Problem(std::string(syntax_->name) + " needs " + syntax_->operands + ".");
    }
    if (operands.size() > wanted)
      return Problem("Unexpected argument \"" + operands[wanted] + "\".");
    if (out_.verb == RegVerb::kImport) {
      out_.file = operands[0];
    } else {
      out_.key = operands[0];
      if (twoOperands) out_.file = operands[1];
    }
    return true;
  }

  bool CheckCombinations() {
    // Each count of a std::set is 0 or 1, so the sum exceeds 1 exactly when two or more of the
    // three name selectors appear.
    if (seen_.count("/v") + seen_.count("/ve") + seen_.count("/va") > 1) {
      return Problem("/v, /ve and /va exclude each other.");
    }
    if (seen_.count("/reg:32") && seen_.count("/reg:64")) {
      return Problem("/reg:32 and /reg:64 exclude each other.");
    }
    // A type or data with no value to hold it is refused, for example "add HKLM\X /d 5" without
    // /v.
    if ((out_.type || out_.data) && !out_.valueName) {
      return Problem("/t and /d need /v NAME or /ve.");
    }
    return true;
  }

  const std::vector<std::string>& args_;
  RegArguments& out_;
  const VerbSyntax* syntax_ = nullptr;
  size_t index_ = 0;
  std::set<std::string> seen_;
  std::string problem_;
};

}  // namespace

bool ParseRegArguments(const std::vector<std::string>& args, RegArguments& out,
                       std::string& error) {
  // Resetting first means no field from an earlier parse survives, and the view starts at its
  // 32-bit default.
  out = RegArguments{};
  return ArgumentParser(args, out).Run(error);
}

}  // namespace tavo
