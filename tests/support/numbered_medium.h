#pragma once
// A medium of one cabinet holding many small numbered files, listed in setup.xml, for
// tests that need an extraction long enough to watch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/cabinet_packing.h"
#include "support/temp_dir.h"

namespace tavo::test {

// Writes `dir`/`medium`/KDS.A.DE.CAB with data/f0.txt ... (packed with gcab, sources
// in `dir`/cabsrc) and the medium's setup.xml listing it with every file.
inline void WriteNumberedFilesMedium(const TempDir& dir, const std::string& medium, int files) {
  CabinetFiles packed;
  std::string list = R"(<setup><cab name="KDS.A.DE.CAB" disk="1" version="2010-01-01">)";
  for (int i = 0; i < files; ++i) {
    const std::string name = "data/f" + std::to_string(i) + ".txt";
    const std::string content = "content " + std::to_string(i);
    packed.emplace_back(name, content);
    list += "<f name=\"" + name + "\" size=\"" + std::to_string(content.size()) + "\"/>";
  }
  ASSERT_TRUE(PackCabinet(dir.Sub("cabsrc"), dir.Sub(medium) + "/KDS.A.DE.CAB", packed));
  dir.Write(medium + "/setup.xml", list + "</cab></setup>");
}

}  // namespace tavo::test
