#pragma once
// Large media for tests and benchmarks, made from a handful of numbers instead of a
// description: the same numbers give the same medium, byte for byte.
#include <cstdint>
#include <string>

#include "medium_description.h"

namespace tavo {

struct GeneratedMediumOptions {
  int cabinets = 10;
  int filesPerCabinet = 10;
  uint64_t fileSize = 4096;
  bool compressed = true;  // MSZIP; stored otherwise
  bool textOnly = false;   // word text throughout instead of half text, half noise
  int discs = 1;           // the cabinets are spread over the discs in equal blocks
  uint32_t seed = 1;
};

// The description of a generated medium: cabinets "KDS._.DE.C0001.CAB", ... (a data
// kind, brand and language every German installation takes) with files
// "data\gen\c0001\f00001.dat", ..., and a control file that asks for data version 35.
// The file contents are made when the medium is written (GeneratedContent).
MediumDescription GenerateMedium(const GeneratedMediumOptions& options);

// The bytes of a generated file: half word text (it compresses like the data files of
// a real medium), half noise (like packed data); with textOnly word text throughout.
std::string GeneratedContent(uint64_t size, uint32_t seed, bool textOnly = false);

// Reads a number option's text; false unless it is a whole number from `lowest` to
// `highest`.
bool ParseCount(const std::string& text, uint64_t lowest, uint64_t highest, uint64_t& value);

}  // namespace tavo
