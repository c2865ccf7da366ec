#pragma once
// The medium's control file for the run: which file was chosen, and the document
// opened from it while a run or a plan uses it.
#include <cstddef>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace tavo {

class CControlXml;
class InstallationSettings;
class SetupLog;

class ControlScript {
 public:
  ControlScript(const Platform& platform, SetupLog& log, InstallationSettings& settings)
      : platform_(platform), log_(log), settings_(settings) {}
  ControlScript(const ControlScript&) = delete;
  ControlScript& operator=(const ControlScript&) = delete;

  // Chooses "control#<data version>.xml" or "control.xml" in `dir`, keeps its path
  // and copies the file into the product's log directory. Answers the path's
  // length, 0 when there is none.
  size_t FindControlFile(const std::string& dir, bool log);
  // Empty until FindControlFile chose a file.
  const std::string& ControlFilePath() const { return controlFilePath_; }
  void SetControlFilePath(std::string path) { controlFilePath_ = std::move(path); }

  // The document opened from the chosen file; nullptr while none is open.
  CControlXml* Xml() const { return xml_; }
  void SetXml(CControlXml* xml) { xml_ = xml; }

 private:
  const Platform& platform_;
  SetupLog& log_;
  InstallationSettings& settings_;
  std::string controlFilePath_;
  CControlXml* xml_ = nullptr;
};

}  // namespace tavo
