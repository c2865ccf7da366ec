#pragma once
// The console's own texts (the dialog's come from the message catalogue).
namespace tavo::console_text {

// Before the start question: what the run works on.
inline constexpr const char* kMedium = "Medium:            ";
inline constexpr const char* kProductDir = "Product directory: ";
inline constexpr const char* kDataVersion = "Data version:      ";

// After an answer that names no choice: "Type o, c or i and press Enter."
inline constexpr const char* kValidKeys = "Type %s and press Enter.";
inline constexpr const char* kValidKeysOrEnter = "Press Enter, or type %s and press Enter.";
inline constexpr const char* kLastKeySeparator = " or ";

// The progress line's additions once they are known: "12.5/40.0 MB  3.1 MB/s  0:11 left".
inline constexpr const char* kPerSecond = "/s";
inline constexpr const char* kTimeLeft = " left";

}  // namespace tavo::console_text
