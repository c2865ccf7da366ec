#pragma once
// The console's own texts (the dialog's and the boxes' come from the message
// catalogue, the buttons' from the boxes' styles).
namespace tavo::console_text {

// The restart question.
inline constexpr const char* kRestartCaption = "System restart";
inline constexpr const char* kRestartText =
    "The system must be restarted to finish setting up the data. Restart now?";

// The directory chooser: "Directory holding DATA2.CAB (Enter: /media/cd, -: cancel) > ".
inline constexpr const char* kDirectoryPrompt = "Directory holding %s (";
inline constexpr const char* kDirectoryDefault = "Enter: %s, ";
inline constexpr const char* kDirectoryCancel = "%s: cancel) > ";
inline constexpr const char* kDirectoryLacksFile = "%s does not hold %s.\n";
inline constexpr const char* kNoSuchDirectory = "No such directory: %s\n";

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
