/*
 * Decides through the control document's item elements whether a cabinet may be used. The first
 * item whose filefilter wildcard matches the cabinet's file name decides alone. Its text runs
 * after the script header, followed by a call of its function with the name, and the result
 * accepts or rejects the cabinet. Later items are not asked.
 */
#include <exception>

#include "common/xml_access.h"
#include "control/control_xml.h"
#include "control/script.h"
#include "engine/install_helper.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tavo {
namespace {

constexpr int kLogLine = LogEndLine | LogFlush;

}  // namespace

bool CControlXml::IsValidControlItem(const std::string& cabPath) {
  // No document, no items or no matching item all accept the cabinet.
  if (!document_) return true;
  try {
    const pugi::xpath_node_set items = document_->SelectNodes("//item");
    if (items.empty()) return true;
    const std::string fileName = FileNameOf(cabPath);
    for (const pugi::xpath_node& item : items) {
      const std::string filter = GetAttributeValue(item.node(), "filefilter");
      if (!MatchWildcard(fileName, filter)) continue;
      std::string function = GetAttributeValue(item.node(), "jsFunctionName");
      if (function.empty()) function = "test";
      // The cabinet name comes from the medium: it enters the call as a literal.
      const std::string text = scriptHeader_ + "\r\n" + NodeText(item.node()) + "\r\n" + function +
                               "(" + ScriptStringLiteral(fileName) + ")";
      std::string result;
      CScript script(helper_.platform().scripts);
      // A script that fails rejects the cabinet, and the whole script text is logged.
      if (script.RunScript(text, result) < 0) {
        helper_.Log().WriteLog("ERROR: IsValidControlItem:RunScript failed for:" + function + ";" +
                                   fileName + ";" + filter + ";",
                               kLogLine);
        helper_.Log().WriteLog(text, kLogLine);
        return false;
      }
      helper_.Log().WriteLog("IsValidControlItem:RunScript " + function + "(\"" + fileName +
                                 "\");" + filter + "; result=" + result + " ",
                             kLogLine);
      // A result whose leading number is above 0 accepts; anything else rejects.
      return LeadingInt(result) > 0;
    }
  } catch (const std::exception&) {
    // An item that cannot be asked does not keep a cabinet out.
    return true;
  }
  return true;
}

}  // namespace tavo
