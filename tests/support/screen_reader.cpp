/*
 * Starts a private accessibility bus with its own AT-SPI registry and asks accessible objects on
 * it for children, names, roles, states, extents and values through blocking D-Bus calls.
 * AccessibilityBus::Start writes a bus configuration, runs dbus-daemon, reads back its address,
 * runs the registry against that address and polls until the registry owns its name. ScreenReader
 * holds one private connection; each query builds a call, hands it to Ask and decodes the reply,
 * checking each argument's type before reading it. A query answers nullopt when no reply came or
 * its shape was wrong, and Ask and most decoders leave a readable reason in error_.
 */
#include "support/screen_reader.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tavo::test {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kRegistryProgram = "/usr/libexec/at-spi2-registryd";
// How long Start polls for the registry's name before giving up.
constexpr auto kRegistryPatience = std::chrono::seconds(30);

// A bus of one user, nothing started on demand: the test starts the registry
// itself, so that no process outlives it.
std::string BusConfiguration(const std::string& dir) {
  // The socket is created in `dir`, and the policy lets any connection own any name and send to
  // any destination.
  return "<busconfig>"
         "<type>accessibility</type>"
         "<listen>unix:dir=" +
         dir +
         "</listen>"
         "<auth>EXTERNAL</auth>"
         "<policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/>"
         "</policy>"
         "</busconfig>\n";
}

// Owns one reference to a message and drops it on scope exit; it accepts null, so a failed Ask can
// be wrapped as well.
class ScopedMessage {
 public:
  explicit ScopedMessage(DBusMessage* message) : message_(message) {}
  ~ScopedMessage() {
    if (message_) dbus_message_unref(message_);
  }
  ScopedMessage(const ScopedMessage&) = delete;
  ScopedMessage& operator=(const ScopedMessage&) = delete;
  DBusMessage* get() const { return message_; }

 private:
  DBusMessage* message_;
};

// The call goes to the object's bus name and path; a null result, from lack of memory, is reported
// by Ask.
DBusMessage* NewCall(const Accessible& object, const char* interface, const char* method) {
  return dbus_message_new_method_call(object.bus.c_str(), object.path.c_str(), interface, method);
}

// The basic value of `type` at `it`; false when the value there is of another type.
template <typename T>
bool ReadBasic(DBusMessageIter* it, int type, T* value) {
  if (dbus_message_iter_get_arg_type(it) != type) return false;
  dbus_message_iter_get_basic(it, value);
  return true;
}

// The value of a property reply (a variant holding one basic value).
template <typename T>
bool ReadVariant(DBusMessage* reply, int type, T* value) {
  // Properties.Get answers one variant, so the value is read from inside it.
  DBusMessageIter it, variant;
  if (!dbus_message_iter_init(reply, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    return false;
  }
  dbus_message_iter_recurse(&it, &variant);
  return ReadBasic(&variant, type, value);
}

// A list of object references, a(so), as GetChildren answers it.
std::optional<std::vector<Accessible>> ReadObjects(DBusMessage* reply) {
  // The strings libdbus hands out live only as long as the reply, so each entry is copied into an
  // Accessible; one malformed entry rejects the whole list.
  DBusMessageIter it, array;
  if (!dbus_message_iter_init(reply, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  std::vector<Accessible> objects;
  dbus_message_iter_recurse(&it, &array);
  // The loop ends when the array iterator runs past its last element, where the argument type is
  // no longer a struct.
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&array, &entry);
    const char* bus = nullptr;
    const char* path = nullptr;
    if (!ReadBasic(&entry, DBUS_TYPE_STRING, &bus) || !dbus_message_iter_next(&entry) ||
        !ReadBasic(&entry, DBUS_TYPE_OBJECT_PATH, &path)) {
      return std::nullopt;
    }
    objects.push_back({bus, path});
    dbus_message_iter_next(&array);
  }
  return objects;
}

}  // namespace

