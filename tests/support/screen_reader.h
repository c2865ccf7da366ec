#pragma once
// A program's windows read as a screen reader reads them: through the
// accessibility bus (AT-SPI over D-Bus), which the toolkit of the program serves
// from the program's own event loop. Texts, states, positions and values of the
// controls, without looking into the program.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/virtual_display.h"

struct DBusConnection;
struct DBusMessage;

namespace tavo::test {

// An accessibility bus and its registry of the test's own, so that nothing of a
// desktop session is asked or changed. A program joins it through
// AT_SPI_BUS_ADDRESS.
class AccessibilityBus {
 public:
  // Starts the bus (its socket in `dir`) and the registry for the X display
  // `display`, and waits until the registry answers; nullptr with `error` set
  // when it cannot.
  static std::unique_ptr<AccessibilityBus> Start(const std::string& display, const std::string& dir,
                                                 std::string* error);

  const std::string& address() const { return address_; }

 private:
  AccessibilityBus() = default;
  // Declared in this order so that the registry goes before its bus.
  std::unique_ptr<ServerProcess> bus_;
  std::unique_ptr<ServerProcess> registry_;
  std::string address_;
};

// One object of a program's accessible tree.
struct Accessible {
  std::string bus;   // the program's name on the accessibility bus
  std::string path;  // the object's path there
};

// States of the accessible state set that tests look at (their bit numbers).
enum class AccessibleState : uint32_t {
  kEnabled = 8,
  kSensitive = 24,
  kShowing = 25,
  kVisible = 30,
};

class ScreenReader {
 public:
  // Connects to the accessibility bus at `address`; nullptr with `error` set when
  // it cannot.
  static std::unique_ptr<ScreenReader> Connect(const std::string& address, std::string* error);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Each question goes to the program and waits at most `kAnswerTimeoutMs` for
  // the answer; nullopt, with error() telling why, when none came.
  static constexpr int kAnswerTimeoutMs = 10'000;

  // True once a program has taken `name` on the bus.
  std::optional<bool> NameHasOwner(const std::string& name);
  // The programs registered on the bus, each as the root of its tree.
  std::optional<std::vector<Accessible>> Applications();
  std::optional<std::vector<Accessible>> Children(const Accessible& object);
  // A window's title, a label's or a button's text.
  std::optional<std::string> Name(const Accessible& object);
  // The role's name: "frame", "push button", "label", "progress bar", ...
  std::optional<std::string> Role(const Accessible& object);
  std::optional<bool> Has(const Accessible& object, AccessibleState state);
  // Where the object is on the screen.
  std::optional<ScreenRect> Extents(const Accessible& object);
  // The current value of a control with one; a progress bar's is its fill, 0 to 1.
  std::optional<double> Value(const Accessible& object);

  const std::string& error() const { return error_; }

 private:
  explicit ScreenReader(DBusConnection* connection) : connection_(connection) {}
  // Sends `call` (and gives it up) and answers the reply, which the caller frees;
  // nullptr with error_ set when no reply came.
  DBusMessage* Ask(DBusMessage* call);
  // The reply of org.freedesktop.DBus.Properties.Get for a property of `object`.
  DBusMessage* AskProperty(const Accessible& object, const char* interface, const char* property);
  DBusConnection* connection_;
  std::string error_;
};

}  // namespace tavo::test
