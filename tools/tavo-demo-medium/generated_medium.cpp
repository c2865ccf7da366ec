/*
 * Builds the description of a large synthetic medium from a handful of numbers, and the bytes of
 * each generated file from that file's seed. GenerateMedium records only each file's size, seed
 * and text flag in its MediumFile. The writer later passes these to GeneratedContent, so the same
 * seed always gives the same bytes.
 */
#include "generated_medium.h"

#include <charconv>
#include <cstdio>

namespace tavo {
namespace {

std::string Numbered(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// One sequence per file, so a file's bytes do not depend on the files before it.
uint32_t FileSeed(uint32_t seed, int cabinet, int file) {
  return seed * 2654435761u ^ static_cast<uint32_t>(cabinet) * 100003u ^
         static_cast<uint32_t>(file) * 7919u;
}

}  // namespace

std::string GeneratedContent(uint64_t size, uint32_t seed, bool textOnly) {
  static const char* const kWords[] = {"ENGINE ", "brake ",  "0042 ", "torque ", "valve\r\n",
                                       "A6-3.2 ", "manual ", "1998 ", "sensor ", "pump\r\n"};
  std::string out;
  out.reserve(size + 16);
  // Whole words are appended until the length reaches size (text only) or size/2, so the last word
  // may overshoot by up to six bytes. With size 10 and mixed content, one 7-byte word passes 5 and
  // the noise loop then adds 3 bytes.
  while (out.size() < (textOnly ? size : size / 2)) {
    seed = seed * 1664525u + 1013904223u;
    out += kWords[(seed >> 16) % 10];
  }
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    // The sequence continues from the word phase, and each noise byte is the top byte of the new
    // state.
    out.push_back(static_cast<char>(seed >> 24));
  }
  // Trims the overshoot of the last word when the word phase alone reached size.
  out.resize(size);
  return out;
}

MediumDescription GenerateMedium(const GeneratedMediumOptions& options) {
  MediumDescription medium;
  for (int c = 1; c <= options.cabinets; ++c) {
    MediumCabinet& cabinet = medium.cabinets.emplace_back();
    cabinet.name = Numbered("KDS._.DE.C%04d.CAB", c);
    // Equal blocks: with 10 cabinets on 3 discs, cabinets 1-4 get disc 1, 5-7 get disc 2 and 8-10
    // get disc 3.
    cabinet.disk = 1 + (c - 1) * options.discs / options.cabinets;
    cabinet.version = "2026-12-01 06:00:00";
    cabinet.compressed = options.compressed;
    const std::string directory = Numbered("data\\gen\\c%04d\\", c);
    for (int f = 1; f <= options.filesPerCabinet; ++f) {
      MediumFile& file = cabinet.files.emplace_back();
      file.name = directory + Numbered("f%05d.dat", f);
      file.generatedSize = options.fileSize;
      file.seed = FileSeed(options.seed, c, f);
      file.isGenerated = true;
      file.generatedText = options.textOnly;
    }
  }
  medium.controlFileName = "control.xml";
  medium.controlXml =
      "<root>\n  <init appname=\"TavoWin\" title=\"Generated medium\" version=\"35\" />\n"
      "</root>\n";
  return medium;
}

bool ParseCount(const std::string& text, uint64_t lowest, uint64_t highest, uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         value >= lowest && value <= highest;
}

}  // namespace tavo