std::unique_ptr<AccessibilityBus> AccessibilityBus::Start(const std::string& display,
                                                          const std::string& dir,
                                                          std::string* error) {
  // Checked first so that a missing registry gives a clear error instead of a failed start.
  if (access(kRegistryProgram, X_OK) != 0) {
    *error = std::string(kRegistryProgram) + " is not installed";
    return nullptr;
  }
  const std::string config = dir + "/accessibility-bus.conf";
  std::ofstream(config) << BusConfiguration(dir);
  std::unique_ptr<AccessibilityBus> bus(new AccessibilityBus);
  // The bus writes its address on descriptor 3 once it accepts connections.
  bus->bus_ = ServerProcess::Start({"dbus-daemon", "--config-file=" + config, "--nofork",
                                    "--nopidfile", "--nosyslog", "--print-address=3"},
                                   {}, &bus->address_, error);
  if (!bus->bus_) return nullptr;
  // The registry learns the bus address and the display through its environment.
  bus->registry_ = ServerProcess::Start(
      {kRegistryProgram}, {"AT_SPI_BUS_ADDRESS=" + bus->address_, "DISPLAY=" + display}, nullptr,
      error);
  if (!bus->registry_) return nullptr;

  // This connection only watches for the registry's name and is closed when Start returns.
  std::unique_ptr<ScreenReader> reader = ScreenReader::Connect(bus->address_, error);
  if (!reader) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kRegistryPatience;
  // `!= true` treats both false and no answer as not yet; the wait stops early if the registry
  // process has ended.
  while (reader->NameHasOwner(kRegistryName) != true) {
    if (!bus->registry_->Running() || std::chrono::steady_clock::now() >= deadline) {
      *error = "the accessibility registry did not start";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return bus;
}

std::unique_ptr<ScreenReader> ScreenReader::Connect(const std::string& address,
                                                    std::string* error) {
  DBusError failure;
  dbus_error_init(&failure);
  // A private connection is not shared with other users of libdbus in the process, and turning off
  // exit on disconnect keeps a vanishing bus from ending the test process.
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure);
  if (connection) {
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // Registering on the bus must come before any call can be sent on it.
    if (dbus_bus_register(connection, &failure)) {
      return std::unique_ptr<ScreenReader>(new ScreenReader(connection));
    }
    // libdbus requires a private connection to be closed before its last reference is dropped; the
    // destructor does the same.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
  *error = std::string("cannot join the accessibility bus: ") +
           (failure.message ? failure.message : "unknown error");
  dbus_error_free(&failure);
  return nullptr;
}

ScreenReader::~ScreenReader() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

// Takes ownership of `call` and releases it whether or not an answer came; the caller owns the
// reply. The description is built first because the call is gone after sending, so an error reads
// like "GetChildren of <path> at <bus>: <reason>".
DBusMessage* ScreenReader::Ask(DBusMessage* call) {
  if (!call) {
    error_ = "out of memory";
    return nullptr;
  }
  const std::string what = std::string(dbus_message_get_member(call)) + " of " +
                           dbus_message_get_path(call) + " at " +
                           dbus_message_get_destination(call);
  DBusError failure;
  dbus_error_init(&failure);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection_, call, kAnswerTimeoutMs, &failure);
  dbus_message_unref(call);
  if (!reply) {
    error_ = what + ": " + (failure.message ? failure.message : "no answer");
    dbus_error_free(&failure);
  }
  return reply;
}

DBusMessage* ScreenReader::AskProperty(const Accessible& object, const char* interface,
                                       const char* property) {
  // Properties.Get takes the interface name and the property name as two strings.
  DBusMessage* call = NewCall(object, DBUS_INTERFACE_PROPERTIES, "Get");
  if (call) {
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
  }
  return Ask(call);
}

std::optional<bool> ScreenReader::NameHasOwner(const std::string& name) {
  // Asked of the bus daemon itself, which knows every owned name.
  DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                   DBUS_INTERFACE_DBUS, "NameHasOwner");
  const char* text = name.c_str();
  if (call) dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  const ScopedMessage reply(Ask(call));
  dbus_bool_t owned = FALSE;
  DBusMessageIter it;
  if (!reply.get() || !dbus_message_iter_init(reply.get(), &it) ||
      !ReadBasic(&it, DBUS_TYPE_BOOLEAN, &owned)) {
    return std::nullopt;
  }
  return owned != FALSE;
}

std::optional<std::vector<Accessible>> ScreenReader::Applications() {
  // The children of the registry's root object are the applications registered with it.
  return Children({kRegistryName, kRootPath});
}

std::optional<std::vector<Accessible>> ScreenReader::Children(const Accessible& object) {
  const ScopedMessage reply(Ask(NewCall(object, kAccessibleInterface, "GetChildren")));
  if (!reply.get()) return std::nullopt;
  std::optional<std::vector<Accessible>> children = ReadObjects(reply.get());
  if (!children) error_ = "GetChildren of " + object.path + ": not a list of objects";
  return children;
}

std::optional<std::string> ScreenReader::Name(const Accessible& object) {
  const ScopedMessage reply(AskProperty(object, kAccessibleInterface, "Name"));
  const char* name = nullptr;
  if (!reply.get()) return std::nullopt;
  if (!ReadVariant(reply.get(), DBUS_TYPE_STRING, &name)) {
    error_ = "Name of " + object.path + ": not a text";
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> ScreenReader::Role(const Accessible& object) {
  const ScopedMessage reply(Ask(NewCall(object, kAccessibleInterface, "GetRoleName")));
  const char* role = nullptr;
  DBusMessageIter it;
  if (!reply.get()) return std::nullopt;
  if (!dbus_message_iter_init(reply.get(), &it) || !ReadBasic(&it, DBUS_TYPE_STRING, &role)) {
    error_ = "GetRoleName of " + object.path + ": not a text";
    return std::nullopt;
  }
  return std::string(role);
}

std::optional<bool> ScreenReader::Has(const Accessible& object, AccessibleState state) {
  const ScopedMessage reply(Ask(NewCall(object, kAccessibleInterface, "GetState")));
  if (!reply.get()) return std::nullopt;
  // The state set is a bit set in 32-bit words, lowest first.
  std::vector<uint32_t> words;
  DBusMessageIter it, array;
  if (dbus_message_iter_init(reply.get(), &it) &&
      dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    dbus_message_iter_recurse(&it, &array);
    dbus_uint32_t word = 0;
    while (ReadBasic(&array, DBUS_TYPE_UINT32, &word)) {
      words.push_back(word);
      dbus_message_iter_next(&array);
    }
  }
  // The state's number is a bit index: state 35 is bit 3 of words[1]. A reply too short to hold
  // that bit counts as malformed.
  const auto bit = static_cast<uint32_t>(state);
  if (words.size() <= bit / 32) {
    error_ = "GetState of " + object.path + ": not a state set";
    return std::nullopt;
  }
  // Shift binds tighter than &, so this is (word >> (bit % 32)) & 1.
  return (words[bit / 32] >> (bit % 32) & 1) != 0;
}

std::optional<ScreenRect> ScreenReader::Extents(const Accessible& object) {
  DBusMessage* call = NewCall(object, "org.a11y.atspi.Component", "GetExtents");
  // Coordinate type 0 asks AT-SPI for screen coordinates, as the name says.
  const dbus_uint32_t screenCoordinates = 0;
  if (call) dbus_message_append_args(call, DBUS_TYPE_UINT32, &screenCoordinates, DBUS_TYPE_INVALID);
  const ScopedMessage reply(Ask(call));
  if (!reply.get()) return std::nullopt;
  DBusMessageIter it, fields;
  dbus_int32_t values[4] = {0, 0, 0, 0};
  bool read = dbus_message_iter_init(reply.get(), &it) &&
              dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT;
  if (read) {
    dbus_message_iter_recurse(&it, &fields);
    // The four int32 fields are read in the order received and fill the ScreenRect in that order;
    // the first field of another type ends the loop.
    for (int i = 0; i < 4 && read; ++i) {
      read = ReadBasic(&fields, DBUS_TYPE_INT32, &values[i]);
      dbus_message_iter_next(&fields);
    }
  }
  if (!read) {
    error_ = "GetExtents of " + object.path + ": not a rectangle";
    return std::nullopt;
  }
  return ScreenRect{values[0], values[1], values[2], values[3]};
}

std::optional<double> ScreenReader::Value(const Accessible& object) {
  // Reads the CurrentValue property of the Value interface, which is a double.
  const ScopedMessage reply(AskProperty(object, "org.a11y.atspi.Value", "CurrentValue"));
  double value = 0;
  if (!reply.get()) return std::nullopt;
  if (!ReadVariant(reply.get(), DBUS_TYPE_DOUBLE, &value)) {
    error_ = "CurrentValue of " + object.path + ": not a number";
    return std::nullopt;
  }
  return value;
}

}  // namespace tavo::test
